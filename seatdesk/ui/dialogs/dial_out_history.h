// The numbers dialled out, most recent first, as the dial-out dialog keeps
// them in the configuration's call-out list. Plain data, no windows.
#pragma once

#include <string>
#include <vector>

namespace dialout {

inline constexpr std::size_t DialOutHistoryMax = 5;

// Puts `number` at the front (a copy already listed moves there, never
// doubles) and trims the list to DialOutHistoryMax, a longer stored list
// included.
void AddToHistory(std::vector<std::string>& history, const std::string& number);

} // namespace dialout
