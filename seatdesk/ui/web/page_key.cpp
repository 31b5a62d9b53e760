// Page keys.
#include "web/page_key.h"

#include <chrono>

namespace pagekey {

namespace {
int64_t g_last = 0;
} // namespace

std::string NextFrom(int64_t seconds, int64_t microseconds) {
  int64_t key = seconds + microseconds;
  // Two pages within a second (or after the clock stepped back) would
  // otherwise share a key and take each other's commands.
  if (key <= g_last)
    key = g_last + 1;
  g_last = key;
  return std::to_string(key);
}

std::string Next() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  return NextFrom(us / 1000000, us % 1000000);
}

} // namespace pagekey
