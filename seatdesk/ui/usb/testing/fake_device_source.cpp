// The test's device source.
#include "fake_device_source.h"

#include <algorithm>

namespace usbtest {

using USBController::UsbDeviceNotice;

// Returns a copy of the present paths, taken under the lock.
std::vector<std::string> FakeDeviceSource::Enumerate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_present;
}

// When refusing, it fails without storing fn, so Watched stays false.
bool FakeDeviceSource::Watch(NoticeFn fn) {
  if (m_refuse)
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fn = std::move(fn);
  return true;
}

// Taking m_delivering first waits out any delivery in progress, so no callback runs once Stop
// returns. The lock order matches Deliver's.
void FakeDeviceSource::Stop() {
  std::lock_guard<std::mutex> delivering(m_delivering);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fn = nullptr;
}

bool FakeDeviceSource::Watched() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fn != nullptr;
}

// The list lock is released before delivering, so a callback may call Enumerate and see the new
// path.
void FakeDeviceSource::Plug(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present.push_back(path);
  }
  Deliver({UsbDeviceNotice::Arrival, path});
}

void FakeDeviceSource::Unplug(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // std::erase removes every entry with this path.
    std::erase(m_present, path);
  }
  Deliver({UsbDeviceNotice::Removal, path});
}

// The callback is copied under m_mutex and called outside it, while m_delivering is held. With no
// watcher, the notice is dropped.
void FakeDeviceSource::Deliver(const UsbDeviceNotice& notice) {
  std::lock_guard<std::mutex> delivering(m_delivering);
  NoticeFn fn;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    fn = m_fn;
  }
  if (fn)
    fn(notice);
}

} // namespace usbtest
