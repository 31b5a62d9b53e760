// A drop-down's select-string search: the first item, from the top, whose
// text begins with the given text, ASCII letters compared without regard to
// case. Plain data, no windows.
#pragma once

#include <string>
#include <vector>

namespace dialogs {

// The item's index, or -1. An empty text matches the first item.
int FindPrefix(const std::vector<std::string>& items, const std::string& prefix);

} // namespace dialogs
