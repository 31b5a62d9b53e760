// What the plug-in tests share: the plug-in loaded as the desktop loads it,
// a sink that records reports, and a merged view of reports and the
// simulated handset's control calls in the order they happened.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "handlink/plugin_factory.h"
#include "handlink/plugin_properties.h"
#include "handlink/plugin_usb_driver.h"
#include "handlink/usb_plugin_manager.h"
#include "handsetsim/test_side.h"

namespace handlink_test {

// The plug-in file, loaded and its object made and cross-cast, as the
// desktop does; released and unloaded at the end of the scope.
class LoadedPlugin {
public:
  LoadedPlugin() {
    m_library = ::dlopen(HANDLINK_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
      ADD_FAILURE() << ::dlerror();
      return;
    }
    auto create = reinterpret_cast<CreateInstanceFunction>(::dlsym(m_library, kCreateInstanceSymbol));
    if (!create) {
      ADD_FAILURE() << "no " << kCreateInstanceSymbol;
      return;
    }
    m_object = create();
  }
  ~LoadedPlugin() {
    Release();
    if (m_library)
      ::dlclose(m_library);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  IPluginInterface* Object() const { return m_object; }
  IPluginUSBDriver* Driver() const { return dynamic_cast<IPluginUSBDriver*>(m_object); }
  IPluginProperties* Properties() const { return dynamic_cast<IPluginProperties*>(m_object); }
  void Release() {
    if (m_object)
      m_object->Release();
    m_object = nullptr;
  }

private:
  void* m_library = nullptr;
  IPluginInterface* m_object = nullptr;
};

// Records each report with the number of control calls the handset had
// received before it, so reports and calls can be put in one order.
class RecordingSink : public IUSBPluginManager {
public:
  struct Report {
    int code;
    size_t callsBefore;
  };

  void OnDeviceEvent(int code, int) override {
    const size_t callsBefore = handsetsim::Calls().size();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.push_back({code, callsBefore});
  }
  void AddListener(wxWindow*) override {}
  void RemoveListener(wxWindow*) override {}
  int Control(int, int, const char*) override { return 0; }

  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.clear();
  }

private:
  std::mutex m_mutex;
  std::vector<Report> m_reports;
};

// Control codes as numbers, reports as "R" and the code, in order.
inline std::vector<std::string> Sequence(RecordingSink& sink) {
  const std::vector<handsetsim::Call> calls = handsetsim::Calls();
  const std::vector<RecordingSink::Report> reports = sink.Reports();
  std::vector<std::string> merged;
  size_t next = 0;
  for (size_t i = 0; i <= calls.size(); ++i) {
    while (next < reports.size() && reports[next].callsBefore == i)
      merged.push_back("R" + std::to_string(reports[next++].code));
    if (i < calls.size())
      merged.push_back(std::to_string(calls[i].code));
  }
  return merged;
}

} // namespace handlink_test
