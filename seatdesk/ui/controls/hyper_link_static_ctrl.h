// CHyperLinkStaticCtrl: a one-line caption of bracket-tag rich text (fonts,
// colours, links with a hover colour and tooltips, optional scrolling) over
// whatever its parent shows. The caption is drawn once into an image that
// is transparent where nothing is drawn; hovering redraws only the links
// concerned. What it decides lives in HyperLinkLayout.
#pragma once

#include <memory>

#include <wx/event.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "controls/available_font.h"
#include "controls/bitmap_ex.h"
#include "controls/hyper_link_layout.h"
#include "controls/wnd_ex.h"

// Sent to the parent for a link the control does not open itself; the
// parent answers at once with SetAnswer (0 when nobody does).
class CHyperLinkClickEvent : public wxCommandEvent {
public:
  explicit CHyperLinkClickEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
  wxEvent* Clone() const override { return new CHyperLinkClickEvent(*this); }

  int Kind() const { return m_kind; }
  void SetKind(int kind) { m_kind = kind; }
  const wxString& Url() const { return m_url; }
  void SetUrl(const wxString& url) { m_url = url; }
  int Answer() const { return m_answer; }
  void SetAnswer(int answer) { m_answer = answer; }

private:
  int m_kind = 0;
  wxString m_url;
  int m_answer = 0;
};
wxDECLARE_EVENT(EVT_HYPERLINK_CLICK, CHyperLinkClickEvent);

// Opens addresses outside the program; tests put their own in place.
class ILinkLauncher {
public:
  virtual ~ILinkLauncher() = default;
  virtual bool OpenInBrowser(const wxString& url) = 0;
  virtual bool OpenMail(const wxString& url) = 0;
};

class CHyperLinkStaticCtrl : public CWndEx {
public:
  static constexpr int kLeavePollMs = 50;
  static constexpr int kTimerLinkScroll = 653;
  // The click event's kind for an address the control knows no way to open.
  static constexpr int kClickPlainAddress = 2;
  // OpenLink's results: above 32 means opened.
  static constexpr int kOpenDone = 42;
  static constexpr int kOpenEmpty = 36;
  static constexpr int kOpenFailed = 2;
  static constexpr int kOpenNoHandler = 31;
  static constexpr int kShowNormal = 1;

  CHyperLinkStaticCtrl() = default;
  // An empty caption; tooltips on.
  bool Create(long style, const wxRect& rect, wxWindow* parent, wxWindowID id);

  // Replaces the caption: links and scrolling start afresh, and the next
  // paint draws it.
  void SetText(const wxString& caption);
  // which: HyperLinkLayout::kLinkColour, kVisitedColour, kHoverColour.
  void SetColors(const wxColour& colour, int which);
  void SetDirection(int clear, int set) { m_layout.SetDirection(clear, set); }
  void SetStyle(int clear, int set) { m_layout.SetStyle(clear, set); }

  // A click on a link: web and mail addresses open outside (0); one of a
  // registered scheme goes to the parent as EVT_HYPERLINK_CLICK of kind
  // scheme number + 1 without the scheme (0); any other as kind
  // kClickPlainAddress, whose answer is returned.
  virtual int OnLinkClick(wxWindow* parent, const wxString& url);
  // Opens url by its scheme; an address without one is a web address. The
  // show command and browser flag have no bearing here: web addresses
  // always go to the default browser.
  static int OpenLink(const wxString& url, int showCommand, bool browser);
  // Puts launcher in place of the system's (null: the system's again) and
  // returns the one before.
  static ILinkLauncher* SetLauncher(ILinkLauncher* launcher);

  // Draws the link index (-1: none) as hovered and the one before as not.
  void Highlight(int index);

  const HyperLinkLayout& Layout() const { return m_layout; }
  bool IsScrolling() const { return m_scrollTimer.IsRunning(); }
  // The caption as last drawn, transparent (alpha 0) where nothing is.
  const wxImage& CaptionImage() const { return m_canvas; }
  // The font a layout font stands for, from this control's own.
  wxFont ToWxFont(const LinkFont& font) const;

protected:
  // The hovered link's font: underlined when the direction word says so.
  virtual void HoverFont(LinkFont& font) const;
  void OnMouseLeave(int flag) override;
  void DoEnable(bool enable) override;

private:
  LinkView View() const;
  void RenderImage();
  void DrawImage(wxDC& dc);
  void HandleMove(const wxPoint& at);
  void StartScroll();
  void StopScroll() { m_scrollTimer.Stop(); }

  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnScrollTimer(wxTimerEvent& event);

  HyperLinkLayout m_layout;
  CAvailableFont m_font;
  wxImage m_canvas;                  // the caption with alpha, drawn into
  std::unique_ptr<CBitmapEx> m_image; // m_canvas as the screen takes it
  wxTimer m_scrollTimer{this, kTimerLinkScroll};
};
