// A two-party call for tests: a calling and a called voice session wrapper,
// the test thread as their GUI thread, through a loopback bridge and a
// loopback reflector on 127.0.0.1 that the test starts. Each party's
// application sink records what reaches it, with its thread; a helper moves
// a tone across the call a device buffer at a time on the test clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel_test_util.h"
#include "media/yrtp_source_learner.h"
#include "msgwin/message_queue.h"
#include "msgwin/plain_loop.h"
#include "network/ip_socket.h"
#include "network/socket_event_pump_manager.h"
#include "pelta/buffer.h"
#include "peer_bridge/loopback_bridge.h"
#include "peer_bridge/loopback_reflector.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "session_wrap/ypp_session_wrap.h"
#include "testsupport/gui_pump.h"

namespace calltest {

using testsupport::PumpUntil;

struct Event {
  Event(std::string n, int first = 0, int second = 0, std::string t = {})
      : name(std::move(n)), a(first), b(second), text(std::move(t)) {}
  std::string name;
  int a = 0;
  int b = 0;
  std::string text;
  std::thread::id thread;
  YPPCodecAudioInfo info; // the channel events' codec information
  bool operator==(const Event& o) const { return name == o.name && a == o.a && b == o.b && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << e.name << "(" << e.a << "," << e.b << ",\"" << e.text << "\")";
}

// Called only on the GUI thread, so it keeps no lock; tests read it there too.
class RecordingSink : public YPPSessionWrap::YPPSWEventSink {
public:
  std::vector<unsigned> capabilities{20, 1};

  void OnCallIncoming(YPPSessionWrap* w) override { Add(w, {"incoming"}); }
  void OnCallAlerting(YPPSessionWrap* w) override { Add(w, {"alerting"}); }
  void OnCallConnected(YPPSessionWrap* w) override { Add(w, {"connected"}); }
  void OnCallReleased(YPPSessionWrap* w, int reason, int actor) override { Add(w, {"released", reason, actor}); }
  void OnDTMF(YPPSessionWrap* w, const std::string& keys, int flag) override { Add(w, {"dtmf", flag, 0, keys}); }
  void OnForward(YPPSessionWrap* w, const BaseUserInfo& user) override {
    Add(w, {"forward", int(user.GetUserID()), 0, user.GetUserName() + "/" + user.GetUserNumber()});
  }
  void OnDurationLimit(YPPSessionWrap* w, int time) override { Add(w, {"durationLimit", time}); }
  void GetCapabilities(YPPSessionWrap* w, std::vector<unsigned>& out) override {
    Add(w, {"capabilities"});
    out = capabilities;
  }
  void OnChannelOpened(YPPSessionWrap* w, const YPPCodecAudioInfo& info) override {
    Add(w, {"channelOpened", int(info.GetCodec()), info.GetDirection()}, info);
    if (onChannel)
      onChannel(w, info, true);
  }
  void OnChannelClosed(YPPSessionWrap* w, const YPPCodecAudioInfo& info) override {
    Add(w, {"channelClosed", int(info.GetCodec()), info.GetDirection()}, info);
    if (onChannel)
      onChannel(w, info, false);
  }
  // Runs after a channel event is recorded (as the phone starts and stops
  // its voice thread there).
  std::function<void(YPPSessionWrap*, const YPPCodecAudioInfo&, bool opened)> onChannel;

  std::vector<Event> Named(const std::string& name) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.name == name)
        out.push_back(e);
    return out;
  }
  size_t Count(const std::string& name) const { return Named(name).size(); }
  // Every event but the channels' openings and closings.
  std::vector<Event> CallEvents() const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.name != "channelOpened" && e.name != "channelClosed")
        out.push_back(e);
    return out;
  }
  // Every call came from `gui` and named the expected wrapper.
  bool AllOn(std::thread::id gui) const {
    for (const Event& e : events)
      if (e.thread != gui)
        return false;
    return !wrongWrapper;
  }

  YPPSessionWrap* expected = nullptr;
  bool wrongWrapper = false;
  std::vector<Event> events;

private:
  void Add(YPPSessionWrap* w, Event e, const YPPCodecAudioInfo& info = {}) {
    if (expected && w != expected)
      wrongWrapper = true;
    e.thread = std::this_thread::get_id();
    e.info = info;
    events.push_back(std::move(e));
  }
};

// Which parties learn their public address from the reflector.
struct CallOptions {
  bool callerReflector = true;
  bool calleeReflector = true;
};

// The call's parties and the servers they talk to; the wrappers go before
// the servers, and both before the pumps.
class TwoPartyCall : public ::testing::Test {
protected:
  using Options = CallOptions;

  void SetUp() override {
    SocketEventPumpManager::DeleteInstance();
    gui = std::this_thread::get_id();
  }
  void TearDown() override {
    caller.reset();
    callee.reset();
    bridge.reset();
    reflector.reset();
    SocketEventPumpManager::DeleteInstance();
    msgwin::DispatchPending();
    PIPSocket::SetRouteTableReader(nullptr);
  }

  // The loopback servers and both parties, bound to the "ypp" pumps, not
  // yet connected.
  void MakeParties(const Options& options = {}) {
    bridge = std::make_unique<peer::LoopbackBridge>();
    ASSERT_TRUE(bridge->Start());
    reflector = std::make_unique<peer::LoopbackReflector>();
    ASSERT_TRUE(reflector->Start());
    const IPPort none;
    caller = std::make_unique<YPPSessionWrap>(1, &callerSink, options.callerReflector ? reflector->GetAddress() : none);
    callee = std::make_unique<YPPSessionWrap>(0, &calleeSink, options.calleeReflector ? reflector->GetAddress() : none);
    callerSink.expected = caller.get();
    calleeSink.expected = callee.get();
    key = YMPCypher::RandomKey(12);
    guid = YMPCypher::RandomKey(16);
    for (YPPSessionWrap* party : {caller.get(), callee.get()}) {
      party->SetBridgeKey(key);
      party->GetEvent().Bind(YPPSession::PumpGroup());
    }
  }

  // Both parties connect to the bridge; returns once the called side was
  // offered the call and the calling side hears it alert.
  void StartCall(const Options& options = {}) {
    MakeParties(options);
    ConnectBoth();
    ASSERT_TRUE(Serve([&] { return calleeSink.Count("incoming") == 1 && callerSink.Count("alerting") == 1; }));
  }
  void ConnectBoth() {
    YMPSignal description(e_sig_bridge);
    Sig::Bridge wrapped(&description);
    wrapped.SetGUID(guid);
    wrapped.SetKey(key);
    wrapped.SetBridgeListener(bridge->GetAddress().AsString());
    ASSERT_EQ(callee->ConnectBridge(wrapped), 1);
    ASSERT_EQ(caller->ConnectBridge(wrapped), 1);
  }
  // The called side answers; returns once both are connected.
  void Answer() {
    ASSERT_EQ(callee->Answer(), 1);
    ASSERT_TRUE(Serve([&] { return calleeSink.Count("connected") == 1 && callerSink.Count("connected") == 1; }));
  }
  // Both channels open on both sides.
  bool ServeChannelsOpen() {
    return Serve([&] { return callerSink.Count("channelOpened") == 2 && calleeSink.Count("channelOpened") == 2; });
  }

  // Each party can send media: through the bridge, or over UDP to an
  // address learnt from the other.
  bool ServeMediaPathsOpen() {
    auto open = [](YPPSession& party) {
      return party.GetYrtpViaTCP() || party.GetRemoteCallInfo().GetYrtpViaTCP() ||
             party.GetMediaSocket().GetSocket().GetSendAddress().GetPort() != 0;
    };
    return Serve([&] { return open(*caller) && open(*callee); });
  }

  // The GUI thread's plain loop until `cond` holds, within the tests' limit.
  bool Serve(const std::function<bool()>& cond) {
    if (rt::IsTestClock())
      return PumpUntil(cond);
    return loop.RunUntil(cond, testsupport::kWaitMs);
  }

  // The first route-table read finds the table empty (that party sends its
  // media through the bridge), every later one finds a route.
  static void EmptyFirstRouteTable() {
    auto reads = std::make_shared<std::atomic<int>>(0);
    PIPSocket::SetRouteTableReader([reads](PIPSocket::RouteTable& table) {
      table.clear();
      if (reads->fetch_add(1) > 0)
        table.push_back(PIPSocket::RouteEntry{});
      return true;
    });
  }

  static unsigned Received(YPPSession& party) { return party.GetInbandReceived() + party.GetOutbandReceived(); }
  static unsigned Sent(YPPSession& party) { return party.GetInbandSent() + party.GetOutbandSent(); }
  // What the far side takes of `party`'s frames: all through the bridge, all
  // over UDP but those dropped while its source was on probation.
  static unsigned Expected(YPPSession& party) {
    constexpr unsigned kDropped = YRTPSourceLearner::kProbation - 1;
    const unsigned udp = party.GetOutbandSent();
    return party.GetInbandSent() + (udp > kDropped ? udp - kDropped : 0);
  }

  // Each party's transmitter takes a 20 ms buffer of its tone, the frames
  // cross the call, and each receiver plays 20 ms, `buffers` times on the
  // test clock; returns what each side played from the second half on
  // (caller's first). The media path must be open both ways. Once a party
  // has moved, not all it sent before was taken (`exact` false): each frame
  // sent is then awaited as one more taken.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> ExchangeTones(rt::TestClock& clock, double callerTone,
                                                                    double calleeTone, int buffers,
                                                                    bool exact = true);

  msgwin::PlainLoop loop;
  std::thread::id gui;
  RecordingSink callerSink, calleeSink;
  std::vector<uint8_t> key, guid;
  std::unique_ptr<peer::LoopbackBridge> bridge;
  std::unique_ptr<peer::LoopbackReflector> reflector;
  std::unique_ptr<YPPSessionWrap> caller, callee;
};

inline std::pair<std::vector<uint8_t>, std::vector<uint8_t>>
TwoPartyCall::ExchangeTones(rt::TestClock& clock, double callerTone, double calleeTone, int buffers, bool exact) {
  constexpr uint32_t kBufferMs = 20;
  constexpr double kAmplitude = 8000;
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> played;
  YPPSessionWrap* parties[] = {caller.get(), callee.get()};
  const double tones[] = {callerTone, calleeTone};
  for (int i = 0; i < buffers; ++i) {
    for (int p = 0; p < 2; ++p) {
      YPPSessionWrap& from = *parties[p];
      YPPSessionWrap& to = *parties[1 - p];
      const pelta::Format format = from.GetChannel().GetTransmitter().GetInfo().GetSpeechInfo().format;
      const uint32_t samples = format.CalcSize(kBufferMs) / 2;
      std::vector<uint8_t> pcm = channeltest::Sine(tones[p], kAmplitude, format.sampleRate, samples, samples * uint32_t(i));
      const unsigned sent = Sent(from), received = Received(to);
      EXPECT_EQ(from.GetChannel().GetTransmitter().Send(pelta::Buffer(pcm.data(), uint32_t(pcm.size())), nullptr), 1);
      // A frame is counted once it is in the far jitter buffer; over UDP the
      // far side takes a new source's frames only once its probation ends.
      EXPECT_TRUE(testsupport::Eventually([&] {
        return exact ? Received(to) == Expected(from) : Received(to) - received >= Sent(from) - sent;
      })) << "sent " << Sent(from) << ", received " << Received(to);
    }
    for (int p = 0; p < 2; ++p) {
      YPPChannel::Receiver& receiver = parties[p]->GetChannel().GetReceiver();
      std::vector<uint8_t> out(receiver.GetInfo().GetSpeechInfo().format.CalcSize(kBufferMs));
      pelta::Buffer window(out.data(), uint32_t(out.size()));
      EXPECT_EQ(receiver.Read(window, nullptr), 1);
      std::vector<uint8_t>& into = p == 0 ? played.first : played.second;
      if (i >= buffers / 2)
        into.insert(into.end(), out.begin(), out.end());
    }
    clock.Advance(kBufferMs);
  }
  return played;
}

} // namespace calltest
