// CallBarLogic: what the call bar decides, without the window. It follows the
// bar's one call through the phone container and its phones, keeps the
// agent's presence in step with the call, chooses the main button's caption
// and action, the status and end texts and the call clock, plays the call
// tones, counts connected calls and asks the web pages for the calling page.
// The window (CPageToolBar) owns it and gives it a View: the controls, the
// timers, the posting of its own messages and the dialogs. GUI thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "pages/call_tone_player.h"

namespace corvane {
class IObservable;
class IObserver;
} // namespace corvane
namespace phone {
class IPhone;
}

namespace ui {

// The bar's own messages (posted to itself), the keypad's digit and the USB
// handset manager's event.
inline constexpr unsigned WM_TOOLBAR_INCOMING = 1025;     // an incoming call was registered
inline constexpr unsigned WM_TOOLBAR_CONTAINER = 1026;    // no action
inline constexpr unsigned WM_TOOLBAR_PHONE_STATE = 1027;  // wparam: the phone's state
inline constexpr unsigned WM_TOOLBAR_CONFIG = 1028;
inline constexpr unsigned WM_TOOLBAR_USER_STATE = 1029;   // wparam: the presence
inline constexpr unsigned WM_TOOLBAR_READY_STAGE = 1030;  // wparam: the ready stage
inline constexpr unsigned WM_DIALPAD_DIGIT = 4025;        // lparam: the key's character
inline constexpr unsigned WM_USBPHONE_EVENT = 5025;       // wparam: 1 opened, 2 closed, 3 key; lparam: key code

inline constexpr unsigned TIMER_CALL_CLOCK = 1000;
inline constexpr unsigned TIMER_LEVEL_METERS = 100;
inline constexpr unsigned TIMER_END_TEXT = 3000;
inline constexpr uint32_t kCallClockMs = 1000;
inline constexpr uint32_t kLevelMetersMs = 100;
inline constexpr uint32_t kEndTextMs = 3000;

// Handset keys.
enum HandsetKey : int {
  e_keyDial = 48,
  e_keyHangUp = 49,
  e_keyDigit0 = 128, // to 137 for "9"
  e_keyStar = 138,
  e_keyHash = 139,
};

// Button texts.
inline constexpr const char* kCaptionDialOut = "呼出...";
inline constexpr const char* kCaptionAnswer = "接听";
inline constexpr const char* kCaptionHangUp = "挂断";
inline constexpr const char* kCaptionBusy = "置忙";
inline constexpr const char* kCaptionIdle = "置闲";
inline constexpr const char* kClockZero = "00:00:00";

// What the bar's buttons show.
struct CallBarButtons {
  std::string call = kCaptionDialOut; // 1011
  bool callEnabled = true;
  bool holdEnabled = false;     // 1008
  bool transferEnabled = false; // 1009
  std::string busy = kCaptionBusy; // 1086
  bool busyChecked = false;
  bool busyEnabled = false;
  bool operator==(const CallBarButtons&) const = default;
};

class CallBarLogic {
public:
  // The window's side. Calls never come while the logic holds a lock.
  class View {
  public:
    virtual ~View() = default;
    // Buttons change at once.
    virtual void ShowButtons(const CallBarButtons& buttons) = 0;
    // The status text and the clock, shown at each refresh of the controls.
    virtual void ShowTexts(const std::string& status, const std::string& clock) = 0;
    // 0..100 each.
    virtual void ShowLevels(unsigned earphone, unsigned microphone) = 0;
    virtual void SetTimer(unsigned id, uint32_t periodMs) = 0;
    virtual void KillTimer(unsigned id) = 0;
    // Queues one of the bar's messages for OnMessage, on this thread, later.
    virtual void PostToSelf(unsigned message, std::intptr_t wparam) = 0;
    virtual void BringMainWindowToFront() = 0;
    // Modal: true on OK, with the dialog's result.
    virtual bool RunDialOut(std::string& number) = 0;
    virtual bool RunTransfer(std::string& target) = 0;
    virtual void RunAudioSettings() = 0;
    // Creates the keypad when needed and shows it at the bar's bottom-left.
    virtual void ShowKeypad() = 0;
    virtual bool IsDialOutOpen() const = 0;
    // The session ended: the keypad goes, open dialogs end as cancelled.
    virtual void EndDialogs() = 0;
  };

  // The services of qel::env must be built (container, configuration,
  // client session); the current agent may come later.
  CallBarLogic(View& view, CallTonePlayer& tones);
  ~CallBarLogic();
  CallBarLogic(const CallBarLogic&) = delete;
  CallBarLogic& operator=(const CallBarLogic&) = delete;

  // The window is ready: observe the services, show the idle bar.
  void Init();
  // The window goes: forget the call, stop the tone.
  void Destroy();

  // Posted messages, the keypad's digits and the handset's events.
  void OnMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam);
  void OnTimer(unsigned id);

  // Buttons.
  void OnCallButton(); // 1011
  void OnHold();
  void OnTransfer();
  void OnSecondDial();
  void OnBusy(bool checked);
  void OnSettings();

  const CallBarButtons& GetButtons() const { return m_buttons; }
  const std::string& GetStatus() const { return m_status; }
  const std::string& GetClock() const { return m_clock; }
  // The bar's call id ("" before the first call).
  const std::string& GetCallId() const { return m_callId; }

  // The end text for `reason`.
  static std::string CallEndText(int reason, bool transferred, bool localHangUp, bool alerted);
  // The calling page's address: `callingUrl` + "?callId=" + the guid in
  // lower-case hex + "&number=" + the number percent-encoded + "&type=" + type.
  static std::string CallingAddress(const std::string& callingUrl, const std::vector<uint8_t>& guid,
                                    const std::string& number, int type);
  // "hh:mm:ss" of `seconds` (hours modulo 24; negative counts as 0).
  static std::string ClockText(int64_t seconds);

private:
  class PageToolBarHandle;

  void OnUpdate(corvane::IObservable* source);
  void OnIncomingCall();
  void OnPhoneState(int state);
  void OnConfigChanged();
  void OnUserState(int presence);
  void OnReadyStage(int stage);
  void OnDialPadDigit(char key);
  void OnUsbPhoneEvent(int event, int key);
  void OnSessionEnded();

  void UpdateCallButtons(int state);
  void PlayCallTone(CallTone tone);
  void ApplyProcessingFlags();
  void OpenCallingPage(const std::string& number, int type);
  void DialOut();
  void HangUpCall(int reason);
  // The phone of the bar's call (ended ones too, while the container keeps
  // them); null when there is none.
  std::shared_ptr<phone::IPhone> RememberedPhone() const;
  // The bar's call while it runs.
  std::shared_ptr<phone::IPhone> ActiveCall() const;
  void Attach(const std::shared_ptr<corvane::IObservable>& source);
  // The agent is busy: presence 2, or the busy toggle checked.
  bool IsBusy() const;
  void SetPresence(int presence);
  // `presence`, or busy (2) for a busy agent.
  void SetPresenceUnlessBusy(int presence);
  void Refresh();
  void ShowButtons();

  View& m_view;
  CallTonePlayer& m_tones;
  std::shared_ptr<PageToolBarHandle> m_handle;
  CallBarButtons m_buttons;
  std::string m_status;
  std::string m_clock = kClockZero;
  std::time_t m_connectTime = 0;
  int m_outgoing = 0;
  std::string m_dialled;
  std::string m_callId;
  int m_alerted = 0;
  int m_transferred = 0;
  bool m_loginStateApplied = false;
};

} // namespace ui
