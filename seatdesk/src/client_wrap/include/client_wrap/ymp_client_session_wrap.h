// YMPClientSessionWrap: the client session as the user interface sees it.
// Every session event is copied on the thread that raised it, posted to a
// hidden dispatcher window and handed to the application's CSWEventSink on
// the GUI thread; the capability and last-guid queries are sent, so their
// caller waits for the GUI thread's answer. Build and destroy on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/ymp_client_session.h"
#include "dispatcher/event_dispatcher.h"

class YMPClientSessionWrap : public YMPClientSession {
public:
  // The application's side. GUI thread only, one event at a time in the
  // order they were raised; references are valid only during the call.
  class CSWEventSink {
  public:
    virtual ~CSWEventSink() = default;
    virtual void OnBaseUserInfo(YMPClientSessionWrap* wrap, const BaseUserInfo& user) = 0;
    virtual void OnBaseGroupInfo(YMPClientSessionWrap* wrap, const BaseGroupInfo& group) = 0;
    virtual void OnLoginResult(YMPClientSessionWrap* wrap, int result) = 0;
    virtual void OnLogout(YMPClientSessionWrap* wrap, int reason) = 0;
    virtual void OnInteractAck(YMPClientSessionWrap* wrap, Sig::InteractAck& ack, Sig::Interact& request) = 0;
    virtual void OnInteract(YMPClientSessionWrap* wrap, Sig::Interact& interact) = 0;
    virtual void OnUserInfo(YMPClientSessionWrap* wrap, Sig::UserInfo& info) = 0;
    virtual void OnServerInfo(YMPClientSessionWrap* wrap, Sig::ServerInfo& info) = 0;
    virtual void OnUserData(YMPClientSessionWrap* wrap, Sig::SetUserData& data) = 0;
    virtual void OnNotify(YMPClientSessionWrap* wrap, Sig::Notify& notify) = 0;
    // Asked synchronously: the caller's thread waits for these answers, so
    // they must never wait for the session's state lock.
    virtual void GetCapabilities(YMPClientSessionWrap* wrap, std::vector<unsigned>& capabilities) = 0;
    virtual void GetLastGUID(YMPClientSessionWrap* wrap, std::vector<uint8_t>& guid) = 0;
    virtual void OnRelatedUsers(YMPClientSessionWrap* wrap, const RelatedUserMap& users) = 0;
  };

  // The session's owner: turns each event into a message of its window.
  class CSWEventDispatcher : public EventDispatcher, public YMPClientSession::YCSEventSink {
  public:
    enum Message : unsigned {
      WM_LOGIN_RESULT = kFirstMessage, // 0x8064
      WM_LOGOUT,
      WM_INTERACT,
      WM_INTERACT_ACK,
      WM_RELATED_USERS,
      WM_BASE_USER_INFO,
      WM_BASE_GROUP_INFO,
      WM_NOTIFY,
      WM_USER_INFO,
      WM_SERVER_INFO,
      WM_USER_DATA,
      WM_GET_CAPABILITIES, // sent
      WM_GET_LAST_GUID,    // sent; 0x8070
    };

    CSWEventDispatcher(YMPClientSessionWrap* wrap, CSWEventSink* sink);
    const char* GetClass() const override { return "CSWEventDispatcher"; }

    // YCSEventSink: any thread. Posts return at once; a post that cannot be
    // queued loses the event and frees its copies.
    void OnBaseUserInfo(YMPClientSession* session, const BaseUserInfo& user) override;
    void OnBaseGroupInfo(YMPClientSession* session, const BaseGroupInfo& group) override;
    void OnLoginResult(YMPClientSession* session, int result) override;
    void OnLogout(YMPClientSession* session, int reason) override;
    void OnInteractAck(YMPClientSession* session, Sig::InteractAck& ack, Sig::Interact& request) override;
    void OnInteract(YMPClientSession* session, Sig::Interact& interact) override;
    void OnUserInfo(YMPClientSession* session, Sig::UserInfo& info) override;
    void OnServerInfo(YMPClientSession* session, Sig::ServerInfo& info) override;
    void OnUserData(YMPClientSession* session, Sig::SetUserData& data) override;
    void OnNotify(YMPClientSession* session, Sig::Notify& notify) override;
    void GetCapabilities(YMPClientSession* session, std::vector<unsigned>& capabilities) override;
    void GetLastGUID(YMPClientSession* session, std::vector<uint8_t>& guid) override;
    void OnRelatedUsers(YMPClientSession* session, const RelatedUserMap& users) override;
    void OnTick(YMPClientSession* session) override;

  protected:
    int OnMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam) override;

  private:
    void PostSignalCopy(unsigned message, const YMPSignal& signal);

    YMPClientSessionWrap* m_wrap;
    CSWEventSink* m_sink;
  };

  // The socket still has to be bound to its pump group by the caller.
  YMPClientSessionWrap(int clientType, CSWEventSink* sink);
  // Ends the session (a report of 772 reaches the sink), delivers every event
  // posted so far, leaves the pump, then destroys the window.
  ~YMPClientSessionWrap() override;

  CSWEventDispatcher& GetDispatcher() { return *m_dispatcher; }
  const char* GetClass() const override { return "YMPClientSessionWrap"; }

private:
  YMPClientSessionWrap(int clientType, std::unique_ptr<CSWEventDispatcher> dispatcher);

  std::unique_ptr<CSWEventDispatcher> m_dispatcher;
};
