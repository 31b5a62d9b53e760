// YPPSession: the call signals over the bridge, the call state with its
// time-outs, DTMF, and the single release.
#include "session/ypp_session.h"

#include <algorithm>
#include <cctype>

#include "channel/ypp_codec.h"
#include "msgwin/gui_safe_wait.h"
#include "network/socket_event_pump_group.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_enums.h"
#include "runtime/trace.h"

namespace {
// Tag that every trace line from this file carries.
constexpr const char* kModule = "ypp_session";
// Eight hex digits are at most 0xFFFFFFFF, so with the all-hex check below std::stoul never throws
// and the value fits 32 bits.
constexpr unsigned kMaxCapabilityDigits = 8;

// The keys a tone generator can play; it takes the letters in either case.
bool IsToneKey(char key) {
  return (key >= '0' && key <= '9') || key == '*' || key == '#' || (key >= 'A' && key <= 'D') ||
         (key >= 'a' && key <= 'd');
}

// The peer's capability text: hex ids joined by ";". A piece that is not a
// plain hex number is skipped rather than read as codec 0.
std::vector<unsigned> ParseCapabilities(const YMPSignal& signal) {
  // Returns an empty list when the signal has no capabilities element. Duplicates are kept here;
  // CapabilityList::Add drops them. Example: "1A;;x2;3;" gives pieces "1A", "", "x2", "3", "", and
  // the result {0x1A, 3}.
  std::vector<unsigned> ids;
  std::string text;
  if (!signal.GetRaw(e_ele_capabilities, text))
    return ids;
  size_t start = 0;
  // The condition is <=, not <, so text ending in ";" still visits the empty last piece, and empty
  // text makes one empty pass.
  while (start <= text.size()) {
    // std::min turns npos from a missing ";" into the text's end, so the last piece runs to the
    // end.
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string piece = text.substr(start, end - start);
    // After the last piece, start becomes size()+1, which ends the loop.
    start = end + 1;
    if (piece.empty() || piece.size() > kMaxCapabilityDigits ||
        !std::all_of(piece.begin(), piece.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      continue;
    ids.push_back(unsigned(std::stoul(piece, nullptr, 16)));
  }
  return ids;
}
} // namespace

// ---- CapabilityList ---------------------------------------------------------------

bool YPPSession::CapabilityList::Add(unsigned id) {
  // m_set answers membership and m_list keeps first-seen order. Example: Add(8), Add(3), Add(8)
  // leaves the list {8, 3}, and the third call returns false.
  if (!m_set.insert(id).second)
    return false;
  m_list.push_back(id);
  return true;
}

// ---- YPPStateMonitor --------------------------------------------------------------

YPPSession::YPPStateMonitor::YPPStateMonitor(const BridgeChannel& bridge)
    : StateMonitor(e_yppIdle), m_bridge(bridge), m_setupTimer(kSetupTimeoutMs), m_alertTimer(kAlertTimeoutMs),
      m_connectTimer(kConnectTimeoutMs), m_reportTimer(kReportIntervalMs) {}

bool YPPSession::YPPStateMonitor::FilterSignal(const YMPSignal& signal) const {
  // True for every signal until the bridge is ready; after that, Passes decides for the monitor's
  // current state.
  return m_bridge.GetBridgeState() != e_bridgeReady || Passes(GetState(), signal.GetType());
}

bool YPPSession::YPPStateMonitor::Passes(E_YPPState state, int type) {
  // Every type numbered from e_sig_yrtpReport to e_sig_callIndicator inclusive is accepted in
  // every state; this depends on the enum's order. The switch governs only the call and channel
  // signals.
  if (type >= e_sig_yrtpReport && type <= e_sig_callIndicator)
    return true;
  const bool channel = type == e_sig_openChannel || type == e_sig_closeChannel;
  switch (state) {
  case e_yppIdle:
    // Idle accepts only setup and release. For example, an alert in idle gets false.
    return type == e_sig_callSetup || type == e_sig_release;
  case e_yppCalling:
    return type == e_sig_callAlert || type == e_sig_callConnect || type == e_sig_release || channel;
  case e_yppIncoming:
  case e_yppConnected:
    return type == e_sig_release || channel;
  case e_yppAlerting:
    return type == e_sig_callConnect || type == e_sig_release || channel;
  }
  // Reached only for a state value the switch does not name.
  return false;
}

// ---- YPPSession -------------------------------------------------------------------

const SocketEventPumpGroup& YPPSession::PumpGroup() {
  // Function-local static: built on the first call and shared by every session.
  static const SocketEventPumpGroup group("ypp", SocketEventPumpGroup::kMaxSockCount);
  return group;
}

YPPSession::YPPSession(int callerFlag, YPPSEventSink* sink, const IPPort& reflector)
    : BridgeChannel(callerFlag, this), m_monitor(*this), m_channel(this), m_media(this), m_sink(sink) {
  m_media.SetReflectorAddress(reflector);
  GetEvent().Add(e_read | e_timer);
}

YPPSession::~YPPSession() {
  // A lookup answering from here on would meet the session half gone.
  CloseLookups();
  // The voice thread is stopped before the media socket closes and the call is released.
  StopDriver();
  m_media.Close();
  // Release takes the bridge lock through ServingLock, so the destructor answers a pending
  // capability query instead of deadlocking.
  Release(e_r_interrupted, e_actor_self, 0);
  // No pump call may reach the members once they start to go.
  GetEvent().Unbind();
}

void YPPSession::AttachDriver(MediaDriver* driver) {
  std::lock_guard<std::mutex> lock(m_driverMutex);
  // The session only stores the pointer. It never deletes the driver.
  m_driver = driver;
}

void YPPSession::DetachDriver(MediaDriver* driver) {
  std::lock_guard<std::mutex> lock(m_driverMutex);
  // Clears only a matching pointer, so a late detach from an old driver leaves a newer one
  // attached.
  if (m_driver == driver)
    m_driver = nullptr;
}

void YPPSession::StopDriver() {
  MediaDriver* driver = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_driverMutex);
    // Only the pointer is copied under the lock; Stop runs after the lock is released.
    driver = m_driver;
  }
  if (!driver)
    return;
  PTRACE(1, kModule, "WARN\t" << GetClass() << " voice thread still running, stopped first");
  // Outside the lock: the driver detaches itself while it stops.
  driver->Stop();
  // Covers a driver whose Stop did not detach it; if it already detached, this does nothing.
  DetachDriver(driver);
}

int YPPSession::ConnectBridge(const Sig::Bridge& description) {
  // ServingLock here for the same reason Release uses it.
  msgwin::ServingLock<std::recursive_mutex> lock(GetBridgeLock());
  return BridgeChannel::ConnectBridge(description);
}

int YPPSession::Release(int reason, int actor, int deferred) {
  // The pump may hold the bridge lock while it asks the GUI thread for the
  // capabilities: waiting here answers that instead of blocking.
  msgwin::ServingLock<std::recursive_mutex> lock(GetBridgeLock());
  return BridgeChannel::Release(reason, actor, deferred);
}

int YPPSession::GetBridgeType() const { return e_interactType_phone; }

void YPPSession::DeleteLater() {
  // The media socket closes before the base class schedules deletion.
  m_media.Close();
  BridgeChannel::DeleteLater();
}

int YPPSession::Answer() {
  msgwin::ServingLock<std::recursive_mutex> lock(GetBridgeLock());
  // Only the called side may answer, and only while alerting; any other case returns 0 and sends
  // nothing.
  if (GetCallerFlag() || GetState() != e_yppAlerting)
    return 0;
  SendMediaAddresses();
  YMPSignal connect(e_sig_callConnect);
  Sig::CallSignal(&connect).SetAcceptInbandDTMF(true);
  SendSignal(connect);
  // The state is not changed here: OnTick moves alerting to connected, and calls OnCallConnected,
  // once it sees this flag.
  m_answered = 1;
  GetEvent().Trigger();
  return 1;
}

int YPPSession::SendDTMF(const std::string& keys) {
  // The caller may send in any state once the bridge is ready; the called side only when
  // connected.
  if (keys.empty() || GetBridgeState() != e_bridgeReady)
    return 0;
  if (!GetCallerFlag() && GetState() != e_yppConnected)
    return 0;
  // If the peer's call signals set the in-band DTMF flag, the keys go as a DTMF signal. Otherwise
  // they are queued as tones.
  if (m_remote.GetAcceptInbandDTMF()) {
    YMPSignal dtmf(e_sig_dtmf);
    Sig::DTMF(&dtmf).SetDataBlockText(keys);
    return SendSignal(dtmf) ? 1 : 0;
  }
  std::string tones;
  for (const char key : keys) {
    if (IsToneKey(key)) {
      tones += key;
      continue;
    }
    PTRACE(1, kModule, "WARN\t" << GetClass() << " SendDTMF dropped key '" << key << "', no tone for it");
  }
  std::lock_guard<std::mutex> lock(m_dtmfMutex);
  // Example: "12x#" queues "12#" and traces 'x'. The method returns 1 even when every key was
  // dropped.
  m_inbandDTMF += tones;
  return 1;
}

std::string YPPSession::GetInbandDTMF() const {
  std::lock_guard<std::mutex> lock(m_dtmfMutex);
  return m_inbandDTMF;
}

std::string YPPSession::TakeInbandDTMF() {
  std::lock_guard<std::mutex> lock(m_dtmfMutex);
  // Reads and empties under one lock, so keys queued by SendDTMF between a read and a clear are
  // never lost.
  return std::exchange(m_inbandDTMF, std::string());
}

void YPPSession::SendFrame(const YRTPFrame& frame) { SendMediaFrame(frame); }

// ---- bridge events -----------------------------------------------------------------

void YPPSession::OnBridgeReady(BridgeChannel*) {
  // The timers are restarted here, so the setup and alert time-outs count from bridge readiness.
  std::lock_guard<std::recursive_mutex> lock(GetBridgeLock());
  PrepareMedia();
  m_monitor.GetSetupTimer().Restart();
  m_monitor.GetAlertTimer().Restart();
  std::vector<unsigned> ids;
  // With no sink, ids stays empty, so no codec is offered.
  if (m_sink)
    m_sink->GetCapabilities(this, ids);
  SetLocalCapabilities(ids);
  // The called side stops here and waits for the peer's setup; only the caller sends setup and
  // enters calling.
  if (!GetCallerFlag())
    return;
  YMPSignal setup(e_sig_callSetup);
  Sig::CallSignal call(&setup);
  call.SetVersion(kCallVersion);
  call.SetType(kCallType);
  call.SetCapabilities(m_localCapabilities.GetList());
  call.SetAcceptInbandDTMF(true);
  call.SetYrtpViaTCP(m_yrtpViaTCP.load() != 0);
  SendSignal(setup);
  m_monitor.SetState(e_yppCalling);
}

void YPPSession::SetLocalCapabilities(const std::vector<unsigned>& ids) {
  // The first non-empty set wins. If every id was unusable the list stays empty, and a later call
  // can still fill it.
  if (!m_localCapabilities.IsEmpty()) {
    PTRACE(1, kModule, "WARN\t" << GetClass() << " local capabilityArray already be set");
    return;
  }
  for (const unsigned id : ids)
    if (YPPCodec::IsUsable(id))
      m_localCapabilities.Add(id);
}

void YPPSession::CloseChannelsAndReport() {
  YPPChannel::Transmitter& transmitter = m_channel.GetTransmitter();
  if (transmitter.IsOpen()) {
    // Info is read before Close so the sink gets the codec details. Only a side that was open is
    // reported.
    const YPPCodecAudioInfo info = transmitter.GetInfo();
    transmitter.Close();
    if (m_sink)
      m_sink->OnChannelClosed(this, info);
  }
  YPPChannel::Receiver& receiver = m_channel.GetReceiver();
  if (receiver.IsOpen()) {
    const YPPCodecAudioInfo info = receiver.GetInfo();
    receiver.Close();
    if (m_sink)
      m_sink->OnChannelClosed(this, info);
  }
}

void YPPSession::OnBridgeReleased(BridgeChannel*, int reason, int actor) {
  std::lock_guard<std::recursive_mutex> lock(GetBridgeLock());
  // Order: media stops and pending tones are dropped, channels close with their reports, the state
  // goes idle, and the sink hears of the release last, seeing the session already idle.
  m_media.Close();
  {
    std::lock_guard<std::mutex> dtmf(m_dtmfMutex);
    m_inbandDTMF.clear();
  }
  CloseChannelsAndReport();
  m_monitor.SetState(e_yppIdle);
  if (m_sink)
    m_sink->OnCallReleased(this, reason, actor);
}

// ---- signals ------------------------------------------------------------------------

bool YPPSession::FilterSignal(YMPHandlerBase*, const YMPSignal& signal) { return m_monitor.FilterSignal(signal); }

void YPPSession::OnSignal(YMPHandlerBase* connection, YMPSignal* signal, bool& keep) {
  std::lock_guard<std::recursive_mutex> lock(GetBridgeLock());
  const int type = signal->GetType();
  // Depends on the enum order: everything outside callSetup to callIndicator goes to the base
  // class.
  if (type < e_sig_callSetup || type > e_sig_callIndicator) {
    BridgeChannel::OnSignal(connection, signal, keep);
    return;
  }
  // Blocks read in the same pass as the release may still come: a call
  // that is over opens no channel and tells its owner nothing more.
  if (IsReleased())
    return;
  // Only some handlers can fail. A failure is traced, and the call is not released.
  bool handled = true;
  switch (type) {
  case e_sig_callSetup:
    handled = OnCallSetup(*signal);
    break;
  case e_sig_callAlert:
    handled = OnCallAlert(*signal);
    break;
  case e_sig_callConnect:
    handled = OnCallConnect(*signal);
    break;
  case e_sig_openChannel:
    handled = OnOpenChannelSignal(*signal);
    break;
  case e_sig_closeChannel:
    handled = OnCloseChannelSignal(*signal);
    break;
  case e_sig_yrtpReport:
    // Reports from the peer are accepted but not acted on.
    break;
  case e_sig_durationLimit:
    if (m_sink)
      m_sink->OnDurationLimit(this, int(Sig::DurationLimit(signal).GetTime()));
    break;
  case e_sig_dtmf:
    if (m_sink)
      m_sink->OnDTMF(this, Sig::DTMF(signal).GetDataBlockText(), 1);
    break;
  case e_sig_forward:
    handled = OnForwardSignal(*signal);
    break;
  case e_sig_yrtpTransport:
    handled = OnTransportSignal(*signal);
    break;
  case e_sig_callIndicator:
    StoreRemoteCallInfo(*signal);
    break;
  }
  if (!handled)
    PTRACE(1, kModule, "WARN\t" << GetClass() << " failed to signal type=" << TagName(signal->GetType())
                                << ", peer=" << GetPeerAddress());
}

void YPPSession::StoreRemoteCallInfo(const YMPSignal& signal) {
  // Each incoming call signal is answered with this side's media addresses.
  SendMediaAddresses();
  // The wrapper takes a non-const pointer; only its getters are used here.
  Sig::CallSignal call(const_cast<YMPSignal*>(&signal));
  auto keepFirst = [](std::atomic<int>& field, int value) {
    // Only the first nonzero value sticks. Example: setup carrying version 3, then connect
    // carrying 4, keeps 3.
    if (field.load() == 0 && value != 0)
      field = value;
  };
  keepFirst(m_remote.m_acceptInbandDTMF, call.GetAcceptInbandDTMF() ? 1 : 0);
  keepFirst(m_remote.m_version, int(call.GetVersion()));
  int type = 0;
  signal.GetInt(e_ele_type, type);
  keepFirst(m_remote.m_type, type);
  if (signal.HasElement(e_ele_capabilities)) {
    // Only the first signal carrying the element fills the list; later lists are traced and
    // ignored.
    if (!m_remote.m_capabilities.IsEmpty()) {
      PTRACE(1, kModule, "WARN\t" << GetClass() << " remote capabilityArray already be set");
    } else {
      for (const unsigned id : ParseCapabilities(signal))
        m_remote.m_capabilities.Add(id);
    }
  }
  keepFirst(m_remote.m_yrtpViaTCP, call.GetYrtpViaTCP() ? 1 : 0);
  keepFirst(m_remote.m_supportRAC, call.GetSupportRAC() ? 1 : 0);
}

void YPPSession::SendCallSignal(int type) {
  // Unlike the setup built in OnBridgeReady, this sets no call type.
  YMPSignal signal(type);
  Sig::CallSignal call(&signal);
  call.SetCapabilities(m_localCapabilities.GetList());
  call.SetVersion(kCallVersion);
  call.SetAcceptInbandDTMF(true);
  call.SetYrtpViaTCP(m_yrtpViaTCP.load() != 0);
  SendSignal(signal);
}

void YPPSession::StartMediaTimer() {
  // A timer is added to the media socket only for direct UDP media with an open socket.
  if (!IsMediaViaBridge() && m_media.IsOpen())
    m_media.GetSocket().GetEvent().Add(e_timer);
}

bool YPPSession::OnCallSetup(YMPSignal& signal) {
  // Setup is accepted only by the called side while idle; otherwise the caller traces a failure.
  if (GetCallerFlag() || GetState() != e_yppIdle)
    return false;
  m_monitor.SetState(e_yppIncoming);
  // The remote capabilities must be stored before OpenReceiveOnCommonCodec, which picks the first
  // local codec the peer also lists.
  StoreRemoteCallInfo(signal);
  SendCallSignal(e_sig_callAlert);
  m_monitor.SetState(e_yppAlerting);
  OpenReceiveOnCommonCodec();
  if (m_sink)
    m_sink->OnCallIncoming(this);
  StartMediaTimer();
  return true;
}

bool YPPSession::OnCallAlert(YMPSignal& signal) {
  if (!GetCallerFlag() || GetState() != e_yppCalling)
    return false;
  // Restarting here makes the connect time-out count from the alert, not from bridge readiness.
  m_monitor.GetConnectTimer().Restart();
  StoreRemoteCallInfo(signal);
  m_monitor.SetState(e_yppAlerting);
  if (m_sink)
    m_sink->OnCallAlerting(this);
  StartMediaTimer();
  return true;
}

bool YPPSession::OnCallConnect(YMPSignal& signal) {
  // Unlike setup and alert, connect is not checked against the current state here.
  if (!GetCallerFlag())
    return false;
  StoreRemoteCallInfo(signal);
  m_monitor.SetState(e_yppConnected);
  if (m_sink)
    m_sink->OnCallConnected(this);
  return true;
}

bool YPPSession::OnForwardSignal(YMPSignal& signal) {
  BaseUserInfo forwardTo;
  // Fails only when the signal carries no forward-to user.
  if (!Sig::Forward(&signal).GetForwardTo(forwardTo))
    return false;
  if (m_sink)
    m_sink->OnForward(this, forwardTo);
  return true;
}

// Blocks over the bridge connection count as in-band.
void YPPSession::OnBinary(YMPHandlerBase*, const uint8_t* data, size_t length) { ReceiveFrame(data, length, true); }

void YPPSession::OnPublicAddress(const IPPort&, const IPPort&) {
  // A new public address is told to the peer only while the bridge is ready.
  if (GetBridgeState() == e_bridgeReady)
    SendMediaAddresses();
}

// Frames from the UDP media socket count as out-of-band.
void YPPSession::OnMediaData(const uint8_t* data, size_t length) { ReceiveFrame(data, length, false); }

// ---- tick ---------------------------------------------------------------------------

void YPPSession::OnTick(YMPHandlerBase* connection) {
  std::lock_guard<std::recursive_mutex> lock(GetBridgeLock());
  // The sink is ticked on every call, even before the bridge is ready.
  if (m_sink)
    m_sink->OnTick(this);
  BridgeChannel::OnTick(connection);
  if (GetBridgeState() != e_bridgeReady)
    return;
  const E_YPPState state = GetState();
  // A called side still idle only waits for setup, and sends no reports until one arrives.
  if (state == e_yppIdle && !GetCallerFlag()) {
    if (m_monitor.GetSetupTimer().IsExpired()) {
      PTRACE(0, kModule, "ERR\t" << GetClass() << " setup timeout");
      ReleaseNow(e_r_timeout, e_actor_self);
    }
    return;
  }
  // Restarting on expiry gives one report per interval.
  if (m_monitor.GetReportTimer().IsExpired()) {
    m_monitor.GetReportTimer().Restart();
    SendStatisticsReport();
  }
  if (GetCallerFlag()) {
    // The caller's alert time-out ends with e_r_timeout, and a connect time-out while alerting
    // ends with e_r_noAnswer.
    if (state == e_yppCalling && m_monitor.GetAlertTimer().IsExpired()) {
      PTRACE(0, kModule, "ERR\t" << GetClass() << " alert timeout");
      ReleaseNow(e_r_timeout, e_actor_self);
    } else if (state == e_yppAlerting && m_monitor.GetConnectTimer().IsExpired()) {
      PTRACE(0, kModule, "ERR\t" << GetClass() << " connect timeout");
      ReleaseNow(e_r_noAnswer, e_actor_self);
    }
    return;
  }
  // Completes Answer on the called side.
  if (state == e_yppAlerting && m_answered.load()) {
    m_monitor.SetState(e_yppConnected);
    if (m_sink)
      m_sink->OnCallConnected(this);
  }
}
