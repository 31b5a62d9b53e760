// CPageNavigation: the strip between the call bar and the web pages. Back,
// forward and refresh act on the selected web tab, and five links open the
// call centre's pages; every action is a command on the request queue that
// the web pages carry out. The web pages tell it, through EVT_NAVBAR_UPDATE,
// whether back and forward are available. GUI thread only.
#pragma once

#include <array>

#include "common/page_base.h"
#include "controls/hyper_link_static_ctrl.h"

class CButtonEx;

// A navigation link: its address goes to the web pages as a command instead
// of to a browser outside.
class CUrlNavigation : public CHyperLinkStaticCtrl {
public:
  int OnLinkClick(wxWindow* parent, const wxString& url) override;
};

class CPageNavigation : public CPageBase {
public:
  static constexpr int kTemplateId = 111;
  static constexpr int kBackId = 1031;
  static constexpr int kForwardId = 1049;
  static constexpr int kRefreshId = 1087;
  static constexpr int kLinkCount = 5;
  // The buttons the links stand in for, never shown.
  static constexpr std::array<int, kLinkCount> kHiddenIds{1025, 1026, 1027, 1029, 1062};
  static constexpr int kSeparatorWidth = 826;

  CPageNavigation() = default;

  // Creates the bar in parent with its links' captions from the login's
  // addresses.
  bool Create(wxWindow* parent);

  CButtonEx* Button(int id) const;
  // In order: home, customer data, call records, password change, phone binding.
  CUrlNavigation* Link(int index) const { return m_links[index]; }

private:
  void OnInitDialog();
  void OnSize(wxSizeEvent& event);
  void OnNavBarUpdate(wxCommandEvent& event);
  void OnBack(wxCommandEvent& event);

  CButtonEx* m_back = nullptr;
  CButtonEx* m_forward = nullptr;
  CButtonEx* m_refresh = nullptr;
  std::array<CUrlNavigation*, kLinkCount> m_links{};
};
