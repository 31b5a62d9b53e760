// The navigation bar's link captions in bracket-tag form: the address as the
// link, the title as its tooltip and its text. UTF-8, no windows.
#pragma once

#include <string>

namespace ui {

// "[url="address",title]title[/url]"; '"', '[' and ']' in the address are
// escaped so they cannot end the tag. An empty address gives the plain title.
std::string NavigationCaption(const std::string& address, const std::string& title);

} // namespace ui
