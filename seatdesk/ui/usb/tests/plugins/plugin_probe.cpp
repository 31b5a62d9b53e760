// The probe's record.
#include "plugin_probe.h"

#include <mutex>

namespace usbprobe {
namespace {

// Guards g_events, since records can come from a plug-in's release or library unload while a test
// reads or clears them.
std::mutex g_mutex;
std::vector<std::string> g_events;

} // namespace

void Record(const std::string& what) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(what);
}

std::vector<std::string> Events() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Returns a copy taken under the lock, so the caller compares it without racing later records.
  return g_events;
}

void Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.clear();
}

} // namespace usbprobe
