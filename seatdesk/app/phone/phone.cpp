// phone::impl::Phone: one call, driven by the call bar, by the server's
// answers on the response queue and by its voice session's events, all on
// the GUI thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "cmd/base_user_info.h"
#include "cmd/call.h"
#include "cmd/call_body.h"
#include "cmd/call_start.h"
#include "cmd/call_stop.h"
#include "cmd/interact.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "config/device_name.h"
#include "env/env.h"
#include "network/guid.h"
#include "observer/observer_list.h"
#include "pelta/io/full_duplex_device.h"
#include "phone/phone.h"
#include "phone/phone_control.h"
#include "phone/phone_impl.h"
#include "phone/phone_param.h"
#include "phone/voice_channel.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "session_wrap/ypp_session_wrap.h"
#include "voice/voice_thread.h"

namespace phone {
namespace {

constexpr const char* kModule = "phone";
constexpr int kCallerFlag = 1;
constexpr int kCalleeFlag = 0;
constexpr int kMarkPhone = 1;
// Bridge keys are 8 to 23 random bytes.
constexpr int kMinKeyBytes = 8;
constexpr int kKeyByteSpread = 16;
constexpr int kMicrosPerSecond = 1000000;

// Seconds plus the microsecond part, as it always was, but never a value
// handed out before: two phones made within one second could collide.
int64_t NewCallId() {
  // Shared by every phone in the process; the compare-exchange loop retries with the freshly
  // loaded value until it stores the larger of the new value and the last id plus one, so with a
  // last id of 100 and a new value of 90 the id is 101.
  static std::atomic<int64_t> last{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t value =
      int64_t(rt::WallTime()) + std::chrono::duration_cast<std::chrono::microseconds>(now).count() % kMicrosPerSecond;
  int64_t previous = last.load();
  int64_t id = 0;
  do {
    id = std::max(value, previous + 1);
  } while (!last.compare_exchange_weak(previous, id));
  return id;
}

// When no request queue exists the command is only traced and dropped, so callers such as Dial
// still change state and return 1.
void PostRequest(const std::shared_ptr<cmd::ICmd>& command) {
  auto queue = qel::env::g_requestQueue;
  if (!queue) {
    PTRACE(1, kModule, "WARN\tPhone no request queue, command dropped");
    return;
  }
  queue->Post(command);
}

// Every received command is also an ICmd.
YMPSignal SignalOf(const cmd::IInteract& interact) {
  YMPSignal signal;
  // A reference dynamic_cast throws std::bad_cast rather than returning null when the object is
  // not an ICmd.
  dynamic_cast<const cmd::ICmd&>(interact).GetSignal(signal);
  return signal;
}

} // namespace

namespace impl {

// One call per object. Dial or an offer from the response queue creates the voice session, whose
// events move m_state, and HangUp releases it. Each change is announced through Notify.
class Phone : public IPhone,
              public IPhoneControl,
              public IPhoneParam,
              public IVoiceChannel,
              public corvane::IObservable,
              public corvane::IObserver,
              public YPPSessionWrap::YPPSWEventSink,
              public std::enable_shared_from_this<Phone> {
public:
  // Each phone starts with a fresh guid and the next process-wide call id.
  Phone() : m_guid(GloballyUniqueID().GetBytes()), m_callId(NewCallId()) {}

  // A phone dropped with its call still up ends it here; the session's last
  // events find a hang-up in progress and change nothing more.
  ~Phone() override {
    m_hangingUp = 1;
    m_session.reset();
  }

  // Read by HasVoiceSession, which the container uses to tell a real call from a waiting offer.
  bool HasSession() const { return m_session != nullptr; }

  // ---- IPhone ----
  int GetState() const override { return m_state; }
  void SetState(int state) override { m_state = state; }
  std::string GetPeerNumber() const override { return m_peer->GetUserNumber(); }
  std::vector<uint8_t> GetGuid() const override { return m_guid; }
  std::string GetCallId() const override { return std::to_string(m_callId); }
  int GetMute(int which) const override { return m_voice.GetMute(which); }
  void SetMute(int which, int value) override { m_voice.SetMute(which, value); }
  int GetEndReason() const override { return m_endReason; }
  unsigned GetLevel(bool capture) const override { return m_voice.GetDevice()->GetSignalLevel(capture); }
  void SetHoldMusicFile(const std::string& path) override { m_voice.SetHoldMusicFile(path); }
  void SetRingbackFile(const std::string& path) override { m_voice.SetRingbackFile(path); }
  void SetInputDevice(const std::string& name) override {
    // true asks for a capture device, false for a playback one, so an unknown name leaves the
    // previous choice.
    if (config::HasDevice(true, name))
      m_inputDevice = name;
  }
  std::string GetInputDevice() const override { return m_inputDevice; }
  void SetOutputDevice(const std::string& name) override {
    if (config::HasDevice(false, name))
      m_outputDevice = name;
  }
  std::string GetOutputDevice() const override { return m_outputDevice; }
  int SendDTMF(const std::string& digits) override { return m_session ? m_session->SendDTMF(digits) : 0; }
  std::string GetDialText() const override { return m_dialText; }

  // ---- IPhoneControl ----
  int Dial(const std::string& number, const std::string& dialText) override {
    // m_callGiven is set for incoming offers too, so a phone that took an offer, even a temporary
    // one, cannot dial.
    if (m_session || m_callGiven)
      return 0;
    m_callGiven = true;
    m_peer->SetUserNumber(number);
    m_dialText = dialText;
    // rand() % 16 is 0 to 15, so the key is 8 to 23 bytes long.
    const YMPCypher::RandomKey key(size_t(kMinKeyBytes + std::rand() % kKeyByteSpread));
    // The session copies m_reflector when made, so SetReflectorAddress must come before Dial.
    CreateVoiceSession(kCallerFlag);
    m_session->SetBridgeKey(key);
    auto call = cmd::ICall::New();
    call->SetTo(cmd::IBaseUserInfo::New(0, "", number));
    call->SetFrom(cmd::IBaseUserInfo::New());
    call->SetKey(key);
    call->SetGuid(m_guid);
    // The empty check keeps number[0] in range: "0571" gives 1, while "", "571" and "+0571" give
    // 0.
    call->SetService(!number.empty() && number[0] == '0' ? 1 : 0);
    PostRequest(std::dynamic_pointer_cast<cmd::ICmd>(call));
    m_state = e_phoneCalling;
    Notify();
    return 1;
  }

  int Answer() override { return m_session ? m_session->Answer() : 0; }

  int HangUp(int reason, int by) override {
    // An observer told below may drop its last reference to this phone.
    const auto self = weak_from_this().lock();
    // Reason and idle state are recorded even when nothing else runs, which is how a nested call
    // from OnCallReleased leaves the release reason behind.
    m_endReason = reason;
    m_state = e_phoneIdle;
    if (!m_session || m_hangingUp)
      return 0;
    // Freezes GetDuration at this moment.
    m_endTime = rt::WallTime();
    m_hangingUp = 1;
    m_localHangUp = by == e_actor_self ? 1 : 0;
    // Without a ready bridge the far party learns of the end only from the server.
    if (m_session->GetBridgeState() != BridgeChannel::e_bridgeReady)
      PostCallStop(reason);
    // A connected call is released as a normal end; one not yet connected carries the given reason
    // to the far side.
    const int releaseReason = m_session->GetState() == YPPSession::e_yppConnected ? int(e_r_ok) : reason;
    m_session->Release(releaseReason, by, 1);
    // Its destructor delivers the channels' closings and the release here;
    // the nested HangUp only records the release reason.
    std::unique_ptr<YPPSessionWrap> session = std::move(m_session);
    // m_session is already null while the wrapper is destroyed, so a HangUp nested in its events
    // stops at the session check.
    session.reset();
    Stop();
    // Observers see the idle state here; the container forgets the phone on it, before the
    // observers are cleared.
    Notify();
    // With the guid cleared, IsOwn rejects any later answer for this call.
    m_guid.clear();
    m_peer->SetUserNumber("");
    m_hangingUp = 0;
    m_observers.Clear();
    return 1;
  }

  void SetReflectorAddress(const IPPort& address) override { m_reflector = address; }
  IPPort GetReflectorAddress() const override { return m_reflector; }

  // ---- IPhoneParam ----
  int IsLocalHangUp() const override { return m_localHangUp; }
  int64_t GetDuration() override {
    // Zero until OnCallConnected has set a connect time.
    if (m_connectTime == 0)
      return 0;
    // After the end, m_endTime stays frozen, so the result no longer grows.
    if (m_state != e_phoneConnected)
      return m_endTime - m_connectTime;
    // While connected, for example connected at 10 and now 13, the result is 3.
    m_endTime = rt::WallTime();
    return m_endTime - m_connectTime;
  }
  int GetFlag() const override { return m_flag; }

  // ---- IVoiceChannel ----
  int Stop() override {
    m_voice.Stop();
    return 1;
  }
  int IsRunning() const override { return m_voice.IsDeviceOpen() ? 1 : 0; }
  unsigned GetProcessingFlags() const override { return m_voice.GetDevice()->GetTuneFlags(); }
  void SetProcessingFlags(unsigned flags) override { m_voice.GetDevice()->SetTuneFlags(flags); }

  // ---- corvane::IObservable ----
  void Attach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Attach(observer); }
  void Detach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Detach(observer); }
  void Notify() override { m_observers.Notify(static_cast<corvane::IObservable*>(this)); }

  // ---- corvane::IObserver: the server's answers ----
  void OnUpdate(corvane::IObservable* source) override {
    auto queue = qel::env::g_responseQueue;
    // Only notifications from the global response queue are read; the phone's other sources are
    // ignored here.
    if (!queue || source != dynamic_cast<corvane::IObservable*>(queue.get()))
      return;
    // Handling a command may hang up and notify, which can release the last outside reference.
    const auto self = weak_from_this().lock();
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    queue->Fetch(commands);
    for (const auto& command : commands)
      if (auto interact = std::dynamic_pointer_cast<cmd::IInteract>(command))
        OnInteract(*interact);
  }

  // ---- YPPSWEventSink ----
  void OnCallIncoming(YPPSessionWrap*) override {}
  void OnCallAlerting(YPPSessionWrap*) override {
    m_state = e_phoneAlerting;
    Notify();
  }
  void OnCallConnected(YPPSessionWrap*) override {
    m_state = e_phoneConnected;
    // Setting both to the same time makes the duration 0 at the moment of connecting.
    m_connectTime = m_endTime = rt::WallTime();
    Notify();
  }
  // The session's reason and actor go through HangUp; if a hang-up is already running, only the
  // reason and idle state are recorded.
  void OnCallReleased(YPPSessionWrap*, int reason, int actor) override { HangUp(reason, actor); }
  void OnDTMF(YPPSessionWrap*, const std::string&, int) override {}
  void OnForward(YPPSessionWrap*, const BaseUserInfo&) override {}
  void OnDurationLimit(YPPSessionWrap*, int) override {}
  // G.723.1 is the only codec the desktop offers.
  void GetCapabilities(YPPSessionWrap*, std::vector<unsigned>& capabilities) override {
    capabilities.push_back(e_chc_g7231);
  }
  // Both channels report opening; the first one starts the audio.
  void OnChannelOpened(YPPSessionWrap*, const YPPCodecAudioInfo& info) override {
    if (!m_voice.IsDeviceOpen())
      m_voice.Start(m_inputDevice, m_outputDevice, info.GetSpeechInfo().format, m_session.get());
  }
  void OnChannelClosed(YPPSessionWrap*, const YPPCodecAudioInfo&) override {
    // The first closing channel stops the audio; the second finds the device closed.
    if (m_voice.IsDeviceOpen())
      Stop();
  }

private:
  void CreateVoiceSession(int callerFlag) {
    // The session reports its events to this phone as its event sink.
    m_session = std::make_unique<YPPSessionWrap>(callerFlag, this, m_reflector);
    m_session->SetMark(kMarkPhone);
    // The session's events are delivered when the shared pump group is served.
    m_session->GetEvent().Bind(YPPSession::PumpGroup());
  }

  void PostCallStop(int reason) {
    auto stop = cmd::ICallStop::New();
    // Addressed to the peer recorded for this call, with the end reason as result and the call's
    // guid.
    stop->SetTo(m_peer);
    stop->SetResult(unsigned(reason));
    stop->SetGuid(m_guid);
    PostRequest(std::dynamic_pointer_cast<cmd::ICmd>(stop));
  }

  // An empty guid, as after a hang-up, matches nothing.
  bool IsOwn(const cmd::IInteract& interact) const { return !m_guid.empty() && interact.GetGuid() == m_guid; }

  void OnInteract(const cmd::IInteract& interact) {
    switch (interact.GetType()) {
    case e_interactType_phone:
      // An attachment makes this the server's acknowledgement of a Call this desktop sent; only a
      // failed one for this phone's guid ends the call.
      if (auto ack = interact.GetAttachment()) {
        if (IsOwn(interact) && ack->GetResult() != e_r_ok)
          HangUp(int(ack->GetResult()), e_actor_peer);
        return;
      }
      // Without an attachment it is a new offer, which OnOffered ignores if this phone already has
      // a call.
      OnOffered(interact);
      return;
    case e_interactType_start:
      if (!IsOwn(interact))
        return;
      // An acknowledged call start, sent by this phone as callee, names the bridge on success.
      if (auto ack = interact.GetAttachment()) {
        if (ack->GetResult() != e_r_ok) {
          HangUp(int(ack->GetResult()), e_actor_peer);
          return;
        }
        YMPSignal bridge;
        if (!ack->GetBridge(bridge)) {
          PTRACE(1, kModule, "WARN\tPhone call start acknowledged without a bridge");
          return;
        }
        ConnectBridge(bridge);
        return;
      }
      {
        // Without an acknowledgement, this is the called party's call start for an outgoing call,
        // with the bridge inside the call body.
        YMPSignal body;
        cmd::ICall::New(SignalOf(interact))->GetBody(body);
        YMPSignal bridge;
        if (!cmd::ICallBody::New(body)->GetBridge(bridge)) {
          PTRACE(1, kModule, "WARN\tPhone call start without a bridge");
          return;
        }
        ConnectBridge(bridge);
      }
      return;
    case e_interactType_stop:
      // Only a stop sent for this phone's call, not an acknowledgement, ends it, with the stop's
      // result as reason.
      if (interact.GetAttachment() || !IsOwn(interact))
        return;
      HangUp(int(cmd::ICallStop::New(SignalOf(interact))->GetResult()), e_actor_peer);
      return;
    default:
      return;
    }
  }

  // A phone takes one call in its life: an offer seen after it was given
  // one (even a temporary offer) belongs to another phone.
  void OnOffered(const cmd::IInteract& interact) {
    if (m_session || m_callGiven)
      return;
    m_callGiven = true;
    m_state = e_phoneIncoming;
    auto call = cmd::ICall::New(SignalOf(interact));
    // A temporary offer ends here without a session, guid or peer, so no call start is sent, and
    // Answer and HangUp return 0.
    if (interact.IsTemporary())
      return;
    m_guid = call->GetGuid();
    m_peer = call->GetFrom();
    CreateVoiceSession(kCalleeFlag);
    // The callee uses the bridge key the caller chose.
    m_session->SetBridgeKey(call->GetKey());
    auto start = cmd::ICallStart::New();
    start->SetTo(call->GetFrom());
    // The call start repeats the address the offer carried.
    start->SetIp(interact.GetIp());
    start->SetGuid(call->GetGuid());
    PostRequest(std::dynamic_pointer_cast<cmd::ICmd>(start));
  }

  void ConnectBridge(YMPSignal& description) {
    // A bridge named after the hang-up has no session to join and is dropped.
    if (!m_session)
      return;
    Sig::Bridge bridge(&description);
    // A failed connection is only traced; the call state is left as it was.
    if (!m_session->ConnectBridge(bridge))
      PTRACE(1, kModule, "WARN\tPhone cannot connect to the bridge " << bridge.GetBridgeListener());
  }

  int m_state = e_phoneIdle;
  std::shared_ptr<cmd::IBaseUserInfo> m_peer = cmd::IBaseUserInfo::New();
  std::string m_dialText;
  std::vector<uint8_t> m_guid;
  int64_t m_callId;
  std::string m_inputDevice;
  std::string m_outputDevice;
  // Stays 1 until a hang-up records who ended the call.
  int m_localHangUp = 1;
  int64_t m_connectTime = 0;
  int64_t m_endTime = 0;
  int m_flag = 1;
  // Before the session: destroyed after it, as the session's last events stop it.
  VoiceThread m_voice;
  // Non-zero while HangUp or the destructor is releasing the session, so re-entrant hang-ups do
  // nothing more.
  int m_hangingUp = 0;
  // Set by the first Dial or offer and never cleared: a phone serves one call in its life.
  bool m_callGiven = false;
  corvane::tools::ObserverList m_observers;
  IPPort m_reflector;
  std::unique_ptr<YPPSessionWrap> m_session;
  int m_endReason = e_r_ok;
};

bool HasVoiceSession(const IPhone& phone) {
  // Any IPhone of another implementation counts as having no session.
  const auto* own = dynamic_cast<const Phone*>(&phone);
  return own && own->HasSession();
}

} // namespace impl

// make_shared is needed because HangUp and OnUpdate rely on weak_from_this to keep the phone
// alive.
std::shared_ptr<IPhone> IPhone::New() { return std::make_shared<impl::Phone>(); }

} // namespace phone
