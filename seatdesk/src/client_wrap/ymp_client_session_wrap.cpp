// The client session wrapper: session events copied and posted to the
// dispatcher window, re-delivered to the application on the GUI thread.
#include "client_wrap/ymp_client_session_wrap.h"

#include <utility>

#include "protocol/ymp_enums.h"

namespace {

template <class T> std::intptr_t AsParam(T* object) { return reinterpret_cast<std::intptr_t>(object); }
template <class T> T& FromParam(std::intptr_t param) { return *reinterpret_cast<T*>(param); }

} // namespace

// ---- CSWEventDispatcher: the posting side (any thread) ------------------------

YMPClientSessionWrap::CSWEventDispatcher::CSWEventDispatcher(YMPClientSessionWrap* wrap, CSWEventSink* sink)
    : m_wrap(wrap), m_sink(sink) {}

void YMPClientSessionWrap::CSWEventDispatcher::PostSignalCopy(unsigned message, const YMPSignal& signal) {
  auto copy = std::make_unique<YMPSignal>(signal);
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(message, 0, lparam, msgwin::Payload(std::move(copy)));
}

void YMPClientSessionWrap::CSWEventDispatcher::OnLoginResult(YMPClientSession*, int result) {
  Post(WM_LOGIN_RESULT, result, 0, 0);
}

void YMPClientSessionWrap::CSWEventDispatcher::OnLogout(YMPClientSession*, int reason) {
  Post(WM_LOGOUT, reason, 0, 0);
}

void YMPClientSessionWrap::CSWEventDispatcher::OnInteract(YMPClientSession*, Sig::Interact& interact) {
  PostSignalCopy(WM_INTERACT, *interact.Signal());
}

void YMPClientSessionWrap::CSWEventDispatcher::OnInteractAck(YMPClientSession*, Sig::InteractAck& ack,
                                                             Sig::Interact& request) {
  auto ackCopy = std::make_unique<YMPSignal>(*ack.Signal());
  auto requestCopy = std::make_unique<YMPSignal>(*request.Signal());
  const std::intptr_t wparam = AsParam(ackCopy.get());
  const std::intptr_t lparam = AsParam(requestCopy.get());
  // Freed in this order: the copy of the interaction sent first.
  PostOwned(WM_INTERACT_ACK, wparam, lparam, msgwin::Payload::Of(std::move(requestCopy), std::move(ackCopy)));
}

void YMPClientSessionWrap::CSWEventDispatcher::OnRelatedUsers(YMPClientSession*, const RelatedUserMap& users) {
  auto copy = std::make_unique<RelatedUserMap>(users);
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(WM_RELATED_USERS, 0, lparam, msgwin::Payload(std::move(copy)));
}

void YMPClientSessionWrap::CSWEventDispatcher::OnBaseUserInfo(YMPClientSession*, const BaseUserInfo& user) {
  auto copy = std::make_unique<BaseUserInfo>(user);
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(WM_BASE_USER_INFO, 0, lparam, msgwin::Payload(std::move(copy)));
}

void YMPClientSessionWrap::CSWEventDispatcher::OnBaseGroupInfo(YMPClientSession*, const BaseGroupInfo& group) {
  auto copy = std::make_unique<BaseGroupInfo>(group.GetGroupID(), group.GetGroupName());
  const std::intptr_t lparam = AsParam(copy.get());
  PostOwned(WM_BASE_GROUP_INFO, 0, lparam, msgwin::Payload(std::move(copy)));
}

void YMPClientSessionWrap::CSWEventDispatcher::OnNotify(YMPClientSession*, Sig::Notify& notify) {
  PostSignalCopy(WM_NOTIFY, *notify.Signal());
}

void YMPClientSessionWrap::CSWEventDispatcher::OnUserInfo(YMPClientSession*, Sig::UserInfo& info) {
  PostSignalCopy(WM_USER_INFO, *info.Signal());
}

void YMPClientSessionWrap::CSWEventDispatcher::OnServerInfo(YMPClientSession*, Sig::ServerInfo& info) {
  PostSignalCopy(WM_SERVER_INFO, *info.Signal());
}

void YMPClientSessionWrap::CSWEventDispatcher::OnUserData(YMPClientSession*, Sig::SetUserData& data) {
  PostSignalCopy(WM_USER_DATA, *data.Signal());
}

// The two queries carry the caller's own objects: the caller waits for the
// GUI thread to fill them (inline when the caller is the GUI thread).
void YMPClientSessionWrap::CSWEventDispatcher::GetCapabilities(YMPClientSession*,
                                                               std::vector<unsigned>& capabilities) {
  Post(WM_GET_CAPABILITIES, 0, AsParam(&capabilities), 1);
}

void YMPClientSessionWrap::CSWEventDispatcher::GetLastGUID(YMPClientSession*, std::vector<uint8_t>& guid) {
  Post(WM_GET_LAST_GUID, 0, AsParam(&guid), 1);
}

void YMPClientSessionWrap::CSWEventDispatcher::OnTick(YMPClientSession*) {}

// ---- CSWEventDispatcher: the delivering side (GUI thread) ---------------------

int YMPClientSessionWrap::CSWEventDispatcher::OnMessage(unsigned message, std::intptr_t wparam,
                                                        std::intptr_t lparam) {
  if (message < WM_LOGIN_RESULT || message > WM_GET_LAST_GUID)
    return 0;
  // The copies belong to the message and are freed once this returns.
  if (!m_sink)
    return 1;
  switch (message) {
  case WM_LOGIN_RESULT:
    m_sink->OnLoginResult(m_wrap, int(wparam));
    break;
  case WM_LOGOUT:
    m_sink->OnLogout(m_wrap, int(wparam));
    break;
  case WM_INTERACT: {
    Sig::Interact interact(&FromParam<YMPSignal>(lparam));
    m_sink->OnInteract(m_wrap, interact);
    break;
  }
  case WM_INTERACT_ACK: {
    Sig::InteractAck ack(&FromParam<YMPSignal>(wparam));
    Sig::Interact request(&FromParam<YMPSignal>(lparam));
    m_sink->OnInteractAck(m_wrap, ack, request);
    break;
  }
  case WM_RELATED_USERS:
    m_sink->OnRelatedUsers(m_wrap, FromParam<RelatedUserMap>(lparam));
    break;
  case WM_BASE_USER_INFO:
    m_sink->OnBaseUserInfo(m_wrap, FromParam<BaseUserInfo>(lparam));
    break;
  case WM_BASE_GROUP_INFO:
    m_sink->OnBaseGroupInfo(m_wrap, FromParam<BaseGroupInfo>(lparam));
    break;
  case WM_NOTIFY: {
    Sig::Notify notify(&FromParam<YMPSignal>(lparam));
    m_sink->OnNotify(m_wrap, notify);
    break;
  }
  case WM_USER_INFO: {
    Sig::UserInfo info(&FromParam<YMPSignal>(lparam));
    m_sink->OnUserInfo(m_wrap, info);
    break;
  }
  case WM_SERVER_INFO: {
    Sig::ServerInfo info(&FromParam<YMPSignal>(lparam));
    m_sink->OnServerInfo(m_wrap, info);
    break;
  }
  case WM_USER_DATA: {
    Sig::SetUserData data(&FromParam<YMPSignal>(lparam));
    m_sink->OnUserData(m_wrap, data);
    break;
  }
  case WM_GET_CAPABILITIES:
    m_sink->GetCapabilities(m_wrap, FromParam<std::vector<unsigned>>(lparam));
    break;
  case WM_GET_LAST_GUID:
    m_sink->GetLastGUID(m_wrap, FromParam<std::vector<uint8_t>>(lparam));
    break;
  }
  return 1;
}

// ---- YMPClientSessionWrap -----------------------------------------------------

YMPClientSessionWrap::YMPClientSessionWrap(int clientType, CSWEventSink* sink)
    : YMPClientSessionWrap(clientType, std::make_unique<CSWEventDispatcher>(this, sink)) {}

// The dispatcher exists before the session part is handed it as its owner.
YMPClientSessionWrap::YMPClientSessionWrap(int clientType, std::unique_ptr<CSWEventDispatcher> dispatcher)
    : YMPClientSession(clientType, dispatcher.get()), m_dispatcher(std::move(dispatcher)) {}

YMPClientSessionWrap::~YMPClientSessionWrap() {
  // Waits for the state lock serving sends: the pump may hold it while it
  // asks this thread for the last guid.
  Logout(e_r_interrupted, /*deferred=*/0);
  // A lookup that ends now finds the session offline; it must be over
  // before this object starts turning into its base.
  WaitForLookups();
  // The report of that logout, and everything before it, reaches the sink.
  m_dispatcher->Sync();
  // This waits for a sink call running on the pump. None of them can be
  // waiting for this thread now: the queries are only asked under the state
  // lock while logging in, and the session is offline.
  GetEvent().Unbind();
  // Anything posted since the barrier goes with the window, copies freed.
  m_dispatcher.reset();
}
