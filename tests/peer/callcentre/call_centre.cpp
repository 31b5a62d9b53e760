// The loopback call centre: its servers, its customer pages and the far
// party's thread, voice session and virtual devices.
#include "peer_callcentre/call_centre.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <numbers>

#include "env/endpoints.h"
#include "msgwin/message_window.h"
#include "pelta/io/full_duplex_device.h"
#include "msgwin/payload.h"
#include "msgwin/plain_loop.h"
#include "peer_callcentre/tone_level.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/settings.h"
#include "runtime/trace.h"
#include "session_wrap/ypp_session_wrap.h"
#include "voice/voice_thread.h"
#include "wave/virtual_backend.h"
#include "wave/wave_backend.h"

namespace peer {

namespace {

constexpr const char* kModule = "callcentre";
constexpr const char* kWindowClass = "CallCentreFarParty";
constexpr unsigned kMsgSignal = msgwin::kUserMessage + 1; // lparam: the YMPSignal copy
constexpr unsigned kMsgOffer = msgwin::kUserMessage + 2;  // sent: 1 when offered
constexpr unsigned kMsgHangUp = msgwin::kUserMessage + 3;  // wparam: the call it ends
constexpr unsigned kMsgEndCall = msgwin::kUserMessage + 4; // wparam: the call it ends
constexpr unsigned kMsgQuit = msgwin::kUserMessage + 5;
// Timer ids on the far party's window.
constexpr std::uintptr_t kOfferTimer = 1;
constexpr std::uintptr_t kTrimTimer = 2;
constexpr std::uintptr_t kHearTimer = 3;
// The speaker's recording is only ever needed for the loopback and the
// level told: dropped this often.
constexpr uint32_t kTrimMs = 5000;
constexpr uint32_t kHearMs = 1000;
// The newest stretch of the speaker's recording whose level is told.
constexpr uint32_t kHearWindowMs = 200;
// The far party's devices run at the voice thread's device rate.
constexpr uint32_t kFarSpeakerRate = 48000;
constexpr double kFullScale = 32767;
constexpr size_t kKeyBytes = 12;
constexpr size_t kGuidBytes = 16;
constexpr unsigned kCodecG7231 = e_chc_g7231;
constexpr double kEchoGain = 1.0;
// Caps the kept DTMF history; older keys are dropped first.
constexpr size_t kMaxDigits = 256;

const char* const kPageStyle = "<meta charset=\"utf-8\"><style>body{font-family:sans-serif;margin:12px}</style>";

// Title and body are inserted as given, without escaping.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head>" + std::string(kPageStyle) + "<title>" + title + "</title></head><body><h3>" +
         title + "</h3>" + body + "</body></html>";
}

// The customer system as the desktop's web pages show it.
std::vector<std::pair<std::string, std::string>> CustomerPages() {
  // The script fills the number from the query string. A type of "2" picks the first label and any
  // other value the second.
  const std::string calling =
      "<p>来电号码：<b id=\"number\"></b></p><p>呼叫类型：<span id=\"type\"></span></p>"
      "<p>客户资料：张先生，北京市朝阳区，VIP 客户</p>"
      "<script>var q=new URLSearchParams(location.search);"
      "document.getElementById('number').textContent=q.get('number')||'';"
      "document.getElementById('type').textContent=q.get('type')=='2'?'呼出':'呼入';</script>";
  // Path-to-HTML pairs. Start points the auth script's URLs at these same paths on the auth
  // server.
  return {{"/crm/home", Page("客户服务系统", "<p>欢迎使用演示呼叫中心。来电时本页旁会打开客户资料。</p>")},
          {"/crm/customer", Page("客户资料", "<table><tr><td>张先生</td><td>13800138000</td></tr>"
                                             "<tr><td>李女士</td><td>13900139000</td></tr></table>")},
          {"/crm/calls", Page("通话记录", "<p>今天还没有通话记录。</p>")},
          {"/crm/password", Page("修改密码", "<p>演示账号不能修改密码。</p>")},
          {"/crm/bind", Page("绑定电话", "<p>演示账号已绑定本机。</p>")},
          {"/crm/calling", Page("来电弹屏", calling)}};
}

// "group_member", as the transfer dialog names a target.
bool IsTransferTarget(const std::string& keys) {
  // True only for nonempty digits, an underscore, then nonempty digits. "11_21" passes; "_21",
  // "11_" and "1_2_3" fail, since the text after the first underscore must be all digits.
  const size_t underscore = keys.find('_');
  const auto digits = [&keys](size_t from, size_t to) {
    return from < to && std::all_of(keys.begin() + long(from), keys.begin() + long(to),
                                     [](char c) { return c >= '0' && c <= '9'; });
  };
  return underscore != std::string::npos && digits(0, underscore) && digits(underscore + 1, keys.size());
}

// The far party and the agent both reach the loopback bridge with the same guid and key from this
// description.
YMPSignal DescribeBridge(const std::vector<uint8_t>& guid, const std::vector<uint8_t>& key, const IPPort& bridge) {
  YMPSignal description(e_sig_bridge);
  Sig::Bridge wrapped(&description);
  wrapped.SetGUID(guid);
  wrapped.SetKey(key);
  wrapped.SetBridgeListener(bridge.AsString());
  return description;
}

} // namespace

const std::vector<double>& CallCentre::Melody() {
  // Well below 1 kHz, so a test tone stays apart from it.
  static const std::vector<double> notes{330, 392, 440, 494, 523, 494, 440, 392};
  return notes;
}

// The far party: every call of it on its own GUI thread.
class CallCentre::FarParty : public YPPSessionWrap::YPPSWEventSink {
public:
  // m_options refers to the centre's options, so they must stay alive as long as the far party.
  explicit FarParty(CallCentre& centre) : m_centre(centre), m_options(centre.m_options) {}
  ~FarParty() override { Stop(); }

  // The window is created on the new thread. Start blocks on the future until Run hands over the
  // handle, which keeps the promise reference valid. It returns false when window creation failed.
  bool Start() {
    msgwin::RegisterWindowClass(kWindowClass);
    std::promise<msgwin::WindowHandle> created;
    auto window = created.get_future();
    m_thread = std::thread([this, &created] { Run(created); });
    m_window = window.get();
    return m_window != 0;
  }

  // Run ends any call and destroys the window on its own thread before the join returns.
  void Stop() {
    if (!m_thread.joinable())
      return;
    msgwin::Post(m_window, kMsgQuit, 0, 0);
    m_thread.join();
  }

  msgwin::WindowHandle GetWindow() const { return m_window; }
  // The number of the current (or last) call; any thread.
  std::uintptr_t GetCall() const { return m_call.load(); }

  // YPPSWEventSink, on the far party's thread.
  void OnCallIncoming(YPPSessionWrap*) override {}
  void OnCallAlerting(YPPSessionWrap*) override { m_centre.Tell("alerting"); }
  void OnCallConnected(YPPSessionWrap*) override {
    ++m_centre.m_connected;
    m_centre.Tell("connected");
  }
  void OnCallReleased(YPPSessionWrap*, int reason, int) override {
    m_centre.Tell("released " + std::to_string(reason));
    // The wrapper is still delivering: it goes on the next turn.
    msgwin::Post(m_window, kMsgEndCall, msgwin::WParam(m_call.load()), 0);
  }
  // Digits accumulate over the call (OpenSession clears them), keeping the newest 256; 300 keys
  // drop the oldest 44. The transfer test looks only at this delivery's keys. The answer test
  // looks at the accumulated digits, so a call the agent dialled is answered once a '#' has
  // arrived.
  void OnDTMF(YPPSessionWrap* wrap, const std::string& keys, int) override {
    std::string digits;
    {
      std::lock_guard<std::mutex> lock(m_centre.m_mutex);
      // The desktop sends what it likes: only the newest keys are kept.
      m_centre.m_digits += keys;
      if (m_centre.m_digits.size() > kMaxDigits)
        m_centre.m_digits.erase(0, m_centre.m_digits.size() - kMaxDigits);
      digits = m_centre.m_digits;
    }
    m_centre.Tell("dtmf " + keys);
    if (IsTransferTarget(keys)) {
      // Put through elsewhere: this end of the call is done.
      m_centre.Tell("transfer " + keys);
      msgwin::Post(m_window, kMsgHangUp, msgwin::WParam(m_call.load()), 0);
      return;
    }
    if (m_taking && digits.find('#') != std::string::npos && !wrap->IsAnswered())
      wrap->Answer();
  }
  void OnForward(YPPSessionWrap*, const BaseUserInfo&) override {}
  void OnDurationLimit(YPPSessionWrap*, int) override {}
  void GetCapabilities(YPPSessionWrap*, std::vector<unsigned>& capabilities) override {
    // Only the codec kCodecG7231 is offered.
    capabilities = {kCodecG7231};
  }
  void OnChannelOpened(YPPSessionWrap* wrap, const YPPCodecAudioInfo& info) override {
    // The devices open once per call, on the first channel, with that channel's speech format;
    // later channels are ignored while a device is open.
    if (m_voice.IsDeviceOpen())
      return;
    if (!m_voice.Start(m_options.farMic, m_options.farSpeaker, info.GetSpeechInfo().format, wrap)) {
      PTRACE(1, kModule, "WARN\tCallCentre far party's devices did not open");
      return;
    }
    // It must repeat what it hears: no echo cancelling of its own.
    m_voice.GetDevice()->SetTuneFlags(0);
  }
  void OnChannelClosed(YPPSessionWrap*, const YPPCodecAudioInfo&) override { m_voice.Stop(); }

private:
  // m_window is set here as well as by Start, so messages handled before Start resumes already see
  // it.
  void Run(std::promise<msgwin::WindowHandle>& created) {
    msgwin::PlainLoop loop;
    m_loop = &loop;
    const msgwin::WindowHandle window =
        msgwin::CreateWindow(kWindowClass, [this](unsigned message, msgwin::WParam wparam, msgwin::LParam lparam) {
          return OnMessage(message, wparam, lparam);
        });
    m_window = window;
    created.set_value(window);
    if (!window)
      return;
    loop.Run();
    // After Quit, any call still open ends before the window goes away.
    EndCall();
    msgwin::DestroyWindow(window);
    m_loop = nullptr;
  }

  msgwin::LResult OnMessage(unsigned message, msgwin::WParam wparam, msgwin::LParam lparam) {
    switch (message) {
    case kMsgSignal:
      OnSignal(*reinterpret_cast<YMPSignal*>(lparam));
      return 1;
    case kMsgOffer:
      return Offer() ? 1 : 0;
    case kMsgHangUp:
      // If Release fails, the call ends at once. Otherwise OnCallReleased later posts kMsgEndCall.
      if (IsCurrentCall(wparam) && !m_wrap->Release(e_r_ok, e_actor_self, 0))
        EndCall();
      return 1;
    case kMsgEndCall:
      if (IsCurrentCall(wparam))
        EndCall();
      return 1;
    case kMsgQuit:
      msgwin::KillTimer(m_window, kOfferTimer);
      msgwin::KillTimer(m_window, kTrimTimer);
      msgwin::KillTimer(m_window, kHearTimer);
      m_loop->Quit();
      return 1;
    case msgwin::kTimerMessage:
      OnTimer(std::uintptr_t(wparam));
      return 1;
    default:
      return 0;
    }
  }

  // A posted hang-up or end applies to the call it was posted for: that call
  // may have ended meanwhile, and an offer (sent, so served ahead of posted
  // records) may have put the next one in its place.
  bool IsCurrentCall(msgwin::WParam call) const { return m_wrap && std::uintptr_t(call) == m_call.load(); }

  // Every 5 s the trim timer empties the speaker's recording. The offer timer keeps running while
  // a call is open, so it fires again later. Once the line is free it is killed, and an offer is
  // made only if presence is still normal.
  void OnTimer(std::uintptr_t id) {
    if (id == kTrimTimer) {
      m_options.backend->ClearRecorded(m_options.farSpeaker);
      return;
    }
    if (id == kHearTimer) {
      TellHeard();
      return;
    }
    if (id != kOfferTimer || m_wrap)
      return; // busy: the timer comes round again
    msgwin::KillTimer(m_window, kOfferTimer);
    if (m_centre.m_presence.load() == e_subState_normal)
      Offer();
  }

  // The recording holds 16-bit samples at 48000 Hz, so the window is 48000 × 200 / 1000 = 9600
  // samples (19200 bytes). Only the newest 9600 are measured at listenTone and scaled to full
  // scale, so 0.5 means half of 32767.
  void TellHeard() {
    const std::vector<uint8_t> heard = m_options.backend->Recorded(m_options.farSpeaker);
    const size_t window = size_t(kFarSpeakerRate) * kHearWindowMs / 1000;
    const size_t count = heard.size() / 2;
    if (count < window)
      return; // just dropped: the next turn tells
    std::vector<int16_t> samples(window);
    std::memcpy(samples.data(), heard.data() + (count - window) * 2, window * 2);
    const double level = ToneAmplitude(samples.data(), window, m_options.listenTone, kFarSpeakerRate) / kFullScale;
    char text[64];
    std::snprintf(text, sizeof text, "hears %.0f Hz at %.3f", m_options.listenTone, level);
    m_centre.Tell(text);
  }

  // What the agent's desktop sent to the login server.
  void OnSignal(YMPSignal& signal) {
    switch (signal.GetType()) {
    // On login, the server info names the loopback reflector, which the desktop's media then
    // probes.
    case e_sig_pologin: {
      m_centre.Tell("online");
      // Online: name the reflector, as a server does.
      YMPSignal info(e_sig_serverInfo);
      info.SetString(e_ele_reflectorListener, m_centre.m_reflector.GetAddress().AsString());
      m_centre.m_login.Send(info);
      return;
    }
    case e_sig_setUserSubState:
      OnPresence(int(Sig::SetUserSubState(&signal).GetSubState()));
      return;
    case e_sig_logout:
      m_centre.Tell("logout");
      return;
    case e_sig_interact:
      break;
    default:
      return;
    }
    Sig::Interact interact(&signal);
    switch (interact.GetType()) {
    case e_interactType_phone:
      TakeCall(interact);
      return;
    case e_interactType_stop:
      // A stop ends the call only if its guid is the current call's.
      if (m_wrap && interact.GetGUID() == m_guid)
        EndCall();
      return;
    default:
      return;
    }
  }

  void OnPresence(int presence) {
    // The offer timer runs only while presence is normal and offering is enabled.
    if (presence == e_subState_normal && m_options.offerCalls)
      msgwin::SetTimer(m_window, kOfferTimer, m_options.offerDelayMs);
    else
      msgwin::KillTimer(m_window, kOfferTimer);
    // Seen from outside only once the offer is timed (tests move the clock then).
    m_centre.m_presence = presence;
    m_centre.Tell("presence " + std::to_string(presence));
  }

  // Makes a random 16-byte guid and a 12-byte key. The login script's call-start bridge is set
  // before the session opens as caller (flag 1). If OfferCall fails, the session is ended and
  // false is returned, which kMsgOffer answers as 0.
  bool Offer() {
    if (m_wrap)
      return false;
    const std::vector<uint8_t> guid = YMPCypher::RandomKey(kGuidBytes);
    const std::vector<uint8_t> key = YMPCypher::RandomKey(kKeyBytes);
    YMPSignal description = DescribeBridge(guid, key, m_centre.m_bridge.GetAddress());
    LoginScript script = m_centre.m_login.GetScript();
    script.callStartBridge = description;
    m_centre.m_login.SetScript(script);
    OpenSession(1, guid, key, description);
    m_taking = false;
    ++m_centre.m_offered;
    PTRACE(3, kModule, "INFO\tCallCentre offers a call from " << m_options.callerNumber);
    m_centre.Tell("offered " + m_options.callerNumber);
    if (!m_centre.m_login.OfferCall(BaseUserInfo(kCallerId, m_options.callerName, m_options.callerNumber), guid, key,
                                    "127.0.0.1")) {
      EndCall();
      return false;
    }
    return true;
  }

  // The agent dialled: refused while busy, else answered after "#".
  void TakeCall(Sig::Interact& interact) {
    const std::vector<uint8_t> guid = interact.GetGUID();
    if (m_wrap) {
      // While a call is open, the agent's call is refused with a busy stop.
      SendToAgent(e_interactType_stop, guid, [](YMPSignal& body) { Sig::Wrap(&body).SetResult(e_r_busy); });
      return;
    }
    YMPSignal body;
    interact.GetBody(body);
    const std::vector<uint8_t> key = Sig::Wrap(&body).GetKey();
    YMPSignal description = DescribeBridge(guid, key, m_centre.m_bridge.GetAddress());
    OpenSession(0, guid, key, description);
    m_taking = true;
    ++m_centre.m_taken;
    PTRACE(3, kModule, "INFO\tCallCentre takes the agent's call");
    m_centre.Tell("taken");
    // The start carries the bridge description, so the agent's desktop joins the same bridge and
    // guid. The lambda's reference to description is safe because SendToAgent calls it before
    // returning.
    SendToAgent(e_interactType_start, guid,
                [&description](YMPSignal& start) { start.SetSignal(e_sig_bridge, description); });
  }

  template <class FillBody>
  void SendToAgent(unsigned type, const std::vector<uint8_t>& guid, FillBody fill) {
    YMPSignal signal(e_sig_interact);
    Sig::Interact wrapped(&signal);
    wrapped.SetType(type);
    wrapped.SetGUID(guid);
    YMPSignal body(e_sig_interact);
    fill(body);
    wrapped.SetBody(body);
    m_centre.m_login.Send(signal);
  }

  // Bumping m_call makes posted hang-ups for earlier calls stale. The hear timer runs only when
  // there is an onEvent to tell.
  void OpenSession(int callerFlag, const std::vector<uint8_t>& guid, const std::vector<uint8_t>& key,
                   YMPSignal& description) {
    {
      std::lock_guard<std::mutex> lock(m_centre.m_mutex);
      m_centre.m_digits.clear();
    }
    m_guid = guid;
    ++m_call;
    m_wrap = std::make_unique<YPPSessionWrap>(callerFlag, this, m_centre.m_reflector.GetAddress());
    m_wrap->SetBridgeKey(key);
    m_wrap->GetEvent().Bind(YPPSession::PumpGroup());
    m_centre.m_inCall = true;
    msgwin::SetTimer(m_window, kTrimTimer, kTrimMs);
    if (m_options.onEvent)
      msgwin::SetTimer(m_window, kHearTimer, kHearMs);
    if (!m_wrap->ConnectBridge(Sig::Bridge(&description)))
      PTRACE(1, kModule, "WARN\tCallCentre far party could not reach the bridge");
  }

  // Resetting the wrapper first lets its last events arrive while m_wrap is already null. The
  // recording is cleared so the next call starts from silence. While presence is normal and
  // offering is on, the offer timer is armed again.
  void EndCall() {
    if (!m_wrap)
      return;
    // The wrapper's last events (channels closed, release) arrive inside.
    m_wrap.reset();
    m_voice.Stop();
    msgwin::KillTimer(m_window, kTrimTimer);
    msgwin::KillTimer(m_window, kHearTimer);
    m_options.backend->ClearRecorded(m_options.farSpeaker);
    m_guid.clear();
    m_centre.m_inCall = false;
    ++m_centre.m_ended;
    m_centre.Tell("ended");
    if (m_centre.m_presence.load() == e_subState_normal && m_options.offerCalls)
      msgwin::SetTimer(m_window, kOfferTimer, m_options.offerDelayMs);
  }

  CallCentre& m_centre;
  const CallCentreOptions& m_options;
  std::thread m_thread;
  msgwin::WindowHandle m_window = 0;
  msgwin::PlainLoop* m_loop = nullptr;
  // The far party's thread alone.
  VoiceThread m_voice;
  std::unique_ptr<YPPSessionWrap> m_wrap;
  std::vector<uint8_t> m_guid;
  // Counts the calls (changed on the far party's thread only).
  std::atomic<std::uintptr_t> m_call{0};
  // True for calls the agent dialled; only those are answered on '#'.
  bool m_taking = false;
};

CallCentre::CallCentre(CallCentreOptions options) : m_options(std::move(options)) {}

CallCentre::~CallCentre() { Stop(); }

// A second Start returns true at once. Without a given backend, a paced virtual one is created and
// installed for the process.
bool CallCentre::Start() {
  if (m_started)
    return true;
  m_started = true;
  if (!m_options.backend) {
    m_options.backend = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Paced);
    wave::SetBackend(m_options.backend);
  }
  m_options.backend->AddDevice(wave::Direction::Capture, m_options.farMic);
  m_options.backend->AddDevice(wave::Direction::Playback, m_options.farSpeaker);
  const auto notes = Melody();
  const double amplitude = m_options.melodyAmplitude;
  m_options.backend->SetGenerator(m_options.farMic, [notes, amplitude](uint64_t frame, uint32_t rate) {
    // The note index is the elapsed ms divided by kNoteMs, modulo the eight notes; frame 96000 at
    // 48000 Hz is 2000 ms into the melody.
    const uint64_t note = frame * 1000 / rate / kNoteMs % notes.size();
    return amplitude * std::sin(2 * std::numbers::pi * notes[note] * double(frame) / rate);
  });
  // Whatever the far speaker plays returns to the far mic after echoDelayMs at gain 1, so the far
  // party repeats what it hears.
  m_options.backend->SetLoopback(m_options.farSpeaker, m_options.farMic, m_options.echoDelayMs, kEchoGain);

  // The far party starts first, so its window handle exists for the login listener below.
  m_far = std::make_unique<FarParty>(*this);
  if (!m_far->Start())
    return false;

  AuthAccount account;
  account.account = m_options.account;
  account.agentNumber = m_options.agentNumber;
  account.password = m_options.password;
  account.ympExt = m_options.agentNumber;
  account.ympPassword = m_options.ympPassword;
  account.switchCode = m_options.switchCode;
  m_auth.AddAccount(account);
  if (!m_auth.Start())
    return false;
  AuthScript auth = m_auth.GetScript();
  const std::string site = "http://" + m_auth.GetAddressText();
  auth.homePage = site + "/crm/home";
  auth.customerInfo = site + "/crm/customer";
  auth.callLog = site + "/crm/calls";
  auth.setPassword = site + "/crm/password";
  auth.bindPhone = site + "/crm/bind";
  auth.calling = site + "/crm/calling";
  auth.groups = {{"11", "一组", {{"21", m_options.agentNumber}, {"22", "8002"}}}, {"12", "二组", {{"23", "8003"}}}};
  auth.pages = CustomerPages();
  m_auth.SetScript(auth);
  m_auth.SetRequestListener([this](const std::string& target) { Tell("request " + target); });

  LoginScript login;
  login.password = m_options.ympPassword;
  login.user = BaseUserInfo(1001, "演示坐席", m_options.agentNumber);
  m_login.SetScript(login);
  // Only the window's handle: a late call after Stop posts to nobody.
  const msgwin::WindowHandle window = m_far->GetWindow();
  // Each signal is copied and posted with the copy as the message payload; kMsgSignal reads it on
  // the far party's thread.
  m_login.SetListener([window](const YMPSignal& signal) {
    auto copy = std::make_unique<YMPSignal>(signal);
    const auto lparam = reinterpret_cast<msgwin::LParam>(copy.get());
    msgwin::Post(window, kMsgSignal, 0, lparam, msgwin::Payload(std::move(copy)));
  });
  // If login fails, the bridge and reflector are not started. m_started stays true, so Stop still
  // cleans up.
  return m_login.Start() && m_bridge.Start() && m_reflector.Start();
}

void CallCentre::Stop() {
  if (!m_started)
    return;
  m_started = false;
  // The listeners are cleared before the far party stops, so no new messages are posted while it
  // winds down.
  m_login.SetListener({});
  m_auth.SetRequestListener({});
  if (m_far)
    m_far->Stop();
  m_far.reset();
  m_bridge.Stop();
  m_reflector.Stop();
}

std::string CallCentre::GetRedirectServer() const { return m_auth.GetAddressText(); }

std::string CallCentre::GetLoginServer() const { return m_login.GetAddressText(); }

bool CallCentre::WriteOverrides(rt::Settings& settings) const {
  return settings.Set(qel::env::kRedirectServerSetting, GetRedirectServer()) &&
         settings.Set(qel::env::kLoginServersSetting, GetLoginServer());
}

void CallCentre::Tell(const std::string& event) const {
  if (m_options.onEvent)
    m_options.onEvent(event);
}

std::string CallCentre::GetDigits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_digits;
}

// Send waits for the far party's thread to run Offer, so this is true only when a call was
// actually offered.
bool CallCentre::OfferNow() { return m_far && msgwin::Send(m_far->GetWindow(), kMsgOffer, 0, 0) == 1; }

void CallCentre::HangUpNow() {
  // Carries the current call number; if that call has ended by the time the message is served, the
  // hang-up is ignored.
  if (m_far)
    msgwin::Post(m_far->GetWindow(), kMsgHangUp, msgwin::WParam(m_far->GetCall()), 0);
}

} // namespace peer
