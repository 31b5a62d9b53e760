// CUSBDriver over the handset library's control call.
#include "usb_driver.h"

#include <new>

#include "handlink/plugin_factory.h"
#include "handlink/usb_plugin_manager.h"
#include "handsetsim/yl_device.h"
#include "model_family.h"
#include "properties_dialog.h"

namespace handlink {
namespace {

// Control codes of the handset library.
constexpr int kCodeRegister = YL_REGISTER_CALLBACK;
constexpr int kCodeReadModel = 8193;
constexpr int kCodeIdleDisplay = 4097;
constexpr int kCodeModeText1 = 4100;
constexpr int kCodeModeText2 = 4099;
constexpr int kCodeModeText3 = 4102;
constexpr int kCodeKeypadA = 8218;
constexpr int kCodeKeypadA2 = 8220;
constexpr int kCodeKeypadB = 8224;
constexpr int kCodeKeypadB2 = 8225;
constexpr int kCodeKeyQueryA = 8217;
constexpr int kCodeKeyQueryB = 8223;
constexpr int kCodeHookHandling = 263;
constexpr int kCodeSpeakerOn = 265;
constexpr int kCodeSpeakerOff = 521;
constexpr int kCodeAfterKey = 519;
constexpr int kCodeCloseDevice = 515;
constexpr int kCodeCloseLast = 65535;

// Handset keys the driver treats itself, and keys it makes up.
constexpr int kKeyHangUp = 19;
constexpr int kKeyLifted = 52;
constexpr int kKeySpeaker = 115;
constexpr int kKeyDial = 145;
// The hash key's report, and what it becomes when the key query answers yes
// while no call runs.
constexpr int kReportHash = 139;
constexpr int kReportHashAsDial = 48;
constexpr int kKeyQueryYes = 1;

// Call modes the desktop sets: none, a call offered (lifting or the speaker
// answers it), a call under way (the speaker going off ends it).
constexpr int kModeNone = 0;
constexpr int kModeOffered = 2;
constexpr int kModeTalking = 3;

// The driver whose callback runs on this thread, if any: a Close made from
// inside a report must not wait for itself.
thread_local const CUSBDriver* t_inCallback = nullptr;

int Device(int code, intptr_t argument1 = 0, intptr_t argument2 = 0) {
  return YL_DeviceIoControl(code, argument1, argument2, 0, 0, 0);
}

} // namespace

const char* CUSBDriver::GetName() { return "USB话机驱动"; }
const char* CUSBDriver::GetDescription() { return "亿联USB话机驱动"; }
int CUSBDriver::GetType() { return kTypeUsbDriver; }
int CUSBDriver::GetVersion() { return 1; }
const char* CUSBDriver::GetPID() { return "B001"; }
const char* CUSBDriver::GetVID() { return "6993"; }
const char* CUSBDriver::GetStatusText() { return "成功"; }

int CUSBDriver::ShowProperties() { return ShowDriverProperties(); }

void CUSBDriver::Release() {
  Close();
  // The library would otherwise call into a freed object (and, once the
  // desktop frees this plug-in, freed code); unregistering waits out a
  // callback that is still running.
  if (m_registered)
    Device(kCodeRegister, 0, 0);
  delete this;
}

int CUSBDriver::Open(IUSBPluginManager* sink) {
  Lock lock(m_lock);
  if (Device(kCodeRegister, reinterpret_cast<intptr_t>(&CUSBDriver::DeviceCallback),
             reinterpret_cast<intptr_t>(this)) == 0)
    return 0;
  m_registered = true;
  Device(kCodeReadModel, reinterpret_cast<intptr_t>(&m_model));
  Device(kCodeIdleDisplay);
  m_sink = sink;
  m_open = true;
  m_offHook = HasHookSwitch(m_model) ? 0 : 1;
  m_handsFree = 0;
  switch (KeypadOf(m_model)) {
  case Keypad::A:
    Device(kCodeKeypadA, 1);
    Device(kCodeKeypadA2, 1);
    break;
  case Keypad::B:
    Device(kCodeKeypadB, 1);
    Device(kCodeKeypadB2, 1);
    break;
  case Keypad::None:
    break;
  }
  ControlLocked(kFlagSetMode, kModeNone, {});
  return 1;
}

int CUSBDriver::Close() {
  Lock lock(m_lock);
  ControlLocked(kFlagSetMode, kModeNone, {});
  Device(kCodeCloseDevice);
  Device(kCodeSpeakerOff);
  Device(kCodeAfterKey);
  Device(kCodeCloseLast);
  m_model = 0;
  m_handsFree = 0;
  m_sink = nullptr;
  m_open = false;
  const int own = t_inCallback == this ? 1 : 0;
  m_idle.wait(lock, [&] { return m_callbacksRunning == own; });
  return 1;
}

int CUSBDriver::Control(int flags, int mode, const char* text) {
  const std::string copy = text ? text : "";
  Lock lock(m_lock);
  ControlLocked(flags, mode, copy);
  return 1;
}

void CUSBDriver::ControlLocked(int flags, int mode, const std::string& text) {
  if ((flags & kFlagShowText) && m_callMode == kModeNone) {
    ShowText(text);
    if (text.empty())
      Device(kCodeIdleDisplay);
  }
  if (!(flags & kFlagSetMode))
    return;
  m_callMode = mode;
  const auto textArgument = reinterpret_cast<intptr_t>(text.c_str());
  switch (mode) {
  case 0:
    Device(kCodeIdleDisplay);
    break;
  case 1:
    Device(kCodeModeText1, textArgument);
    break;
  case 2:
    Device(kCodeModeText2, textArgument);
    break;
  case 3:
    Device(kCodeModeText3, textArgument);
    break;
  default: // kept, nothing to send
    break;
  }
}

void CUSBDriver::ShowText(const std::string& text) {
  Device(DisplayCode(m_model), reinterpret_cast<intptr_t>(text.c_str()));
}

void CUSBDriver::DeviceCallback(int event, int value, void* context) {
  if (!context)
    return;
  static_cast<CUSBDriver*>(context)->OnEvent(event, value);
}

void CUSBDriver::OnEvent(int event, int value) {
  Lock lock(m_lock);
  // Events that arrive while closed belong to nobody.
  if (!m_open)
    return;
  ++m_callbacksRunning;
  t_inCallback = this;
  switch (event) {
  case YL_EVENT_KEY:
    OnKey(lock, value);
    break;
  case YL_EVENT_HOOK_UP:
    OnHook(lock, true);
    break;
  case YL_EVENT_HOOK_DOWN:
    OnHook(lock, false);
    break;
  case YL_EVENT_MODEL:
    OnModelEvent();
    break;
  case YL_EVENT_SPEAKER:
    OnSpeakerEvent(value);
    break;
  default:
    break;
  }
  t_inCallback = nullptr;
  --m_callbacksRunning;
  m_idle.notify_all();
}

int CUSBDriver::QueryKeyState() {
  if (!InKeypadRange(m_model))
    return 0;
  int code = 0;
  switch (KeypadOf(m_model)) {
  case Keypad::A:
    code = kCodeKeyQueryA;
    break;
  case Keypad::B:
    code = kCodeKeyQueryB;
    break;
  case Keypad::None:
    return 0;
  }
  uint32_t answer = 0;
  Device(code, reinterpret_cast<intptr_t>(&answer));
  return int(answer & 0xFFFF);
}

bool CUSBDriver::Report(Lock& lock, int code) {
  // Outside the lock: the sink may take locks of its own that are held while
  // the desktop calls into this driver.
  IUSBPluginManager* sink = m_sink;
  lock.unlock();
  sink->OnDeviceEvent(code, 0);
  lock.lock();
  return m_open;
}

bool CUSBDriver::OnKey(Lock& lock, int handsetKey) {
  int code = MapKey(handsetKey);
  if (QueryKeyState() == kKeyQueryYes && code == kReportHash && m_callMode == kModeNone)
    code = kReportHashAsDial;
  if (code != 0 && m_sink) {
    if (!Report(lock, code))
      return false;
    Device(kCodeAfterKey);
  }
  if (handsetKey == kKeySpeaker)
    return ToggleHandsFree(lock);
  return true;
}

bool CUSBDriver::OnHook(Lock& lock, bool lifted) {
  if (!HasHookSwitch(m_model))
    return true;
  m_offHook = lifted ? 1 : 0;
  if (lifted) {
    if (!OnKey(lock, kKeyLifted))
      return false;
    if (m_callMode == kModeOffered) {
      if (!OnKey(lock, kKeyDial))
        return false;
    } else if (m_callMode == kModeNone) {
      Device(kCodeHookHandling);
    }
    if (m_handsFree)
      SetHandsFree(false);
    return true;
  }
  if (m_handsFree) {
    // The call stays on the speaker.
    SetHandsFree(true);
    if (m_callMode == kModeNone)
      Device(kCodeHookHandling);
    return true;
  }
  if (!OnKey(lock, kKeyHangUp))
    return false;
  if (m_callMode == kModeNone)
    Device(kCodeAfterKey);
  return true;
}

bool CUSBDriver::ToggleHandsFree(Lock& lock) {
  if (!HasHookSwitch(m_model)) {
    SetHandsFree(!m_handsFree);
    return true;
  }
  if (m_offHook) {
    m_handsFree = 1;
    if (m_callMode == kModeNone)
      Device(kCodeHookHandling);
    if (m_handsFree && m_callMode == kModeOffered && !OnKey(lock, kKeyDial))
      return false;
    if (m_callMode == kModeNone)
      Device(kCodeHookHandling);
    return true;
  }
  SetHandsFree(!m_handsFree);
  if (m_handsFree) {
    if (m_callMode == kModeOffered && !OnKey(lock, kKeyDial))
      return false;
  } else if (m_callMode == kModeTalking && !OnKey(lock, kKeyHangUp)) {
    return false;
  }
  if (m_callMode == kModeNone)
    Device(m_handsFree ? kCodeHookHandling : kCodeAfterKey);
  return true;
}

void CUSBDriver::SetHandsFree(bool on) {
  m_handsFree = on ? 1 : 0;
  Device(on ? kCodeSpeakerOn : kCodeSpeakerOff);
}

void CUSBDriver::OnModelEvent() {
  if (!InKeypadRange(m_model) || m_callMode != kModeNone)
    return;
  switch (KeypadOf(m_model)) {
  case Keypad::A:
    Device(kCodeKeypadA, 0);
    break;
  case Keypad::B:
    Device(kCodeKeypadB, 0);
    break;
  case Keypad::None:
    break;
  }
}

void CUSBDriver::OnSpeakerEvent(int value) {
  if (!m_handsFree)
    return;
  // The speaker went off on its own: silence it but keep the call handsfree.
  if (value == 0) {
    Device(kCodeSpeakerOff);
    return;
  }
  SetHandsFree(true);
}

} // namespace handlink

extern "C" IPluginInterface* CreateInstance() {
  return new (std::nothrow) handlink::CUSBDriver;
}
