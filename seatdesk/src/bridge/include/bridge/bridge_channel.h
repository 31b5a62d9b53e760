// BridgeChannel: one call leg's signalling connection to the bridge server:
// connect, introduce the leg with its bridge setup, wait for bridge ready,
// switch to the call's bridge key, end with exactly one release. Abstract;
// the voice session derives from it. ConnectBridge, SetBridgeKey, SetMark and
// deferred releases come from the GUI thread; connection results, signals,
// ticks and releases run on the pump thread under the bridge lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "network/async_name_resolver.h"
#include "network/ip_port.h"
#include "network/passive_timer.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_enums.h"
#include "protocol/ymp_signal.h"
#include "signalling/ymp_handler.h"

class BridgeChannel : public YMPHandlerBase, public YMPHandlerBase::YHEventSink {
public:
  enum E_BridgeState : int {
    e_bridgeIdle = 0,
    e_bridgeConnecting = 1,
    e_bridgeSetupSent = 2,
    e_bridgeReady = 3,
  };

  static constexpr uint16_t kDefaultBridgePort = 1440;
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  // From the established connection to bridge ready.
  static constexpr uint32_t kSetupTimeoutMs = 20000;
  // How long a channel may sit idle before it gives itself up.
  static constexpr uint32_t kIdleGuardMs = 30000;
  static constexpr size_t kGuidSize = 16;
  static constexpr size_t kConnectionKeySize = 4;

  // Implemented by the owner; called on the pump thread (a release done at
  // once by Release(..., 0) comes on the caller's thread).
  class BCEventSink {
  public:
    virtual ~BCEventSink() = default;
    virtual void OnBridgeReady(BridgeChannel* channel) = 0;
    // Exactly once per channel. actor: e_actor_self 1, e_actor_peer 2.
    virtual void OnBridgeReleased(BridgeChannel* channel, int reason, int actor) = 0;
  };

  // What bridge ready told us; every field under the info's own mutex.
  class BCInfo {
  public:
    explicit BCInfo(int callerFlag) : m_callerFlag(callerFlag) {}
    std::string GetBridgeName() const;
    void SetBridgeName(const std::string& name);
    std::string GetUdpForwarder() const;
    void SetUdpForwarder(const std::string& forwarder);
    int GetCallerFlag() const;
    IPPort GetPeerAddress() const;
    void SetPeerAddress(const IPPort& address);
    IPPort GetSelfAddress() const;
    void SetSelfAddress(const IPPort& address);

  private:
    mutable std::mutex m_mutex;
    std::string m_bridgeName;
    std::string m_udpForwarder;
    const int m_callerFlag;
    IPPort m_peerAddress;
    IPPort m_selfAddress;
  };

  // The bridge state and the idle guard (disarmed until the first idle tick).
  class BCStateMonitor : public YMPHandlerBase::StateMonitor<E_BridgeState> {
  public:
    BCStateMonitor() : StateMonitor(e_bridgeIdle) {}
    // A bridge ready once the bridge is ready is a repeat: dropped.
    bool FilterSignal(const YMPSignal& signal) const override;
    // Under the bridge lock.
    PassiveTimer& GetIdleGuard() { return m_idleGuard; }
    const char* GetClass() const override { return "BCStateMonitor"; }

  private:
    PassiveTimer m_idleGuard;
  };

  // callerFlag 1 for the calling side, 0 for the called side.
  BridgeChannel(int callerFlag, BCEventSink* sink);
  // Settles the name lookups and leaves the pump. A derived class calls
  // CloseLookups, then releases and leaves the pump (GetEvent().Unbind()),
  // first in its own destructor, so that neither a lookup's answer nor a
  // pump call reaches a half-destroyed object.
  ~BridgeChannel() override;

  // The call's bridge key: made by the calling side, from the call body on
  // the called side. Used for the bridge setup and, after bridge ready, as
  // the connection's key.
  void SetBridgeKey(const std::vector<uint8_t>& key);
  std::vector<uint8_t> GetBridgeKey() const;
  // Non-zero asks the bridge for a UDP forwarder.
  void SetMark(int mark);
  int GetMark() const;

  // Builds the setup and starts connecting to the description's listener
  // ("host[:port]", port 1440 by default; a host name is looked up in the
  // background). 1 when the attempt started; 0 otherwise, and a deferred
  // release follows for a bad listener or a failed start. A listener of
  // this machine's any-address ("*", 0.0.0.0) is refused with 260.
  virtual int ConnectBridge(const Sig::Bridge& description);
  // 0 when already released, else 1. deferred 1 hands the release to the
  // pump thread (a second deferred request changes nothing).
  virtual int Release(int reason, int actor, int deferred);
  // The interaction type this channel bridges (the voice session: 257).
  virtual int GetBridgeType() const = 0;
  // The release itself: signal the bridge when ready and ours, disconnect,
  // tell the sink. 0 when already released.
  int ReleaseNow(int reason, int actor);

  // The bridge setup for one side: guid, the guid enciphered with the
  // whole key, this side's half of the key, the type, and e_ele_masterFlag
  // for the calling side. false for a guid that is not 16 bytes or an
  // empty key.
  static bool makeBridgeSetup(YMPSignal& setup, const Sig::Bridge& description, int callerFlag, int type);

  E_BridgeState GetBridgeState() const { return m_monitor.GetState(); }
  bool IsReleased() const { return m_released.load() != 0; }
  int GetCallerFlag() const { return m_info.GetCallerFlag(); }
  BCInfo& GetInfo() { return m_info; }
  const BCInfo& GetInfo() const { return m_info; }
  IPPort GetListener() const;
  const char* GetClass() const override { return "BridgeChannel"; }

  // YMPHandlerBase::YHEventSink, for this channel's own connection.
  void OnSignal(YMPHandlerBase* connection, YMPSignal* signal, bool& keep) override;
  // Binary blocks are the voice session's media; the bridge ignores them.
  void OnBinary(YMPHandlerBase* connection, const uint8_t* data, size_t length) override;
  void OnClosed(YMPHandlerBase* connection) override;
  void OnError(YMPHandlerBase* connection) override;
  bool FilterSignal(YMPHandlerBase* connection, const YMPSignal& signal) override;
  void OnConnected(YMPHandlerBase* connection, int error) override;
  // Idle guard, setup time-out, deferred release.
  void OnTick(YMPHandlerBase* connection) override;

protected:
  // From here on no lookup starts and answers change nothing; returns once
  // none is in flight. Not under the bridge lock: an answer takes it.
  void CloseLookups();
  // Recursive: the voice session holds it around its own handling, which
  // calls back into the bridge's.
  std::recursive_mutex& GetBridgeLock() { return m_bridgeLock; }
  BCStateMonitor& GetMonitor() { return m_monitor; }
  BCEventSink* GetSink() const { return m_sink; }

private:
  enum Lookup { e_lookupListener = 0, e_lookupPeer = 1, e_lookupSelf = 2, e_lookups = 3 };

  // One purpose's lookups: at most one in flight; a newer request waits in
  // its place, and an answer that a newer request has overtaken is dropped.
  struct LookupSlot {
    uint64_t wanted = 0;   // the latest request
    uint64_t inFlight = 0; // the request being looked up, 0 for none
    std::string text;      // the latest request's name, empty for none
    uint16_t defaultPort = 0;
  };

  // Hands the resolvers' answers on without a virtual call on the channel,
  // so an answer that comes while a derived part goes reads none of its
  // vtables; once the channel is released or closing it changes nothing.
  class LookupReporter : public AsyncNameResolver::ANREventSink {
  public:
    explicit LookupReporter(BridgeChannel& channel) : m_channel(channel) {}
    void OnResolved(AsyncNameResolver* resolver, bool ok, const AsyncNameResolver::Param& param,
                    const IPPort& address) override {
      m_channel.OnResolved(resolver, ok, param, address);
    }

  private:
    BridgeChannel& m_channel;
  };

  void OnResolved(AsyncNameResolver* resolver, bool ok, const AsyncNameResolver::Param& param,
                  const IPPort& address);
  // Under the bridge lock.
  bool StartConnect(const IPPort& listener);
  bool OnBridgeReadySignal(YMPSignal& signal);
  // A numeric address at once; a name through the resolver of `which`.
  // false for this machine's any-address.
  bool StoreAddress(Lookup which, const std::string& text);
  // Under the bridge lock.
  void RequestLookup(Lookup which, const std::string& name, uint16_t defaultPort);
  void CancelLookup(Lookup which);
  void SetAddress(Lookup which, const IPPort& address);

  PassiveTimer m_setupTimer;
  mutable std::recursive_mutex m_bridgeLock;
  BCStateMonitor m_monitor;
  BCEventSink* m_sink;
  BCInfo m_info;
  std::atomic<int> m_released{0};
  YMPSignal m_setupSignal;

  mutable std::mutex m_keyMutex;
  std::vector<uint8_t> m_bridgeKey;

  int m_deferredPending = 0;
  int m_deferredReason = e_r_ok;
  int m_deferredActor = e_actor_self;
  std::atomic<int> m_mark{0};
  IPPort m_listener;
  std::string m_listenerText;
  bool m_closing = false; // CloseLookups ran: no lookup starts, answers change nothing

  uint64_t m_lookupRequests = 0;
  LookupSlot m_lookups[e_lookups];
  LookupReporter m_reporter{*this};
  AsyncNameResolver m_resolvers[e_lookups] = {AsyncNameResolver(&m_reporter), AsyncNameResolver(&m_reporter),
                                              AsyncNameResolver(&m_reporter)};
};
