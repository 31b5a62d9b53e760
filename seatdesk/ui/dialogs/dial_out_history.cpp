// The dial-out history.
#include "dialogs/dial_out_history.h"

#include <algorithm>

namespace dialout {

void AddToHistory(std::vector<std::string>& history, const std::string& number) {
  const auto same = std::find(history.begin(), history.end(), number);
  // Removing an earlier copy keeps each number once: {"2","1"} with "1" added becomes {"1","2"}.
  if (same != history.end())
    history.erase(same);
  history.insert(history.begin(), number);
  if (history.size() > DialOutHistoryMax)
    history.resize(DialOutHistoryMax);
}

} // namespace dialout
