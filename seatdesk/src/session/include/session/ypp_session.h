// YPPSession: one call leg of the agent over a bridge channel: once the
// bridge is ready the two parties exchange call setup, alert and connect,
// choose a codec, send DTMF and release. The calling side (caller flag 1)
// sends the setup, the called side answers it. Signals, ticks and releases
// run on the "ypp" pump thread under the bridge lock; ConnectBridge, Answer,
// Release and SendDTMF come from the GUI thread. The owner is called on the
// pump thread with the bridge lock held (a release done at once, on the
// releasing thread); GetCapabilities waits for the owner's answer, so the GUI
// paths that take the bridge lock serve synchronous requests while they wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge_channel.h"
#include "channel/ypp_channel.h"
#include "channel/ypp_codec_audio_info.h"
#include "media/yrtp_socket.h"
#include "network/ip_port.h"
#include "network/passive_timer.h"
#include "protocol/ymp_records.h"

class SocketEventPumpGroup;

class YPPSession : public BridgeChannel,
                   public BridgeChannel::BCEventSink,
                   public YRTPSocket::YSEventSink,
                   public YPPChannel::Owner {
public:
  enum E_YPPState : int {
    e_yppIdle = 0,
    e_yppCalling = 1,
    e_yppIncoming = 2,
    e_yppAlerting = 3,
    e_yppConnected = 4,
  };

  // From bridge ready to the call setup (called side).
  static constexpr uint32_t kSetupTimeoutMs = 20000;
  // From bridge ready to the call alert (calling side).
  static constexpr uint32_t kAlertTimeoutMs = 30000;
  // From the call alert to the call connect (calling side).
  static constexpr uint32_t kConnectTimeoutMs = 120000;
  static constexpr uint32_t kReportIntervalMs = 10000;
  static constexpr unsigned kCallVersion = 4;
  static constexpr int kCallType = 1;

  // The owner; every call names the session first. Called on the pump
  // thread with the bridge lock held, except a release done at once.
  class YPPSEventSink {
  public:
    virtual ~YPPSEventSink() = default;
    // The called side received the call setup and answered with alert.
    virtual void OnCallIncoming(YPPSession* session) = 0;
    // The calling side received the call alert.
    virtual void OnCallAlerting(YPPSession* session) = 0;
    // The calling side received call connect, or the answer took effect.
    virtual void OnCallConnected(YPPSession* session) = 0;
    // Exactly once. actor: 1 self, 2 peer.
    virtual void OnCallReleased(YPPSession* session, int reason, int actor) = 0;
    virtual void OnDTMF(YPPSession* session, const std::string& keys, int flag) = 0;
    virtual void OnForward(YPPSession* session, const BaseUserInfo& forwardTo) = 0;
    virtual void OnDurationLimit(YPPSession* session, int time) = 0;
    // At bridge ready; answered before it returns.
    virtual void GetCapabilities(YPPSession* session, std::vector<unsigned>& capabilities) = 0;
    virtual void OnChannelOpened(YPPSession* session, const YPPCodecAudioInfo& info) = 0;
    virtual void OnChannelClosed(YPPSession* session, const YPPCodecAudioInfo& info) = 0;
    // First thing of every tick.
    virtual void OnTick(YPPSession* session) = 0;
  };

  // Codec ids in the order first added, each once (the set keeps a long
  // list from a peer cheap to check).
  class CapabilityList {
  public:
    // false for an id already there.
    bool Add(unsigned id);
    bool Contains(unsigned id) const { return m_set.count(id) != 0; }
    bool IsEmpty() const { return m_list.empty(); }
    const std::vector<unsigned>& GetList() const { return m_list; }

  private:
    std::set<unsigned> m_set;
    std::vector<unsigned> m_list;
  };

  // What the peer's call signals said; each value is taken from the first
  // signal that carries it and never overwritten. Scalars may be read from
  // any thread; the capabilities under the bridge lock.
  class RemoteCallInfo {
  public:
    int GetVersion() const { return m_version.load(); }
    int GetType() const { return m_type.load(); }
    int GetAcceptInbandDTMF() const { return m_acceptInbandDTMF.load(); }
    int GetYrtpViaTCP() const { return m_yrtpViaTCP.load(); }
    int GetSupportRAC() const { return m_supportRAC.load(); }
    const CapabilityList& GetCapabilities() const { return m_capabilities; }

  private:
    friend class YPPSession;
    std::atomic<int> m_version{0};
    std::atomic<int> m_type{0};
    std::atomic<int> m_acceptInbandDTMF{0};
    CapabilityList m_capabilities;
    std::atomic<int> m_yrtpViaTCP{0};
    std::atomic<int> m_supportRAC{0};
  };

  // The call state, its four deadlines (all started at construction) and
  // the signal filter: everything passes until the bridge is ready, then
  // the call signals each state expects and the in-call signals.
  class YPPStateMonitor : public StateMonitor<E_YPPState> {
  public:
    explicit YPPStateMonitor(const BridgeChannel& bridge);
    bool FilterSignal(const YMPSignal& signal) const override;
    // Whether a signal of `type` passes in `state` once the bridge is ready.
    static bool Passes(E_YPPState state, int type);
    // Under the bridge lock.
    PassiveTimer& GetSetupTimer() { return m_setupTimer; }
    PassiveTimer& GetAlertTimer() { return m_alertTimer; }
    PassiveTimer& GetConnectTimer() { return m_connectTimer; }
    PassiveTimer& GetReportTimer() { return m_reportTimer; }
    const char* GetClass() const override { return "YPPStateMonitor"; }

  private:
    const BridgeChannel& m_bridge;
    PassiveTimer m_setupTimer;
    PassiveTimer m_alertTimer;
    PassiveTimer m_connectTimer;
    PassiveTimer m_reportTimer;
  };

  // Whatever drives the channels from threads of its own (the call's voice
  // thread). A peer's closeChannel closes channels without telling the
  // owner, so the session may go while such a driver still runs: it stops an
  // attached driver before anything of it goes.
  class MediaDriver {
  public:
    virtual ~MediaDriver() = default;
    // Ends every use of the session and detaches; returns once done.
    virtual void Stop() = 0;
  };

  // The voice sessions' pump group: "ypp", 63 sockets a pump.
  static const SocketEventPumpGroup& PumpGroup();

  // Reads and ticks from the start; the owner binds the bridge socket to
  // PumpGroup(). `reflector` is where the media socket learns its public
  // address.
  YPPSession(int callerFlag, YPPSEventSink* sink, const IPPort& reflector);
  // Releases (772) unless released before, then leaves the pump.
  ~YPPSession() override;

  // Called side while alerting: sends call connect; the state moves on the
  // next tick. 1 when sent, else 0.
  int Answer();
  // Calling side or connected, bridge ready: as one DTMF signal when the
  // peer takes them, else queued as tones for the transmitter. 0 when
  // refused or empty.
  int SendDTMF(const std::string& keys);

  // These wait for the bridge lock serving synchronous requests.
  int ConnectBridge(const Sig::Bridge& description) override;
  int Release(int reason, int actor, int deferred) override;
  // 257, a phone call.
  int GetBridgeType() const override;
  // The media socket closes before the pump takes the connection.
  void DeleteLater() override;

  E_YPPState GetState() const { return m_monitor.GetState(); }
  int IsAnswered() const { return m_answered.load(); }
  // Under the bridge lock (or once the pump has no more to do).
  const CapabilityList& GetLocalCapabilities() const { return m_localCapabilities; }
  const RemoteCallInfo& GetRemoteCallInfo() const { return m_remote; }
  // In-band DTMF keys waiting for the transmitter.
  std::string GetInbandDTMF() const;
  YPPChannel& GetChannel() { return m_channel; }
  // One driver at a time; attaching replaces, detaching another is ignored.
  // GUI thread.
  void AttachDriver(MediaDriver* driver);
  void DetachDriver(MediaDriver* driver);
  YRTPSocket& GetMediaSocket() { return m_media; }
  unsigned GetInbandReceived() const { return m_inbandReceived.load(); }
  unsigned GetInbandSent() const { return m_inbandSent.load(); }
  unsigned GetOutbandReceived() const { return m_outbandReceived.load(); }
  unsigned GetOutbandSent() const { return m_outbandSent.load(); }
  int GetYrtpViaTCP() const { return m_yrtpViaTCP.load(); }
  const char* GetClass() const override { return "YPPSession"; }

  // BridgeChannel::BCEventSink, for itself.
  void OnBridgeReady(BridgeChannel* channel) override;
  void OnBridgeReleased(BridgeChannel* channel, int reason, int actor) override;

  // YMPHandlerBase::YHEventSink: the call signals, the filter, the tick and
  // tunnelled media.
  void OnSignal(YMPHandlerBase* connection, YMPSignal* signal, bool& keep) override;
  bool FilterSignal(YMPHandlerBase* connection, const YMPSignal& signal) override;
  void OnTick(YMPHandlerBase* connection) override;
  void OnBinary(YMPHandlerBase* connection, const uint8_t* data, size_t length) override;

  // YRTPSocket::YSEventSink, for the media socket.
  void OnPublicAddress(const IPPort& publicAddress, const IPPort& localAddress) override;
  void OnMediaData(const uint8_t* data, size_t length) override;

  // YPPChannel::Owner.
  std::string TakeInbandDTMF() override;
  void SendFrame(const YRTPFrame& frame) override;

  // The receive channel with `codec`: tells the peer (openChannel) and the
  // owner. 1 when open (or already open), else 0. Pump thread, bridge lock.
  int OpenReceiveChannel(unsigned codec);
  // The transmit channel with `codec`, reported to the owner; a failure asks
  // the peer to close its receive side (closeChannel 523). 1 when open.
  int OpenTransmitChannel(unsigned codec);
  // closeChannel for one own direction; `ownTransmit` false means the own
  // receive channel. Nothing once the call is idle.
  void SendCloseChannel(int reason, bool ownTransmit);

protected:
  // The media half of the call: transport choice, media addresses, opening
  // and closing channels, frames and the statistics report. All but
  // SendMediaFrame and the frames and addresses of the media socket run on
  // the "ypp" pump thread under the bridge lock.

  // At bridge ready, before anything else: decide how media travels.
  virtual void PrepareMedia();
  // Tells the peer where to send media (only while the bridge is ready).
  virtual void SendMediaAddresses();
  // Called side, right after its call alert: choose the codec, open the
  // receive channel.
  virtual void OpenReceiveOnCommonCodec();
  // The peer's e_sig_openChannel, e_sig_closeChannel, e_sig_yrtpTransport;
  // false when the signal could not be used.
  virtual bool OnOpenChannelSignal(YMPSignal& signal);
  virtual bool OnCloseChannelSignal(YMPSignal& signal);
  virtual bool OnTransportSignal(YMPSignal& signal);
  // Every report interval once the call is under way.
  virtual void SendStatisticsReport();
  // A frame received through the bridge (inband) or over UDP; counted once
  // it has been dealt with, so a count seen means the frame is in place.
  virtual void ReceiveFrame(const uint8_t* data, size_t length, bool inband);
  // A frame from the transmitter, on the transmitting thread.
  virtual void SendMediaFrame(const YRTPFrame& frame);

  // Stops a driver still attached, with a warning. The most-derived
  // destructor calls it first, so no driver thread sees the object change.
  void StopDriver();

  YPPSEventSink* GetSessionSink() const { return m_sink; }
  YPPStateMonitor& GetStateMonitor() { return m_monitor; }
  // Media goes through the bridge connection when either side asks for it.
  bool IsMediaViaBridge() const { return m_yrtpViaTCP.load() || m_remote.GetYrtpViaTCP(); }
  void SetYrtpViaTCP(int on) { m_yrtpViaTCP = on; }

private:
  bool OnCallSetup(YMPSignal& signal);
  bool OnCallAlert(YMPSignal& signal);
  bool OnCallConnect(YMPSignal& signal);
  bool OnForwardSignal(YMPSignal& signal);
  void StoreRemoteCallInfo(const YMPSignal& signal);
  void SetLocalCapabilities(const std::vector<unsigned>& ids);
  void SendCallSignal(int type);
  void StartMediaTimer();
  void CloseChannelsAndReport();

  CapabilityList m_localCapabilities;
  RemoteCallInfo m_remote;
  YPPStateMonitor m_monitor;
  std::atomic<int> m_answered{0};
  YPPChannel m_channel;
  YRTPSocket m_media;
  std::atomic<unsigned> m_inbandReceived{0};
  std::atomic<unsigned> m_inbandSent{0};
  std::atomic<unsigned> m_outbandReceived{0};
  std::atomic<unsigned> m_outbandSent{0};
  mutable std::mutex m_dtmfMutex;
  std::string m_inbandDTMF;
  YPPSEventSink* const m_sink;
  std::atomic<int> m_yrtpViaTCP{0};
  std::mutex m_driverMutex;
  MediaDriver* m_driver = nullptr;
};
