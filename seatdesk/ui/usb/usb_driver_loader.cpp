// Plug-in loading with dlopen. A library is opened RTLD_LOCAL: plug-ins do
// not see each other's symbols, and the interfaces' type information, which
// both sides export, makes the cross-cast work.
#include "usb/usb_driver_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "handlink/plugin_factory.h"
#include "handlink/plugin_usb_driver.h"
#include "runtime/trace.h"
#include "usb/usb_device_path.h"

namespace USBController {
namespace {

constexpr const char* kModule = "usb_driver_loader";
constexpr auto kFolderMode = std::filesystem::perms(0755);

std::string Text(const char* text) { return text ? text : ""; }

// dlerror's text without the file name it starts with: the warning names it.
std::string DlError(const std::string& path) {
  const char* error = ::dlerror();
  std::string text = error ? error : "unknown error";
  const std::string prefix = path + ": ";
  if (text.rfind(prefix, 0) == 0)
    text.erase(0, prefix.size());
  return text;
}

// Folder entries in name order, so the first matching driver does not depend
// on the file system's order.
std::vector<std::string> EntriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  if (error)
    PTRACE(1, kModule, "WARN\tCUsbDriverLoader folder " << folder.string() << " not read: " << error.message());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

CUsbDriverLoader::~CUsbDriverLoader() { Unload(); }

void CUsbDriverLoader::Load(const std::string& folder) {
  Unload();
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    if (std::filesystem::create_directories(folder, error))
      std::filesystem::permissions(folder, kFolderMode, error);
    if (error) {
      PTRACE(1, kModule, "WARN\tCUsbDriverLoader folder " << folder << " not created: " << error.message());
      return;
    }
  }
  for (const std::string& name : EntriesOf(folder)) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    void* library = nullptr;
    std::string why;
    IPluginUSBDriver* driver = LoadOne(path, library, why);
    if (!driver) {
      PTRACE(1, kModule, "WARN\tCUsbDriverLoader skipped " << path << ": " << why);
      continue;
    }
    m_drivers.push_back(driver);
    m_modules.push_back(library);
    PTRACE(3, kModule, "INFO\tCUsbDriverLoader loaded " << path << " for vid " << Text(driver->GetVID())
                                                         << " pid " << Text(driver->GetPID()));
  }
}

IPluginUSBDriver* CUsbDriverLoader::LoadOne(const std::string& path, void*& library, std::string& why) {
  // Only regular files: opening a FIFO would block until a writer comes.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return nullptr;
  }
  library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    why = DlError(path);
    return nullptr;
  }
  ::dlerror();
  auto create = reinterpret_cast<CreateInstanceFunction>(::dlsym(library, kCreateInstanceSymbol));
  IPluginInterface* object = create ? create() : nullptr;
  IPluginUSBDriver* driver = object ? dynamic_cast<IPluginUSBDriver*>(object) : nullptr;
  if (driver)
    return driver;
  if (!create)
    why = std::string("no ") + kCreateInstanceSymbol;
  else if (!object)
    why = std::string(kCreateInstanceSymbol) + " made nothing";
  else
    why = "not a USB driver";
  // The object's code lives in the library: release it first.
  if (object)
    object->Release();
  ::dlclose(library);
  library = nullptr;
  return nullptr;
}

void CUsbDriverLoader::Unload() {
  for (IPluginUSBDriver* driver : m_drivers)
    if (auto* object = dynamic_cast<IPluginInterface*>(driver))
      object->Release();
  m_drivers.clear();
  for (void* library : m_modules)
    if (library)
      ::dlclose(library);
  m_modules.clear();
}

IPluginUSBDriver* CUsbDriverLoader::FindDriver(const std::string& devicePath) const {
  const std::string path = ToLowerAscii(devicePath);
  for (IPluginUSBDriver* driver : m_drivers) {
    const std::string ids = ToLowerAscii("vid_" + Text(driver->GetVID()) + "&pid_" + Text(driver->GetPID()));
    if (path.find(ids) != std::string::npos)
      return driver;
  }
  return nullptr;
}

} // namespace USBController
