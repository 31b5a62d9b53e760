// The tab strip's row, selection and scrolling.
#include "web/tab_strip_model.h"

#include <numeric>

void TabStripModel::SetClientWidth(int width) {
  m_clientWidth = width < 0 ? 0 : width;
  UpdateScrollers();
}

int TabStripModel::AddTab(int width) {
  m_widths.push_back(width < 0 ? 0 : width);
  UpdateScrollers();
  return Count() - 1;
}

void TabStripModel::SetTabWidth(int index, int width) {
  if (index < 0 || index >= Count())
    return;
  m_widths[index] = width < 0 ? 0 : width;
  UpdateScrollers();
  EnsureVisible(index);
}

int TabStripModel::RemoveTab(int index) {
  if (index < 0 || index >= Count())
    return m_selected;
  m_widths.erase(m_widths.begin() + index);
  if (m_widths.empty())
    m_selected = -1;
  else
    m_selected = index < Count() ? index : index - 1;
  UpdateScrollers();
  // A narrower row may leave a gap at the right: close it.
  ScrollBy(0);
  return m_selected;
}

void TabStripModel::Select(int index) {
  if (index < -1 || index >= Count())
    return;
  m_selected = index;
  if (index >= 0)
    EnsureVisible(index);
}

void TabStripModel::ScrollBy(int delta) {
  const int left = m_offset;
  const int right = m_offset + RowWidth();
  const int panel = PanelWidth();
  if (left + delta > 0)
    delta = -left;
  else if (right + delta < panel)
    delta = panel - right;
  m_offset += delta;
  if (m_offset > 0)
    m_offset = 0;
}

int TabStripModel::RowWidth() const { return std::accumulate(m_widths.begin(), m_widths.end(), 0); }

int TabStripModel::PanelWidth() const {
  const int width = m_scrollers ? m_clientWidth - 2 * kScrollerWidth : m_clientWidth;
  return width < 0 ? 0 : width;
}

TabRect TabStripModel::PanelRect() const {
  return {m_scrollers ? kScrollerWidth : 0, 0, PanelWidth(), kHeight};
}

TabRect TabStripModel::ScrollLeftRect() const { return {0, 0, kScrollerWidth, kHeight}; }

TabRect TabStripModel::ScrollRightRect() const {
  return {m_clientWidth - kScrollerWidth, 0, kScrollerWidth, kHeight};
}

int TabStripModel::TabLeft(int index) const {
  return std::accumulate(m_widths.begin(), m_widths.begin() + index, 0);
}

TabRect TabStripModel::TabAt(int index) const {
  if (index < 0 || index >= Count())
    return {};
  return {PanelRect().x + m_offset + TabLeft(index), 0, m_widths[index], kHeight};
}

TabRect TabStripModel::CloseRect(int index) const {
  if (!HasCloseButton(index))
    return {};
  const TabRect tab = TabAt(index);
  return {tab.Right() - kCloseMargin - kCloseSize, (kHeight - kCloseSize) / 2, kCloseSize, kCloseSize};
}

TabStripModel::Hit TabStripModel::HitTest(int x, int y) const {
  if (m_scrollers) {
    if (ScrollLeftRect().Contains(x, y))
      return {Hit::e_scrollLeft, -1};
    if (ScrollRightRect().Contains(x, y))
      return {Hit::e_scrollRight, -1};
  }
  // Tabs scrolled out of the panel cannot be hit.
  if (!PanelRect().Contains(x, y))
    return {};
  for (int i = 0; i < Count(); ++i) {
    if (!TabAt(i).Contains(x, y))
      continue;
    if (CloseRect(i).Contains(x, y))
      return {Hit::e_close, i};
    return {Hit::e_tab, i};
  }
  return {};
}

void TabStripModel::EnsureVisible(int index) {
  // Only a tab cut off at the right is brought in, as the row grows that way.
  const int right = m_offset + TabLeft(index) + m_widths[index];
  const int excess = right - PanelWidth();
  if (excess > 0)
    m_offset -= excess;
}

void TabStripModel::UpdateScrollers() {
  // The panel narrows while the buttons show, so the test reads the panel as
  // it is now: once shown they stay until the row fits the narrower panel.
  if (PanelWidth() >= RowWidth()) {
    m_scrollers = false;
    m_offset = 0;
  } else {
    m_scrollers = true;
  }
}
