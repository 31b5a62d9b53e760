// Which links the rich-text link control opens outside the program, and
// how: web addresses in the browser, mail addresses with the mail handler.
// Any other scheme is refused, so a caption cannot start arbitrary handlers.
#pragma once

#include <string>

enum class LinkOpenWay {
  kNothing, // an empty address
  kBrowser,
  kMailer,
  kRefused,
};

struct LinkOpening {
  LinkOpenWay way = LinkOpenWay::kNothing;
  std::wstring target; // the address handed over
};

// An address without a ":" is taken as a web address ("http://" in front).
LinkOpening PlanLinkOpening(const std::wstring& url);
// Addresses the control opens itself rather than asking its parent: those
// beginning with "http://", "https://" or "mailto:", in any case.
bool OpensOutside(const std::wstring& url);
