// A temporary plug-in folder for the loader and manager tests, removed with
// everything in it at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace usbtest {

class PluginFolder {
public:
  PluginFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "usb_plugins_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      ADD_FAILURE() << "no temporary folder";
    m_path = pattern;
  }
  ~PluginFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string PathOf(const std::string& name) const { return (std::filesystem::path(m_path) / name).string(); }

  // A copy of a built library under `name`.
  void Add(const std::string& library, const std::string& name) const {
    std::filesystem::copy_file(library, PathOf(name));
  }
  // The handset plug-in as the desktop ships it.
  void AddHandsetPlugin() const { Add(HANDLINK_PLUGIN_PATH, "libhandlink.so"); }

private:
  std::string m_path;
};

} // namespace usbtest
