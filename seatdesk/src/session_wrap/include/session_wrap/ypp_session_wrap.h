// YPPSessionWrap: a call's voice session as the phone sees it. Every session
// event is copied on the thread that raised it, posted to a hidden dispatcher
// window and handed to the application's YPPSWEventSink on the GUI thread;
// the capability query is sent, so the pump waits for the GUI thread's
// answer. Build and destroy on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher/event_dispatcher.h"
#include "session/ypp_session.h"

class YPPSessionWrap : public YPPSession {
public:
  // The application's side. GUI thread only, one event at a time in the
  // order they were raised; references are valid only during the call.
  class YPPSWEventSink {
  public:
    virtual ~YPPSWEventSink() = default;
    virtual void OnCallIncoming(YPPSessionWrap* wrap) = 0;
    virtual void OnCallAlerting(YPPSessionWrap* wrap) = 0;
    virtual void OnCallConnected(YPPSessionWrap* wrap) = 0;
    // actor: 1 self, 2 peer.
    virtual void OnCallReleased(YPPSessionWrap* wrap, int reason, int actor) = 0;
    virtual void OnDTMF(YPPSessionWrap* wrap, const std::string& keys, int flag) = 0;
    virtual void OnForward(YPPSessionWrap* wrap, const BaseUserInfo& forwardTo) = 0;
    virtual void OnDurationLimit(YPPSessionWrap* wrap, int time) = 0;
    // Asked synchronously while the pump holds the bridge lock: must never
    // wait for that lock.
    virtual void GetCapabilities(YPPSessionWrap* wrap, std::vector<unsigned>& capabilities) = 0;
    virtual void OnChannelOpened(YPPSessionWrap* wrap, const YPPCodecAudioInfo& info) = 0;
    virtual void OnChannelClosed(YPPSessionWrap* wrap, const YPPCodecAudioInfo& info) = 0;
  };

  // The session's owner: turns each event into a message of its window.
  class YPPSWEventDispatcher : public EventDispatcher, public YPPSession::YPPSEventSink {
  public:
    enum Message : unsigned {
      WM_CALL_INCOMING = kFirstMessage, // 0x8064
      WM_CALL_ALERTING,
      WM_CALL_CONNECTED,
      WM_CALL_RELEASED,
      WM_CHANNEL_OPENED,
      WM_CHANNEL_CLOSED,
      WM_DURATION_LIMIT,
      WM_DTMF,
      WM_FORWARD,
      WM_GET_CAPABILITIES, // sent; 0x806D
    };

    YPPSWEventDispatcher(YPPSessionWrap* wrap, YPPSWEventSink* sink);
    const char* GetClass() const override { return "YPPSWEventDispatcher"; }

    // YPPSEventSink: any thread. Posts return at once; a post that cannot
    // be queued loses the event and frees its copy.
    void OnCallIncoming(YPPSession* session) override;
    void OnCallAlerting(YPPSession* session) override;
    void OnCallConnected(YPPSession* session) override;
    void OnCallReleased(YPPSession* session, int reason, int actor) override;
    void OnDTMF(YPPSession* session, const std::string& keys, int flag) override;
    void OnForward(YPPSession* session, const BaseUserInfo& forwardTo) override;
    void OnDurationLimit(YPPSession* session, int time) override;
    void GetCapabilities(YPPSession* session, std::vector<unsigned>& capabilities) override;
    void OnChannelOpened(YPPSession* session, const YPPCodecAudioInfo& info) override;
    void OnChannelClosed(YPPSession* session, const YPPCodecAudioInfo& info) override;
    void OnTick(YPPSession* session) override;

  protected:
    int OnMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam) override;

  private:
    YPPSessionWrap* m_wrap;
    YPPSWEventSink* m_sink;
  };

  // The bridge socket still has to be bound to PumpGroup() by the caller.
  YPPSessionWrap(int callerFlag, YPPSWEventSink* sink, const IPPort& reflector);
  // Releases the call (772, this side) unless released before, delivers
  // every event posted so far, leaves the pump, then destroys the window.
  ~YPPSessionWrap() override;

  YPPSWEventDispatcher& GetDispatcher() { return *m_dispatcher; }
  const char* GetClass() const override { return "YPPSessionWrap"; }

private:
  YPPSessionWrap(int callerFlag, const IPPort& reflector, std::unique_ptr<YPPSWEventDispatcher> dispatcher);

  std::unique_ptr<YPPSWEventDispatcher> m_dispatcher;
};
