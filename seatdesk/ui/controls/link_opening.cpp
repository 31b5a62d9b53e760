// Opening links outside the program.
#include "controls/link_opening.h"

#include <cwctype>

namespace {

constexpr const wchar_t* kHttp = L"http://";
constexpr const wchar_t* kHttps = L"https://";
constexpr const wchar_t* kMailto = L"mailto:";

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i]))
      return false;
  return true;
}

bool IsWeb(const std::wstring& url) { return StartsWithNoCase(url, kHttp) || StartsWithNoCase(url, kHttps); }

} // namespace

bool OpensOutside(const std::wstring& url) { return IsWeb(url) || StartsWithNoCase(url, kMailto); }

LinkOpening PlanLinkOpening(const std::wstring& url) {
  if (url.empty())
    return {LinkOpenWay::kNothing, {}};
  // Mail addresses are checked before the colon rule and handed over exactly as given.
  if (StartsWithNoCase(url, kMailto))
    return {LinkOpenWay::kMailer, url};
  const std::wstring target = url.find(L':') == std::wstring::npos ? kHttp + url : url;
  if (IsWeb(target))
    return {LinkOpenWay::kBrowser, target};
  return {LinkOpenWay::kRefused, target};
}
