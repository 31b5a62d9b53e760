// The call bar's decisions: presence rules, button states, texts, tones,
// counters and the calling page, over the phone container and its phones.
#include "pages/call_bar_logic.h"

#include <cstdio>

#include "cmd/request_queue.h"
#include "cmd/web_msg.h"
#include "config/config.h"
#include "config/config_user.h"
#include "config/config_voice.h"
#include "env/env.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "pages/call_counters.h"
#include "pelta/io/device_enum.h"
#include "phone/phone.h"
#include "phone/phone_container.h"
#include "phone/phone_control.h"
#include "phone/phone_param.h"
#include "phone/voice_channel.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "user/state.h"
#include "user/user.h"

// Calls counted as they connect, split by m_outgoing; shared by the whole process and never reset
// here.
int g_inboundCallCount = 0;
int g_outboundCallCount = 0;

namespace ui {

namespace env = qel::env;

namespace {

constexpr const char* kModule = "seatdesk";
constexpr int kWebOpen = 1;
constexpr int kCallingIncoming = 1;
constexpr int kCallingOutgoing = 2;
constexpr int kMuteHold = 1;
// Bits given to SetProcessingFlags; with both options on, the flags are 4 | 1 = 5.
constexpr unsigned kFlagEchoCancel = 4;
constexpr unsigned kFlagDenoise = 1;
// ClockText wraps the hours at one day.
constexpr int kSecondsPerDay = 24 * 3600;

// Names for the user sub-states that SetPresence writes and that the user-state messages carry.
enum Presence : int {
  e_presenceIdle = e_subState_normal,
  e_presenceBusy = e_subState_busy,
  e_presenceAway = e_subState_away,
  e_presenceOnPhone = e_subState_phone,
};

// A cast between interfaces of one object; null when p is null or does not implement T.
template <class T> std::shared_ptr<T> As(const std::shared_ptr<pelta::IBase>& p) {
  return std::dynamic_pointer_cast<T>(p);
}

// The state chosen for after login: busy (2) or idle (1).
int LoginState() {
  auto user = As<config::IConfigUser>(env::g_config);
  // With no configuration user, busy is assumed; any stored value other than idle or busy is
  // logged and treated as idle.
  const int state = user ? user->GetLoginState() : e_presenceBusy;
  if (state == e_presenceIdle || state == e_presenceBusy)
    return state;
  PTRACE(1, kModule, "WARN\tCPageToolBar login state " << state << " taken as idle");
  return e_presenceIdle;
}

// The URI unreserved characters; CallingAddress keeps these as they are and percent-encodes every
// other byte.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

} // namespace

// Told by the services; only posts, the work runs in the bar's handlers.
class CallBarLogic::PageToolBarHandle : public corvane::IObserver {
public:
  // Keeps a raw pointer to the bar, and the observables it is attached to share the handle, so it
  // can outlive the bar; Destroy and the destructor call Forget, after which updates are dropped.
  explicit PageToolBarHandle(CallBarLogic* bar) : m_bar(bar) {}
  void OnUpdate(corvane::IObservable* source) override {
    if (m_bar)
      m_bar->OnUpdate(source);
  }
  void Forget() { m_bar = nullptr; }

private:
  CallBarLogic* m_bar;
};

// Nothing is observed until Init.
CallBarLogic::CallBarLogic(View& view, CallTonePlayer& tones) : m_view(view), m_tones(tones) {}

CallBarLogic::~CallBarLogic() {
  if (m_handle)
    m_handle->Forget();
}

void CallBarLogic::Init() {
  // The handle must exist before the Attach calls, which do nothing without it.
  m_handle = std::make_shared<PageToolBarHandle>(this);
  Attach(As<corvane::IObservable>(env::g_phoneContainer));
  Attach(As<corvane::IObservable>(env::g_config));
  Attach(As<corvane::IObservable>(env::g_currentUser));
  Attach(As<corvane::IObservable>(env::g_client));
  UpdateCallButtons(phone::e_phoneIdle);
  const bool busy = LoginState() == e_presenceBusy;
  // The busy button's caption names the action it offers, so a busy login shows kCaptionIdle; it
  // stays disabled until OnReadyStage sees the home page loaded.
  m_buttons.busy = busy ? kCaptionIdle : kCaptionBusy;
  m_buttons.busyChecked = busy;
  m_buttons.busyEnabled = false; // until the home page has loaded
  m_status.clear();
  m_clock = kClockZero;
  ShowButtons();
  Refresh();
  m_view.ShowLevels(0, 0);
  if (auto voice = As<config::IConfigVoice>(env::g_config))
    m_tones.SetDevice(voice->GetOutputDevice());
}

// Ends the dialogs and the tone and forgets the handle, so later notifications reach nothing;
// resetting m_handle drops the bar's share, and a later Init would make a new one.
void CallBarLogic::Destroy() {
  m_callId.clear();
  m_view.EndDialogs();
  m_connectTime = 0;
  m_tones.Stop();
  if (m_handle)
    m_handle->Forget();
  m_handle.reset();
}

void CallBarLogic::Attach(const std::shared_ptr<corvane::IObservable>& source) {
  if (source && m_handle)
    source->Attach(m_handle);
}

void CallBarLogic::OnUpdate(corvane::IObservable* source) {
  if (auto* container = dynamic_cast<phone::IPhoneContainer*>(source)) {
    // Container event 1 posts the incoming-call message and 2 the container message; any other
    // event posts nothing.
    const int event = container->GetLastEvent();
    if (event == 1)
      m_view.PostToSelf(WM_TOOLBAR_INCOMING, 0);
    else if (event == 2)
      m_view.PostToSelf(WM_TOOLBAR_CONTAINER, 0);
    return;
  }
  if (auto* phone = dynamic_cast<phone::IPhone*>(source)) {
    m_view.PostToSelf(WM_TOOLBAR_PHONE_STATE, phone->GetState());
    return;
  }
  if (dynamic_cast<config::IConfig*>(source)) {
    m_view.PostToSelf(WM_TOOLBAR_CONFIG, 0);
    return;
  }
  if (auto* user = dynamic_cast<qel::user::IUser*>(source)) {
    auto current = env::g_currentUser;
    auto* state = dynamic_cast<func::IState*>(user);
    // Only the current user counts; its state and then its ready stage are posted as two messages.
    if (!current || !state || current->GetUserID() != user->GetUserID())
      return;
    m_view.PostToSelf(WM_TOOLBAR_USER_STATE, state->GetState());
    m_view.PostToSelf(WM_TOOLBAR_READY_STAGE, user->GetReadyStage());
    return;
  }
  if (auto* client = dynamic_cast<qel::client::IClient*>(source)) {
    const int state = client->GetState();
    // An idle or ended client means the session is over; this case calls OnSessionEnded directly
    // instead of posting.
    if (state == qel::client::IClient::e_clientIdle || state == qel::client::IClient::e_clientEnded)
      OnSessionEnded();
  }
}

// Runs the work the observer posted; a dial-pad key comes in lparam, a USB phone event in wparam
// with its key in lparam.
void CallBarLogic::OnMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam) {
  switch (message) {
  case WM_TOOLBAR_INCOMING:
    OnIncomingCall();
    break;
  case WM_TOOLBAR_PHONE_STATE:
    OnPhoneState(int(wparam));
    break;
  case WM_TOOLBAR_CONFIG:
    OnConfigChanged();
    break;
  case WM_TOOLBAR_USER_STATE:
    OnUserState(int(wparam));
    break;
  case WM_TOOLBAR_READY_STAGE:
    OnReadyStage(int(wparam));
    break;
  case WM_DIALPAD_DIGIT:
    OnDialPadDigit(char(lparam));
    break;
  case WM_USBPHONE_EVENT:
    OnUsbPhoneEvent(int(wparam), int(lparam));
    break;
  default: // WM_TOOLBAR_CONTAINER and others: nothing
    break;
  }
}

// Looks the phone up by m_callId on each call instead of holding it, so it is null once the
// container no longer has that call or no call id is set.
std::shared_ptr<phone::IPhone> CallBarLogic::RememberedPhone() const {
  if (m_callId.empty() || !env::g_phoneContainer)
    return nullptr;
  return env::g_phoneContainer->GetPhone(m_callId);
}

std::shared_ptr<phone::IPhone> CallBarLogic::ActiveCall() const {
  auto phone = RememberedPhone();
  // A remembered phone that has gone idle counts as no call.
  return phone && phone->GetState() != phone::e_phoneIdle ? phone : nullptr;
}

bool CallBarLogic::IsBusy() const {
  auto state = As<func::IState>(env::g_currentUser);
  // Busy when the bar's busy button is checked or the user's state is busy.
  return m_buttons.busyChecked || (state && state->GetState() == e_presenceBusy);
}

void CallBarLogic::SetPresence(int presence) {
  auto user = env::g_currentUser;
  auto state = As<func::IState>(user);
  if (!state)
    return;
  state->SetState(presence);
  // The notification reaches this bar's own handle too, which posts the new state back through
  // WM_TOOLBAR_USER_STATE.
  As<corvane::IObservable>(user)->Notify();
}

void CallBarLogic::SetPresenceUnlessBusy(int presence) {
  // An agent who is not busy gets the presence asked for; a busy agent is set back to busy only
  // when the state has drifted, such as to away after a hold, and is otherwise left alone.
  if (!IsBusy()) {
    SetPresence(presence);
    return;
  }
  // A busy agent stays busy, also after a hold.
  auto state = As<func::IState>(env::g_currentUser);
  if (state && state->GetState() != e_presenceBusy)
    SetPresence(e_presenceBusy);
}

void CallBarLogic::Refresh() { m_view.ShowTexts(m_status, m_clock); }

void CallBarLogic::ShowButtons() { m_view.ShowButtons(m_buttons); }

// Status texts are set only while the remembered phone exists; the calling state changes no
// buttons. Each state ends with ShowButtons and Refresh.
void CallBarLogic::UpdateCallButtons(int state) {
  auto phone = RememberedPhone();
  switch (state) {
  case phone::e_phoneIdle:
    m_buttons.holdEnabled = m_buttons.transferEnabled = false;
    m_buttons.call = kCaptionDialOut;
    m_buttons.callEnabled = true;
    break;
  case phone::e_phoneCalling:
    // Stops the previous call's end-text timer, so it cannot clear the new calling text.
    m_view.KillTimer(TIMER_END_TEXT);
    if (phone)
      m_status = "正在呼叫" + m_dialled + "...";
    break;
  case phone::e_phoneAlerting:
    m_buttons.call = kCaptionHangUp;
    m_buttons.callEnabled = true;
    m_buttons.holdEnabled = m_buttons.transferEnabled = false;
    if (phone)
      m_status = "等待" + m_dialled + "接听...";
    break;
  case phone::e_phoneIncoming:
    m_buttons.call = kCaptionAnswer;
    m_buttons.callEnabled = true;
    m_buttons.holdEnabled = m_buttons.transferEnabled = false;
    if (phone)
      m_status = phone->GetPeerNumber() + "已被转入，等待接听中...";
    break;
  case phone::e_phoneConnected:
    m_buttons.call = kCaptionHangUp;
    m_buttons.callEnabled = true;
    m_buttons.holdEnabled = m_buttons.transferEnabled = true;
    if (phone)
      m_status = (m_outgoing ? m_dialled : phone->GetPeerNumber()) + "已接通，正在通话中...";
    break;
  default:
    break;
  }
  ShowButtons();
  Refresh();
  PTRACE(4, kModule, "INFO\tCPageToolBar shows state " << state << ": " << m_buttons.call << ", " << m_status);
}

void CallBarLogic::PlayCallTone(CallTone tone) {
  // The call may hold the device: then the tone is lost, never the call.
  if (!m_tones.Play(tone))
    PTRACE(1, kModule, "WARN\tCPageToolBar call tone " << unsigned(tone) << " not played, the device refused it");
}

void CallBarLogic::ApplyProcessingFlags() {
  auto channel = As<phone::IVoiceChannel>(RememberedPhone());
  auto voice = As<config::IConfigVoice>(env::g_config);
  if (!channel || !voice)
    return;
  // For example, echo cancelling on and denoise off give 4, both give 5, neither gives 0; nothing
  // is set without a remembered phone that is a voice channel.
  channel->SetProcessingFlags((voice->GetUseAEC() ? kFlagEchoCancel : 0) | (voice->GetUseDenoise() ? kFlagDenoise : 0));
}

std::string CallBarLogic::CallingAddress(const std::string& callingUrl, const std::vector<uint8_t>& guid,
                                         const std::string& number, int type) {
  // The number is the caller's: it must not change the query around it.
  std::string encoded;
  // For example, "+86 10" becomes "%2B86%2010": '+' and space are not unreserved.
  for (unsigned char c : number) {
    if (IsUnreserved(c)) {
      encoded += char(c);
      continue;
    }
    // '%', two hex digits and the terminating null: 4 bytes.
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", unsigned(c));
    encoded += escape;
  }
  return callingUrl + "?callId=" + std::string(YMPCypher::Hex(guid)) + "&number=" + encoded +
         "&type=" + std::to_string(type);
}

void CallBarLogic::OpenCallingPage(const std::string& number, int type) {
  auto phone = RememberedPhone();
  // Needs a calling URL, a remembered phone and a request queue; without any of them no page is
  // opened.
  if (env::g_callingUrl.empty() || !phone || !env::g_requestQueue)
    return;
  auto message = cmd::IWebMsg::New();
  message->SetKind(kWebOpen);
  message->SetText(CallingAddress(env::g_callingUrl, phone->GetGuid(), number, type));
  env::g_requestQueue->Post(As<cmd::ICmd>(message));
}

void CallBarLogic::OnIncomingCall() {
  auto phone = env::g_phoneContainer ? env::g_phoneContainer->GetCurrentPhone() : nullptr;
  if (!phone)
    return;
  // The container's current phone becomes the bar's call, and the bar observes its state changes
  // from here on.
  m_callId = phone->GetCallId();
  Attach(As<corvane::IObservable>(phone));
  m_view.KillTimer(TIMER_END_TEXT);
  switch (phone->GetState()) {
  case phone::e_phoneCalling:
    m_clock = kClockZero;
    SetPresenceUnlessBusy(e_presenceOnPhone);
    break;
  case phone::e_phoneAlerting:
    m_outgoing = 1;
    break;
  case phone::e_phoneIncoming:
    m_tones.Stop();
    m_view.BringMainWindowToFront();
    // m_alerted lets CallEndText choose the offline text instead of the unreachable one.
    m_alerted = 1;
    PlayCallTone(e_toneOffered);
    UpdateCallButtons(phone::e_phoneIncoming);
    m_outgoing = 0;
    SetPresenceUnlessBusy(e_presenceOnPhone);
    OpenCallingPage(phone->GetPeerNumber(), kCallingIncoming);
    m_clock = kClockZero;
    break;
  default:
    break;
  }
}

void CallBarLogic::OnPhoneState(int state) {
  auto phone = RememberedPhone();
  // States of any phone other than the bar's call are ignored.
  if (!phone || phone->GetCallId() != m_callId)
    return;
  switch (state) {
  case phone::e_phoneAlerting:
    UpdateCallButtons(phone::e_phoneAlerting);
    m_alerted = 1;
    PlayCallTone(e_toneAlerting);
    SetPresenceUnlessBusy(e_presenceIdle);
    ApplyProcessingFlags();
    if (m_outgoing) {
      // The call was dialled to g_switchCode; once the far side alerts, the typed number followed
      // by '#' goes as DTMF, and the calling page opens.
      phone->SendDTMF(m_dialled + "#");
      OpenCallingPage(m_dialled, kCallingOutgoing);
    }
    break;
  case phone::e_phoneConnected:
    PlayCallTone(e_toneConnected);
    // An outgoing call raises g_outboundCallCount, an incoming one g_inboundCallCount.
    ++(m_outgoing ? g_outboundCallCount : g_inboundCallCount);
    UpdateCallButtons(phone::e_phoneConnected);
    if (auto user = As<corvane::IObservable>(env::g_currentUser))
      user->Notify();
    ApplyProcessingFlags();
    // The call clock counts wall seconds from here.
    m_connectTime = rt::WallTime();
    m_view.SetTimer(TIMER_CALL_CLOCK, kCallClockMs);
    m_view.SetTimer(TIMER_LEVEL_METERS, kLevelMetersMs);
    break;
  case phone::e_phoneIdle: {
    PlayCallTone(e_toneEnded);
    m_view.KillTimer(TIMER_CALL_CLOCK);
    m_view.KillTimer(TIMER_LEVEL_METERS);
    m_view.ShowLevels(0, 0);
    SetPresenceUnlessBusy(e_presenceIdle);
    auto param = As<phone::IPhoneParam>(phone);
    // The end text is built before the flags are reset; the end-text timer clears it after
    // kEndTextMs. m_transferred and m_alerted are reset so the next call starts clean.
    m_status = CallEndText(phone->GetEndReason(), m_transferred != 0, param && param->IsLocalHangUp(), m_alerted != 0);
    PTRACE(3, kModule, "INFO\tCPageToolBar call ended with " << phone->GetEndReason() << ": " << m_status);
    m_view.SetTimer(TIMER_END_TEXT, kEndTextMs);
    m_transferred = 0;
    UpdateCallButtons(phone::e_phoneIdle);
    Refresh();
    m_clock = kClockZero;
    m_alerted = 0;
    break;
  }
  default:
    break;
  }
}

// For example, e_r_ok with a transfer gives the transferred text even after a local hang-up, and
// e_r_offline before any alerting gives the same text as e_r_serverBusy.
std::string CallBarLogic::CallEndText(int reason, bool transferred, bool localHangUp, bool alerted) {
  switch (reason) {
  case e_r_ok:
    return transferred ? "电话已经被转接" : localHangUp ? "本地挂断" : "对方挂断";
  case e_r_serverBusy:
    return "暂时无法接通";
  case e_r_notFound:
    return "号码不存在";
  case e_r_offline:
    return alerted ? "对方离线" : "暂时无法接通";
  case e_r_ignored:
    return "呼叫取消";
  case e_r_busy:
    return "对方忙";
  case e_r_timeout:
    return "呼叫超时";
  case e_r_outOfBalance:
    return "余额不足";
  case e_r_interrupted:
    return "对方挂断";
  default:
    return "通话结束";
  }
}

void CallBarLogic::OnConfigChanged() { ApplyProcessingFlags(); }

void CallBarLogic::OnUserState(int presence) {
  // Only without an active call, and only for idle or busy, does the call button return to
  // dial-out.
  if (ActiveCall() || (presence != e_presenceIdle && presence != e_presenceBusy))
    return;
  m_buttons.call = kCaptionDialOut;
  m_buttons.callEnabled = true;
  ShowButtons();
}

void CallBarLogic::OnReadyStage(int stage) {
  // Once per bar: every later load of the home page reports stage 1 again.
  if (stage != qel::user::IUser::e_homePageLoaded || m_loginStateApplied || !env::g_currentUser)
    return;
  m_loginStateApplied = true;
  m_buttons.busyEnabled = true;
  ShowButtons();
  // Stage 2 first: the notification below must not bring stage 1 back here.
  env::g_currentUser->SetReadyStage(qel::user::IUser::e_loginStateSet);
  SetPresence(LoginState());
}

// Chooses by the caption shown. OnHold shows the incoming buttons, so Answer over a connected
// phone means resume.
void CallBarLogic::OnCallButton() {
  if (m_buttons.call == kCaptionDialOut) {
    DialOut();
    return;
  }
  if (m_buttons.call == kCaptionAnswer) {
    auto phone = ActiveCall();
    if (!phone)
      return;
    if (phone->GetState() == phone::e_phoneConnected) { // on hold: resume
      phone->SetMute(kMuteHold, 0);
      UpdateCallButtons(phone::e_phoneConnected);
      SetPresenceUnlessBusy(e_presenceOnPhone);
      return;
    }
    // Until the next state change; a refused answer leaves it usable.
    if (As<phone::IPhoneControl>(phone)->Answer() == 1) {
      m_buttons.callEnabled = false;
      ShowButtons();
    }
    return;
  }
  if (m_buttons.call == kCaptionHangUp)
    HangUpCall(e_r_ok);
}

// Without an active call, only the buttons are reset to idle; otherwise a hang-up is requested,
// and the buttons follow when the phone reports idle.
void CallBarLogic::HangUpCall(int reason) {
  auto phone = ActiveCall();
  if (!phone) {
    UpdateCallButtons(phone::e_phoneIdle);
    return;
  }
  As<phone::IPhoneControl>(phone)->HangUp(reason, e_actor_self);
}

void CallBarLogic::DialOut() {
  std::string number;
  // The view asks for the number; false means it was not given, and nothing happens.
  if (!m_view.RunDialOut(number))
    return;
  // A call may have become the bar's while the number was typed.
  if (ActiveCall()) {
    PTRACE(1, kModule, "WARN\tCPageToolBar dial-out dropped, the bar has a call");
    return;
  }
  if (!env::g_phoneContainer)
    return;
  m_dialled = number;
  auto phone = phone::IPhone::New();
  // m_callId is set before Dial, so the states this phone reports pass OnPhoneState's call-id
  // check.
  m_callId = phone->GetCallId();
  env::g_phoneContainer->AddPhone(phone);
  Attach(As<corvane::IObservable>(phone));
  const std::string own = env::g_currentUser ? env::g_currentUser->GetUserNumber() : std::string();
  // Dials the switch code with the agent's own number; the target number goes later, as DTMF, when
  // the phone alerts.
  As<phone::IPhoneControl>(phone)->Dial(env::g_switchCode, own);
  m_outgoing = 1;
  UpdateCallButtons(phone::e_phoneCalling);
}

void CallBarLogic::OnHold() {
  auto phone = ActiveCall();
  if (!phone)
    return;
  phone->SetMute(kMuteHold, 1);
  // Away is set directly, not through SetPresenceUnlessBusy; ending the call later applies the
  // busy rule again.
  SetPresence(e_presenceAway);
  UpdateCallButtons(phone::e_phoneIncoming);
  // This replaces the status text UpdateCallButtons set just above; it is shown at the next
  // Refresh, such as the call clock's tick.
  m_status = "通话保持中...";
}

void CallBarLogic::OnTransfer() {
  std::string target;
  if (!m_view.RunTransfer(target))
    return;
  // The group member ("20_2101") goes whole as the keys text of one DTMF
  // signal, on purpose: that is how the far side learns the transfer's target.
  // Only a transfer that went out makes the end text say so.
  auto phone = ActiveCall();
  if (phone && phone->SendDTMF(target))
    m_transferred = 1;
}

void CallBarLogic::OnSecondDial() { m_view.ShowKeypad(); }

void CallBarLogic::OnDialPadDigit(char key) {
  // Goes to the remembered phone in whatever state it is.
  if (auto phone = RememberedPhone())
    phone->SendDTMF(std::string(1, key));
}

void CallBarLogic::OnBusy(bool checked) {
  m_buttons.busyChecked = checked;
  // The caption offers the opposite action: checked shows kCaptionIdle.
  m_buttons.busy = checked ? kCaptionIdle : kCaptionBusy;
  ShowButtons();
  SetPresence(checked ? e_presenceBusy : e_presenceIdle);
}

void CallBarLogic::OnSettings() { m_view.RunAudioSettings(); }

void CallBarLogic::OnUsbPhoneEvent(int event, int key) {
  constexpr int kOpened = 1;
  constexpr int kKey = 3;
  // An opened USB phone makes the system's default input and output devices the configured ones.
  if (event == kOpened) {
    auto voice = As<config::IConfigVoice>(env::g_config);
    if (!voice)
      return;
    voice->SetInputDevice(pelta::io::IDeviceEnum::New(true)->GetDefault());
    voice->SetOutputDevice(pelta::io::IDeviceEnum::New(false)->GetDefault());
    return;
  }
  if (event != kKey)
    return;
  // The keys follow the bar's own call.
  auto call = ActiveCall();
  if (key == e_keyHangUp) {
    // Ends the call whatever the main button says (a held call too); an
    // offered call is not refused from here.
    if (!m_view.IsDialOutOpen() && call && call->GetState() != phone::e_phoneIncoming)
      HangUpCall(e_r_ok);
    return;
  }
  if (key == e_keyDial) {
    if (!m_view.IsDialOutOpen() && !call)
      OnCallButton();
    return;
  }
  // Digits, '*' and '#' go only to an active outgoing call; e_keyDigit0 + 7, for example, sends
  // '7'.
  if (!call || !m_outgoing)
    return;
  if (key >= e_keyDigit0 && key <= e_keyDigit0 + 9)
    OnDialPadDigit(char('0' + key - e_keyDigit0));
  else if (key == e_keyStar)
    OnDialPadDigit('*');
  else if (key == e_keyHash)
    OnDialPadDigit('#');
}

void CallBarLogic::OnSessionEnded() {
  if (auto phone = ActiveCall())
    As<phone::IPhoneControl>(phone)->HangUp(e_r_interrupted, e_actor_self);
  m_view.EndDialogs();
}

void CallBarLogic::OnTimer(unsigned id) {
  switch (id) {
  case TIMER_CALL_CLOCK:
    // Seconds of wall time since the call connected.
    m_clock = ClockText(int64_t(rt::WallTime()) - int64_t(m_connectTime));
    Refresh();
    break;
  case TIMER_LEVEL_METERS:
    if (auto phone = RememberedPhone())
      m_view.ShowLevels(phone->GetLevel(false), phone->GetLevel(true));
    break;
  case TIMER_END_TEXT:
    m_status.clear();
    // Killed on its first tick, so the end text is cleared once.
    m_view.KillTimer(TIMER_END_TEXT);
    Refresh();
    break;
  default:
    break;
  }
}

// For example, 3725 s gives "01:02:05", 90000 s gives "01:00:00" because the hours wrap at a day,
// and a negative value gives "00:00:00".
std::string CallBarLogic::ClockText(int64_t seconds) {
  if (seconds < 0)
    seconds = 0;
  // "HH:MM:SS" is 8 characters plus the null; each field is at most two digits, so it always fits.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(seconds % kSecondsPerDay / 3600), int(seconds % 3600 / 60),
                int(seconds % 60));
  return text;
}

} // namespace ui
