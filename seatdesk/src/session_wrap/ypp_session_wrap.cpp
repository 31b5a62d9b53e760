// The voice session wrapper: session events copied and posted to the
// dispatcher window, re-delivered to the phone on the GUI thread.
#include "session_wrap/ypp_session_wrap.h"

#include <utility>

#include "protocol/ymp_enums.h"
#include "runtime/trace.h"

namespace {

constexpr const char* kModule = "ypp_session_wrap";

template <class T> std::intptr_t AsParam(T* object) { return reinterpret_cast<std::intptr_t>(object); }
template <class T> T& FromParam(std::intptr_t param) { return *reinterpret_cast<T*>(param); }

} // namespace

// ---- YPPSWEventDispatcher: the posting side (any thread) ----------------------

YPPSessionWrap::YPPSWEventDispatcher::YPPSWEventDispatcher(YPPSessionWrap* wrap, YPPSWEventSink* sink)
    : m_wrap(wrap), m_sink(sink) {}

void YPPSessionWrap::YPPSWEventDispatcher::OnCallIncoming(YPPSession*) { Post(WM_CALL_INCOMING, 0, 0, 0); }

void YPPSessionWrap::YPPSWEventDispatcher::OnCallAlerting(YPPSession*) { Post(WM_CALL_ALERTING, 0, 0, 0); }

void YPPSessionWrap::YPPSWEventDispatcher::OnCallConnected(YPPSession*) { Post(WM_CALL_CONNECTED, 0, 0, 0); }

void YPPSessionWrap::YPPSWEventDispatcher::OnCallReleased(YPPSession*, int reason, int actor) {
  Post(WM_CALL_RELEASED, reason, actor, 0);
}

void YPPSessionWrap::YPPSWEventDispatcher::OnChannelOpened(YPPSession*, const YPPCodecAudioInfo& info) {
  auto copy = std::make_unique<YPPCodecAudioInfo>(info);
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(WM_CHANNEL_OPENED, 0, lparam, msgwin::Payload(std::move(copy)));
}

void YPPSessionWrap::YPPSWEventDispatcher::OnChannelClosed(YPPSession*, const YPPCodecAudioInfo& info) {
  auto copy = std::make_unique<YPPCodecAudioInfo>(info);
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(WM_CHANNEL_CLOSED, 0, lparam, msgwin::Payload(std::move(copy)));
}

void YPPSessionWrap::YPPSWEventDispatcher::OnDurationLimit(YPPSession*, int time) {
  Post(WM_DURATION_LIMIT, time, 0, 0);
}

void YPPSessionWrap::YPPSWEventDispatcher::OnDTMF(YPPSession*, const std::string& keys, int flag) {
  auto copy = std::make_unique<std::string>(keys);
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(WM_DTMF, flag, lparam, msgwin::Payload(std::move(copy)));
}

void YPPSessionWrap::YPPSWEventDispatcher::OnForward(YPPSession*, const BaseUserInfo& forwardTo) {
  auto copy = std::make_unique<BaseUserInfo>(forwardTo);
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(WM_FORWARD, 0, lparam, msgwin::Payload(std::move(copy)));
}

// The pump's own list: it waits for the GUI thread to fill it.
void YPPSessionWrap::YPPSWEventDispatcher::GetCapabilities(YPPSession*, std::vector<unsigned>& capabilities) {
  Post(WM_GET_CAPABILITIES, 0, AsParam(&capabilities), 1);
}

void YPPSessionWrap::YPPSWEventDispatcher::OnTick(YPPSession*) {}

// ---- YPPSWEventDispatcher: the delivering side (GUI thread) -------------------

int YPPSessionWrap::YPPSWEventDispatcher::OnMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam) {
  PTRACE(3, kModule, "INFO\t" << GetClass() << " handled msg " << message);
  if (message < WM_CALL_INCOMING || message > WM_GET_CAPABILITIES)
    return 0;
  // The copies belong to the message and are freed once this returns.
  if (!m_sink)
    return 1;
  switch (message) {
  case WM_CALL_INCOMING:
    m_sink->OnCallIncoming(m_wrap);
    break;
  case WM_CALL_ALERTING:
    m_sink->OnCallAlerting(m_wrap);
    break;
  case WM_CALL_CONNECTED:
    m_sink->OnCallConnected(m_wrap);
    break;
  case WM_CALL_RELEASED:
    m_sink->OnCallReleased(m_wrap, int(wparam), int(lparam));
    break;
  case WM_CHANNEL_OPENED:
    m_sink->OnChannelOpened(m_wrap, FromParam<YPPCodecAudioInfo>(lparam));
    break;
  case WM_CHANNEL_CLOSED:
    m_sink->OnChannelClosed(m_wrap, FromParam<YPPCodecAudioInfo>(lparam));
    break;
  case WM_DURATION_LIMIT:
    m_sink->OnDurationLimit(m_wrap, int(wparam));
    break;
  case WM_DTMF:
    m_sink->OnDTMF(m_wrap, FromParam<std::string>(lparam), int(wparam));
    break;
  case WM_FORWARD:
    m_sink->OnForward(m_wrap, FromParam<BaseUserInfo>(lparam));
    break;
  case WM_GET_CAPABILITIES:
    m_sink->GetCapabilities(m_wrap, FromParam<std::vector<unsigned>>(lparam));
    break;
  }
  return 1;
}

// ---- YPPSessionWrap -----------------------------------------------------------

YPPSessionWrap::YPPSessionWrap(int callerFlag, YPPSWEventSink* sink, const IPPort& reflector)
    : YPPSessionWrap(callerFlag, reflector, std::make_unique<YPPSWEventDispatcher>(this, sink)) {}

// The dispatcher exists before the session part is handed it as its owner.
YPPSessionWrap::YPPSessionWrap(int callerFlag, const IPPort& reflector,
                               std::unique_ptr<YPPSWEventDispatcher> dispatcher)
    : YPPSession(callerFlag, dispatcher.get(), reflector), m_dispatcher(std::move(dispatcher)) {}

YPPSessionWrap::~YPPSessionWrap() {
  // At once, on this thread; waiting for the bridge lock answers the
  // capability query the pump may be making under it.
  Release(e_r_interrupted, e_actor_self, 0);
  // The channels' closings and the release, and everything before them,
  // reach the application.
  m_dispatcher->Sync();
  // Channels the peer closed were never reported, so their driver may run.
  StopDriver();
  // Waits for a sink call running on the pump. None can be waiting for this
  // thread now: the only query comes at bridge ready, and the call is over.
  GetEvent().Unbind();
  // Anything posted since the barrier goes with the window, copies freed.
  m_dispatcher.reset();
}
