// TabStripModel: what the tab strip above the web pages shows, without a
// window: the row of tabs (widths only; captions are measured by the window),
// the selection, how far the row is scrolled and whether the scroll buttons
// are needed. The strip window draws it and feeds it clicks and sizes.
#pragma once

#include <vector>

struct TabRect {
  int x = 0, y = 0, width = 0, height = 0;
  int Right() const { return x + width; }
  bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const TabRect&) const = default;
};

class TabStripModel {
public:
  static constexpr int kHeight = 23;
  static constexpr int kScrollerWidth = 22;
  static constexpr int kScrollStep = 50;
  static constexpr int kCloseSize = 12;
  // Space around a caption: the close button's room plus this.
  static constexpr int kCaptionPadding = 18;
  static constexpr int kCloseMargin = 6;

  // What lies at a point of the strip.
  struct Hit {
    enum Part { e_none, e_tab, e_close, e_scrollLeft, e_scrollRight };
    Part part = e_none;
    int index = -1;
  };

  // A tab's width for a caption text width.
  static int TabWidth(int textWidth) { return textWidth + kCloseSize + kCaptionPadding; }

  // The strip's client width; lays the row out again.
  void SetClientWidth(int width);
  int ClientWidth() const { return m_clientWidth; }

  // Appends a tab; returns its index. Nothing is selected by adding.
  int AddTab(int width);
  // A new width for a caption; later tabs move along and the tab is scrolled
  // into view. An index out of range is ignored.
  void SetTabWidth(int index, int width);
  // Removes a tab (an index out of range changes nothing) and selects the tab
  // that moved into its place, else the one before it; -1 when none is left.
  // Returns the new selection.
  int RemoveTab(int index);
  // Selects a tab (-1: none) and scrolls its right edge into view; an index
  // out of range is ignored.
  void Select(int index);
  // Moves the row by delta pixels, never past either end.
  void ScrollBy(int delta);

  int Count() const { return static_cast<int>(m_widths.size()); }
  int Selected() const { return m_selected; }
  bool ScrollersShown() const { return m_scrollers; }
  // The row's left edge within the panel (0 or less).
  int Offset() const { return m_offset; }
  int RowWidth() const;

  // In strip coordinates.
  TabRect PanelRect() const;
  TabRect ScrollLeftRect() const;
  TabRect ScrollRightRect() const;
  // Where tab i lies, possibly outside the panel; empty for a bad index.
  TabRect TabAt(int index) const;
  // The close button: only the selected tab other than the first has one.
  bool HasCloseButton(int index) const { return index == m_selected && index > 0 && index < Count(); }
  TabRect CloseRect(int index) const;
  Hit HitTest(int x, int y) const;

private:
  int TabLeft(int index) const;
  void EnsureVisible(int index);
  // Hides the scroll buttons (and scrolls back to the start) when the row
  // fits, shows them when it does not.
  void UpdateScrollers();
  int PanelWidth() const;

  std::vector<int> m_widths;
  int m_selected = -1;
  int m_offset = 0;
  int m_clientWidth = 0;
  bool m_scrollers = false;
};
