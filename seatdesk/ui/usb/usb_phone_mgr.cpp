// The handset manager: its hidden window carries device notices, the retry
// timer and keys from the drivers' threads onto the GUI thread.
#include "usb/usb_phone_mgr.h"

#include <algorithm>
#include <utility>

#include <wx/event.h>

#include "common/message_box.h"
#include "handlink/plugin_usb_driver.h"
#include "login/login_texts.h"
#include "runtime/files.h"
#include "runtime/trace.h"
#include "usb/usb_device_path.h"
#include "common/window_events.h"

namespace USBController {
namespace {

constexpr const char* kModule = "usb_phone_mgr";
constexpr const char* kPluginFolderName = "Plugins";

// What the hidden window receives besides its timer.
constexpr unsigned WM_DEVICECHANGE = 0x0219; // lparam: the device path (owned by the record)
constexpr msgwin::WParam DBT_DEVICEARRIVAL = 0x8000;
constexpr msgwin::WParam DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr unsigned WM_USBPHONE_KEY = msgwin::kUserMessage + 1; // wparam: the key code

const wchar_t* const kTextAskToEnable = L"已经检测到USB外设设备，是否启用?";
const wchar_t* const kCaptionSuffix = L" USB外设控制";

} // namespace

CUsbPhoneMgr::CUsbPhoneMgr() : CUsbPhoneMgr(NewUdevDeviceSource(), DefaultPluginFolder()) {}

// The hidden window is made first because every notice is posted to it; without a window no watch
// is started, though plug-ins still load.
CUsbPhoneMgr::CUsbPhoneMgr(std::unique_ptr<IUsbDeviceSource> devices, std::string pluginFolder)
    : m_source(std::move(devices)), m_pluginFolder(std::move(pluginFolder)) {
  CreateHiddenWindow();
  if (m_window)
    RegisterForDevices();
  LoadPlugins();
}

// The source stops first, so no notice thread posts any more; listeners are dropped before the
// drivers close, so the closing notices reach nobody; libraries unload last, after the drivers
// whose code they hold.
CUsbPhoneMgr::~CUsbPhoneMgr() {
  if (m_source)
    m_source->Stop();
  RemoveListener(nullptr);
  SetDriversOpen(0);
  m_devices.clear();
  if (m_window)
    msgwin::DestroyWindow(m_window);
  m_window = 0;
  m_loader.Unload();
}

std::string CUsbPhoneMgr::DefaultPluginFolder() { return rt::JoinPath(rt::ExecutableFolder(), kPluginFolderName); }

void CUsbPhoneMgr::CreateHiddenWindow() {
  // A failed registration still counts when the class turns out to be registered after all; only
  // when it is absent is the manager left without a window.
  if (!msgwin::IsWindowClassRegistered(kWindowClass) && !msgwin::RegisterWindowClass(kWindowClass) &&
      !msgwin::IsWindowClassRegistered(kWindowClass)) {
    PTRACE(0, kModule, "ERR\tCUsbPhoneMgr window class " << kWindowClass << " not registered");
    return;
  }
  // The window goes before the manager does, and with it every record queued for it.
  m_window = msgwin::CreateWindow(kWindowClass, [this](unsigned message, msgwin::WParam wparam,
                                                       msgwin::LParam lparam) {
    return WindowProc(message, wparam, lparam);
  });
  if (!m_window)
    PTRACE(0, kModule, "ERR\tCUsbPhoneMgr no hidden window: no device notices, retries or key reports");
}

void CUsbPhoneMgr::RegisterForDevices() {
  if (!m_source)
    return;
  // The callback runs on the source's thread and captures the window handle, not this; the path is
  // copied to the heap, its ownership travels with the posted record, and its address rides in
  // lparam for WindowProc.
  const msgwin::WindowHandle window = m_window;
  const bool watching = m_source->Watch([window](const UsbDeviceNotice& notice) {
    auto path = std::make_unique<std::string>(notice.path);
    const auto lparam = reinterpret_cast<msgwin::LParam>(path.get());
    const msgwin::WParam kind =
        notice.kind == UsbDeviceNotice::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    msgwin::Post(window, WM_DEVICECHANGE, kind, lparam, msgwin::Payload(std::move(path)));
  });
  if (!watching)
    PTRACE(1, kModule, "WARN\tCUsbPhoneMgr handsets plugged in later are not noticed");
}

void CUsbPhoneMgr::LoadPlugins() { m_loader.Load(m_pluginFolder); }

msgwin::LResult CUsbPhoneMgr::WindowProc(unsigned message, msgwin::WParam wparam, msgwin::LParam lparam) {
  switch (message) {
  // An arrival ignores its path and rescans every device; a removal needs the path, so a null
  // lparam is ignored.
  case WM_DEVICECHANGE:
    if (wparam == DBT_DEVICEARRIVAL)
      OnDeviceArrival();
    else if (wparam == DBT_DEVICEREMOVECOMPLETE && lparam)
      OnDeviceRemoval(*reinterpret_cast<const std::string*>(lparam));
    break;
  case msgwin::kTimerMessage:
    OnRetryTimer(std::uintptr_t(wparam));
    break;
  case WM_USBPHONE_KEY:
    // Keys that PostKey queued from a driver's thread reach the listeners here, on the GUI thread.
    NotifyListeners(ui::kUsbPhoneKey, int(wparam));
    break;
  default:
    break;
  }
  return 0;
}

void CUsbPhoneMgr::OnDeviceEvent(int code, int) { PostKey(code); }

void CUsbPhoneMgr::PostKey(int code) {
  // Device thread: the listeners belong to the GUI thread.
  if (m_window)
    msgwin::Post(m_window, WM_USBPHONE_KEY, code, 0);
}

// Non-virtual calls into the owner throughout.
void CUsbPhoneMgr::DeviceSink::OnDeviceEvent(int code, int) { m_owner.PostKey(code); }
void CUsbPhoneMgr::DeviceSink::AddListener(wxWindow* listener) { m_owner.CUsbPhoneMgr::AddListener(listener); }
void CUsbPhoneMgr::DeviceSink::RemoveListener(wxWindow* listener) { m_owner.CUsbPhoneMgr::RemoveListener(listener); }
int CUsbPhoneMgr::DeviceSink::Control(int flags, int mode, const char* text) {
  return m_owner.CUsbPhoneMgr::Control(flags, mode, text);
}

// Null is not stored; a window added twice is stored twice and gets each event twice.
void CUsbPhoneMgr::AddListener(wxWindow* listener) {
  if (listener)
    m_listeners.emplace_back(listener);
}

// Null clears the whole list; otherwise every entry for that window is erased.
void CUsbPhoneMgr::RemoveListener(wxWindow* listener) {
  if (!listener) {
    m_listeners.clear();
    return;
  }
  std::erase_if(m_listeners, [listener](const wxWeakRef<wxWindow>& ref) { return ref.get() == listener; });
}

// Passes the call to the driver of each mapped device, in path order, and returns 1 whatever the
// drivers answer.
int CUsbPhoneMgr::Control(int flags, int mode, const char* text) {
  for (const auto& [path, driver] : m_devices)
    if (driver)
      driver->Control(flags, mode, text);
  return 1;
}

// Enumerates afresh and keys the map by lower-cased path. Every matched device is added, but a
// driver is returned only when all matched devices were new: with one known handset and one new,
// both are mapped, null is returned and nobody is asked.
IPluginUSBDriver* CUsbPhoneMgr::ScanDevices() {
  const std::vector<std::string> paths = m_source ? m_source->Enumerate() : std::vector<std::string>{};
  IPluginUSBDriver* matched = nullptr;
  bool knownMet = false;
  for (const std::string& reported : paths) {
    const std::string path = ToLowerAscii(reported);
    IPluginUSBDriver* driver = m_loader.FindDriver(path);
    if (!driver)
      continue;
    matched = driver;
    if (m_devices.emplace(path, driver).second)
      PTRACE(3, kModule, "INFO\tCUsbPhoneMgr handset " << path);
    else
      knownMet = true;
  }
  return knownMet ? nullptr : matched;
}

// Any arrival, handset or not, rescans; the agent is asked only when the scan reports a newly
// found handset.
void CUsbPhoneMgr::OnDeviceArrival() {
  if (ScanDevices())
    AskToEnable();
}

// The map is emptied before LoadPlugins because reloading releases the driver objects it points
// to; the reload then makes every driver object anew.
void CUsbPhoneMgr::OnDeviceRemoval(const std::string& reported) {
  // Only a handset's leaving matters; other devices come and go freely.
  if (m_devices.find(ToLowerAscii(reported)) == m_devices.end())
    return;
  PTRACE(3, kModule, "INFO\tCUsbPhoneMgr handset removed: " << reported);
  SetDriversOpen(0);
  m_devices.clear();
  LoadPlugins();
  // A handset still present is mapped again, silently and closed.
  ScanDevices();
}

int CUsbPhoneMgr::AskToEnable() {
  const wxString caption = wxString::FromUTF8(qel::login::kTextTitle) + kCaptionSuffix;
  const int answer =
      ui::ShowMessageBox(nullptr, wxString(kTextAskToEnable), caption, wxOK | wxCANCEL | wxICON_QUESTION);
  // Any answer but OK, closing the box included, counts as 0 and closes the drivers.
  const int open = answer == wxID_OK ? 1 : 0;
  SetDriversOpen(open);
  return open;
}

// Zero closes each driver and queues kUsbPhoneClosed once per mapped device; otherwise each driver
// is opened with m_sink as its target, queuing kUsbPhoneOpened or, on refusal, arming the
// one-second retry timer.
void CUsbPhoneMgr::SetDriversOpen(int flag) {
  for (const auto& [path, driver] : m_devices) {
    if (!driver)
      continue;
    if (!flag) {
      driver->Close();
      NotifyListeners(ui::kUsbPhoneClosed, 0);
    } else if (driver->Open(&m_sink)) {
      NotifyListeners(ui::kUsbPhoneOpened, 0);
    } else {
      PTRACE(1, kModule, "WARN\tCUsbPhoneMgr handset " << path << " refused to open, retrying");
      if (m_window)
        msgwin::SetTimer(m_window, TIMER_USB_RETRY, kRetryPeriodMs);
    }
  }
}

// Each tick calls Open on every mapped driver, whether open before or not, and kills the timer
// once any open succeeds.
void CUsbPhoneMgr::OnRetryTimer(std::uintptr_t id) {
  if (id != TIMER_USB_RETRY)
    return;
  for (const auto& [path, driver] : m_devices) {
    if (!driver || !driver->Open(&m_sink))
      continue;
    NotifyListeners(ui::kUsbPhoneOpened, 0);
    msgwin::KillTimer(m_window, TIMER_USB_RETRY);
  }
}

// Windows destroyed since they were added read as null through their weak reference and are
// skipped.
void CUsbPhoneMgr::NotifyListeners(int wparam, int lparam) {
  for (const wxWeakRef<wxWindow>& listener : m_listeners)
    if (wxWindow* window = listener.get())
      ui::PostWindowEvent(window, ui::wxEVT_USBPHONE_EVENT, wparam, lparam);
}

} // namespace USBController
