// Two voice session wrappers in one call through the loopback bridge: the
// codec both sides use, audio both ways over UDP and through the bridge,
// every event on the GUI thread in order, and what destroying a wrapper
// delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "runtime/trace.h"
#include "two_party_call.h"

using namespace calltest;

namespace {

constexpr double kCallerTone = 1000;
constexpr double kCalleeTone = 1500;
constexpr int kBuffers = 100; // 2 s of 20 ms buffers
constexpr int kRuns = 30;

class YPPSessionWrapTest : public TwoPartyCall {
protected:
  void SetUp() override {
    TwoPartyCall::SetUp();
    callerSink.capabilities = {1, 20};
    calleeSink.capabilities = {20, 1};
  }

  // Connected, both channels open on both sides, media paths known.
  void ConnectedCall(const Options& options = {}) {
    StartCall(options);
    Answer();
    ASSERT_TRUE(ServeChannelsOpen());
    ASSERT_TRUE(ServeMediaPathsOpen());
  }

  // Each side hears the other's tone.
  void ExpectTonesBothWays(bool exact = true) {
    const auto [callerHeard, calleeHeard] = ExchangeTones(clock, kCallerTone, kCalleeTone, kBuffers, exact);
    for (const auto& [heard, tone] : {std::pair{callerHeard, kCalleeTone}, std::pair{calleeHeard, kCallerTone}}) {
      const std::vector<double> samples = channeltest::Samples(heard);
      EXPECT_GT(channeltest::Rms(samples), 1000);
      EXPECT_NEAR(channeltest::StrongestFrequency(samples, 8000, 300, 3000), tone, 25);
    }
  }

  rt::TestClock clock;
};

TEST_F(YPPSessionWrapTest, BothSidesUseTheCalledSidesCodecAndReportTheChannels) {
  ConnectedCall();
  // G.723.1 at 6.3 kbit/s: 8 kHz 16-bit mono, 240 samples in 24 bytes, one
  // frame a packet.
  const pelta::Format pcm(8000, 16, 1);
  for (RecordingSink* sink : {&callerSink, &calleeSink}) {
    std::vector<Event> opened = sink->Named("channelOpened");
    ASSERT_EQ(opened.size(), 2u);
    std::vector<int> directions;
    for (const Event& e : opened) {
      const pelta::codec::SpeechInfo& info = e.info.GetSpeechInfo();
      EXPECT_EQ(e.info.GetCodec(), 20u);
      EXPECT_EQ(info.format.sampleRate, pcm.sampleRate);
      EXPECT_EQ(info.format.bitsPerSample, pcm.bitsPerSample);
      EXPECT_EQ(info.format.channels, pcm.channels);
      EXPECT_EQ(info.frameSamples, 240u);
      EXPECT_EQ(info.frameBytes, 24u);
      EXPECT_EQ(info.framesPerPacket, 1u);
      directions.push_back(e.info.GetDirection());
    }
    std::sort(directions.begin(), directions.end());
    EXPECT_EQ(directions, (std::vector<int>{0, 1}));
  }
  // The called side chose on its alert: its receive channel came first.
  EXPECT_EQ(calleeSink.events[1], (Event{"channelOpened", 20, 0}));
  EXPECT_TRUE(callerSink.AllOn(gui));
  EXPECT_TRUE(calleeSink.AllOn(gui));
}

TEST_F(YPPSessionWrapTest, AToneCrossesTheCallBothWaysOverUdp) {
  ConnectedCall();
  ExpectTonesBothWays();
  for (YPPSessionWrap* party : {caller.get(), callee.get()}) {
    EXPECT_EQ(party->GetYrtpViaTCP(), 0);
    EXPECT_GE(party->GetOutbandSent(), 60u); // 2 s of 30 ms packets
    EXPECT_GE(party->GetOutbandReceived(), 60u);
    EXPECT_EQ(party->GetInbandSent(), 0u);
    EXPECT_EQ(party->GetInbandReceived(), 0u);
  }
}

TEST_F(YPPSessionWrapTest, OneSideWithoutARouteTunnelsTheCallBothWays) {
  EmptyFirstRouteTable();
  ConnectedCall();
  // Whichever side read the empty table asked for the tunnel and has no
  // media socket; the other follows it.
  const bool callerTunnels = caller->GetYrtpViaTCP() != 0;
  YPPSessionWrap& tunnels = callerTunnels ? *caller : *callee;
  YPPSessionWrap& follows = callerTunnels ? *callee : *caller;
  EXPECT_EQ(tunnels.GetYrtpViaTCP(), 1);
  EXPECT_FALSE(tunnels.GetMediaSocket().IsOpen());
  EXPECT_EQ(follows.GetYrtpViaTCP(), 0);
  EXPECT_EQ(follows.GetRemoteCallInfo().GetYrtpViaTCP(), 1);
  ExpectTonesBothWays();
  for (YPPSessionWrap* party : {caller.get(), callee.get()}) {
    EXPECT_GE(party->GetInbandSent(), 60u);
    EXPECT_GE(party->GetInbandReceived(), 60u);
    EXPECT_EQ(party->GetOutbandSent(), 0u);
    EXPECT_EQ(party->GetOutbandReceived(), 0u);
  }
}

TEST_F(YPPSessionWrapTest, ACalleeWithoutAReflectorStillExchangesAudio) {
  ConnectedCall({.callerReflector = true, .calleeReflector = false});
  ExpectTonesBothWays();
  EXPECT_GT(callee->GetOutbandReceived(), 0u);
  EXPECT_FALSE(callee->GetMediaSocket().GetPublicAddress().GetAddress().IsValid());
  // Only the caller's probes reached the reflector.
  ASSERT_TRUE(testsupport::Eventually([&] { return reflector->GetProbeCount() >= unsigned(YRTPSocket::kProbeCopies); }));
  EXPECT_EQ(reflector->GetProbeCount(), unsigned(YRTPSocket::kProbeCopies));
}

// The far party opens its channel again (a new random first number, its
// timestamps from one packet) and, at the same moment, reaches the agent
// from a new port, as a NAT's new mapping would have it: the agent as the
// called side and as the calling side, twice each. A second of its audio
// later the agent has followed it, and both hear each other again.
TEST_F(YPPSessionWrapTest, AFarPartyThatMovesAndStartsAfreshIsHeardAgain) {
  ConnectedCall();
  ExpectTonesBothWays();
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    YPPSessionWrap& farParty = run % 2 == 0 ? *caller : *callee;
    YPPSessionWrap& agentParty = run % 2 == 0 ? *callee : *caller;
    YRTPSocket& far = farParty.GetMediaSocket();
    const IPPort agent(PIPSocket::Address::GetLoopback(), agentParty.GetMediaSocket().GetLocalAddress().GetPort());
    const uint16_t oldPort = far.GetLocalAddress().GetPort();
    far.Close();
    ASSERT_EQ(far.Open(), 1);
    far.SetWanAddress(agent); // the mapping moved, not what the far party knows
    const IPPort moved(PIPSocket::Address::GetLoopback(), far.GetLocalAddress().GetPort());
    ASSERT_NE(moved.GetPort(), oldPort);
    YPPChannel::Transmitter& transmitter = farParty.GetChannel().GetTransmitter();
    transmitter.Close();
    ASSERT_EQ(transmitter.Open(20), 1);

    const pelta::Format format = transmitter.GetInfo().GetSpeechInfo().format;
    std::vector<uint8_t> pcm(format.CalcSize(20));
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(transmitter.Send(pelta::Buffer(pcm.data(), uint32_t(pcm.size())), nullptr), 1);
      clock.Advance(20);
    }
    ASSERT_TRUE(testsupport::Eventually([&] { return agentParty.GetMediaSocket().GetSourceLearner().GetAdopted() == moved; }));
    // The agent's frames now go to the new port, whose socket takes them
    // after their probation.
    YPPChannel::Transmitter& agentTransmitter = agentParty.GetChannel().GetTransmitter();
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(agentTransmitter.Send(pelta::Buffer(pcm.data(), uint32_t(pcm.size())), nullptr), 1);
      clock.Advance(20);
    }
    ASSERT_TRUE(testsupport::Eventually([&] { return far.GetSourceLearner().GetAdopted() == agent; }));
    ExpectTonesBothWays(false);
    EXPECT_EQ(agentParty.GetMediaSocket().GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), moved);
  }
}

TEST_F(YPPSessionWrapTest, EventsReachTheGuiThreadInOrderEachTraced) {
  PTrace::Capture trace(3);
  StartCall();
  Answer();
  ASSERT_EQ(caller->SendDTMF("12#"), 1);
  ASSERT_TRUE(Serve([&] { return calleeSink.Count("dtmf") == 1; }));
  ASSERT_EQ(callee->Release(e_r_ok, e_actor_self, 1), 1);
  ASSERT_TRUE(Serve([&] { return callerSink.Count("released") == 1 && calleeSink.Count("released") == 1; }));

  EXPECT_EQ(callerSink.CallEvents(), (std::vector<Event>{{"capabilities"},
                                                         {"alerting"},
                                                         {"connected"},
                                                         {"released", e_r_ok, e_actor_peer}}));
  EXPECT_EQ(calleeSink.CallEvents(), (std::vector<Event>{{"capabilities"},
                                                         {"incoming"},
                                                         {"connected"},
                                                         {"dtmf", 1, 0, "12#"},
                                                         {"released", e_r_ok, e_actor_self}}));
  // Each side's channels close, transmit first, before its release.
  for (const RecordingSink* sink : {&callerSink, &calleeSink}) {
    const std::vector<Event>& events = sink->events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<Event>(events.end() - 3, events.end() - 1),
              (std::vector<Event>{{"channelClosed", 20, 1}, {"channelClosed", 20, 0}}));
    EXPECT_TRUE(sink->AllOn(gui));
  }
  // One trace line per message handled, the DTMF as 0x806B.
  size_t handled = 0;
  for (const std::string& line : trace.Lines())
    handled += line.find("INFO\tYPPSWEventDispatcher handled msg ") == 0;
  EXPECT_EQ(handled, callerSink.events.size() + calleeSink.events.size());
  EXPECT_TRUE(trace.Contains("INFO\tYPPSWEventDispatcher handled msg 32875"));
  EXPECT_TRUE(trace.Contains("INFO\tYPPSWEventDispatcher handled msg 32877")); // 0x806D, sent

  // A number of nobody's is traced and left alone.
  const size_t before = calleeSink.events.size();
  ASSERT_EQ(callee->GetDispatcher().Post(0x8070, 0, 0, 0), 1);
  ASSERT_TRUE(Serve([&] { return trace.Contains("INFO\tYPPSWEventDispatcher handled msg 32880"); }));
  EXPECT_EQ(calleeSink.events.size(), before);
}

TEST_F(YPPSessionWrapTest, DestroyingAConnectedCallReportsItsEndBeforeReturning) {
  ConnectedCall();
  callee.reset();
  const std::vector<Event>& ended = calleeSink.events;
  ASSERT_GE(ended.size(), 3u);
  EXPECT_EQ(std::vector<Event>(ended.end() - 3, ended.end()),
            (std::vector<Event>{{"channelClosed", 20, 1}, {"channelClosed", 20, 0}, {"released", 772, 1}}));
  EXPECT_TRUE(calleeSink.AllOn(gui));

  // The other side hears the release; destroying it then adds nothing.
  ASSERT_TRUE(Serve([&] { return callerSink.Count("released") == 1; }));
  EXPECT_EQ(callerSink.Named("released")[0], (Event{"released", 772, e_actor_peer}));
  const size_t heard = callerSink.events.size();
  caller.reset();
  msgwin::DispatchPending();
  EXPECT_EQ(callerSink.events.size(), heard);
}

TEST_F(YPPSessionWrapTest, DestroyingWhileTheCapabilitiesAreAskedCompletes) {
  std::mt19937 random(17);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    callerSink.events.clear();
    calleeSink.events.clear();
    MakeParties();
    ConnectBoth();
    // The bridge has answered both: each pump is about to ask this thread,
    // which does not serve it before destroying the wrappers.
    ASSERT_TRUE(testsupport::Eventually([&] { return bridge->GetReadyPairs() == 1; }));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    callee.reset();
    caller.reset();
    // Exactly one release each, the last event; the caller may have heard
    // of the callee's first (from the callee, or from the bridge when the
    // callee went before it was ready).
    for (const RecordingSink* sink : {&callerSink, &calleeSink}) {
      ASSERT_FALSE(sink->events.empty());
      EXPECT_EQ(sink->Count("released"), 1u);
      EXPECT_EQ(sink->events.back().name, "released");
    }
    EXPECT_EQ(calleeSink.events.back(), (Event{"released", 772, e_actor_self}));
    bridge.reset();
    reflector.reset();
  }
}

} // namespace
