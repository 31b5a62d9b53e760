// The voice session's media half against a hand-driven bridge on 127.0.0.1:
// the codec choice, the peer's openChannel and closeChannel, frames that are
// dropped and why, the media addresses, and the receive report on the test
// clock.
#include <gtest/gtest.h>

#include "channel_test_util.h"
#include "media_test_util.h"
#include "media/yrtp_source_learner.h"
#include "runtime/trace.h"
#include "session_test_util.h"

using namespace sessiontest;
using peer::RawPeer;

namespace {

using Elements = YMPSignal::Elements;
using Candidate = YRTPSocket::SendAddress::Candidate;

constexpr uint32_t kBufferMs = 20;

class YPPSessionMediaTest : public SessionTest {
protected:
  // The next signal of `type`, skipping others.
  static std::optional<YMPSignal> ReadSignalOf(RawPeer& bridge, int type) {
    for (;;) {
      auto signal = bridge.ReadSignal();
      if (!signal || signal->GetType() == type)
        return signal;
    }
  }
  static YMPSignal OpenChannel(unsigned codec) {
    YMPSignal signal(e_sig_openChannel);
    Sig::OpenChannel open(&signal);
    open.SetIdentifier(0);
    open.SetType(codec);
    return signal;
  }
  static YMPSignal CloseChannel(uint8_t number, unsigned direction) {
    YMPSignal signal(e_sig_closeChannel);
    Sig::CloseChannel close(&signal);
    close.SetIdentifier(number);
    close.SetResult(e_r_ok);
    close.SetDirection(direction);
    return signal;
  }
  // A caller whose peer has opened `codec`: both its channels are open.
  void MakeCallerWithChannels(RawPeer& bridge, unsigned codec) {
    MakeAlertedCaller(bridge);
    bridge.SendSignal(OpenChannel(codec));
    ASSERT_TRUE(sink.WaitFor("channelOpened", 2));
  }
  // The first `count` frames of a 1 kHz tone through a transmitter of `codec`.
  static std::vector<YRTPFrame> Frames(unsigned codec, size_t count) {
    channeltest::RecordingOwner owner;
    YPPChannel channel(&owner);
    EXPECT_EQ(channel.GetTransmitter().Open(codec), 1);
    const YPPCodecAudioInfo info = channel.GetTransmitter().GetInfo();
    const uint32_t rate = info.GetSpeechInfo().format.sampleRate;
    const uint32_t samples = info.GetPacketSamples();
    std::vector<YRTPFrame> frames;
    for (uint32_t i = 0; frames.size() < count; ++i) {
      auto pcm = channeltest::Sine(1000, 8000, rate, samples, samples * i);
      EXPECT_EQ(channel.GetTransmitter().Send(pelta::Buffer(pcm.data(), uint32_t(pcm.size())), nullptr), 1);
      for (YRTPFrame& frame : owner.TakeFrames())
        frames.push_back(std::move(frame));
    }
    frames.resize(count);
    return frames;
  }
  // A DTMF signal behind those sent before: once it is the `count`th to
  // reach the owner, they have all been dealt with.
  void SendDTMFBehind(RawPeer& bridge, size_t count) {
    YMPSignal dtmf(e_sig_dtmf);
    Sig::DTMF(&dtmf).SetDataBlockText("1");
    bridge.SendSignal(dtmf);
    ASSERT_TRUE(sink.WaitFor("dtmf", count));
  }
  static void SendBlock(RawPeer& bridge, const YRTPFrame& frame) { bridge.WriteAll(bridge.Frame(0, frame)); }
  // Plays out a packet at a time on the test clock, so that the receiver
  // takes in (and counts) what its jitter buffer holds.
  void PlayOut(int packets) {
    YPPChannel::Receiver& receiver = session->GetChannel().GetReceiver();
    const YPPCodecAudioInfo info = receiver.GetInfo();
    const uint32_t packetMs = info.GetPacketSamples() * 1000 / info.GetSpeechInfo().format.sampleRate;
    std::vector<uint8_t> out(info.GetPacketPCM());
    for (int i = 0; i < packets; ++i) {
      clock.Advance(packetMs);
      pelta::Buffer window(out.data(), uint32_t(out.size()));
      ASSERT_EQ(receiver.Read(window, nullptr), 1);
    }
  }
  // Sends the frames as a peer in step with the play-out: each is in the
  // jitter buffer before its packet time passes; a missing one (empty)
  // only lets the time pass.
  void SendInStep(RawPeer& bridge, const std::vector<std::optional<YRTPFrame>>& frames) {
    for (const auto& frame : frames) {
      if (frame) {
        const unsigned before = session->GetInbandReceived();
        SendBlock(bridge, *frame);
        ASSERT_TRUE(Eventually([&] { return session->GetInbandReceived() == before + 1; }));
      }
      PlayOut(1);
    }
    PlayOut(10); // past the play-out delay
  }
};

TEST_F(YPPSessionMediaTest, TheCalledSideOpensTheFirstOwnCodecThePeerHas) {
  RawPeer bridge;
  sink.capabilities = {20, 1};
  Make(0);
  ASSERT_TRUE(BringReady(bridge));
  bridge.SendSignal(CallSignal(e_sig_callSetup, "1;14"));
  auto alert = ReadCallSignal(bridge);
  ASSERT_TRUE(alert && alert->GetType() == e_sig_callAlert);
  auto open = ReadSignalOf(bridge, e_sig_openChannel);
  ASSERT_TRUE(open);
  // Channel 0, codec 20 (0x14).
  EXPECT_EQ(open->GetElements(), (Elements{{35, "0"}, {49, "14"}}));
  ASSERT_TRUE(sink.WaitFor("incoming"));
  EXPECT_EQ(sink.Events(), (std::vector<Event>{{"capabilities"}, {"channelOpened", 20, 0}, {"incoming"}}));
  EXPECT_FALSE(session->GetChannel().GetTransmitter().IsOpen());

  // The peer follows with the same codec: the transmit side opens.
  bridge.SendSignal(OpenChannel(20));
  ASSERT_TRUE(sink.WaitFor("channelOpened", 2));
  EXPECT_EQ(sink.Named("channelOpened").back(), (Event{"channelOpened", 20, 1}));
}

TEST_F(YPPSessionMediaTest, WithoutACommonCodecNoChannelOpens) {
  RawPeer bridge;
  Make(0);
  ASSERT_TRUE(BringReady(bridge));
  bridge.SendSignal(CallSignal(e_sig_callSetup, "2;50")); // neither is ours
  ASSERT_TRUE(sink.WaitFor("incoming"));
  ASSERT_EQ(session->Answer(), 1);
  // After the alert comes the connect: no openChannel in between.
  for (const int expected : {e_sig_callAlert, e_sig_callConnect}) {
    std::optional<YMPSignal> signal;
    do
      signal = bridge.ReadSignal();
    while (signal && signal->GetType() == e_sig_yrtpTransport);
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->GetType(), expected);
  }
  ASSERT_TRUE(sink.WaitFor("connected"));
  EXPECT_FALSE(sink.Has("channelOpened"));
  EXPECT_FALSE(session->GetChannel().GetReceiver().IsOpen());
}

TEST_F(YPPSessionMediaTest, ACallerFollowsThePeersCodecBothWays) {
  RawPeer bridge;
  MakeCallerWithChannels(bridge, 20);
  EXPECT_EQ(sink.Named("channelOpened"), (std::vector<Event>{{"channelOpened", 20, 1}, {"channelOpened", 20, 0}}));
  auto open = ReadSignalOf(bridge, e_sig_openChannel);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->GetElements(), (Elements{{35, "0"}, {49, "14"}}));
}

TEST_F(YPPSessionMediaTest, ACodecThatCannotTransmitIsRefusedWith523) {
  RawPeer bridge;
  MakeAlertedCaller(bridge);
  PTrace::Capture trace(1);
  bridge.SendSignal(OpenChannel(30)); // audio, but not served here
  auto close = ReadSignalOf(bridge, e_sig_closeChannel);
  ASSERT_TRUE(close);
  // Channel 0, result 523 (0x20B), direction 2: the peer closes its receive side.
  EXPECT_EQ(close->GetElements(), (Elements{{11, "20B"}, {35, "0"}, {47, "2"}}));
  EXPECT_TRUE(trace.Contains("ERR\tYPPSession OpenTransmitChannel failed, chNumber=0,capability=e_chc_gsm610"));
  EXPECT_TRUE(Eventually([&] {
    return trace.Contains("ERR\tYPPSession OpenReceiveChannel failed, chNumber=0,capability=e_chc_gsm610");
  }));
  EXPECT_FALSE(sink.Has("channelOpened"));

  // Outside the audio range nothing is tried, nothing is sent.
  bridge.SendSignal(OpenChannel(200));
  EXPECT_TRUE(Eventually([&] {
    return trace.Contains("ERR\tYPPSession OpenReceiveChannel only support audio channel now");
  }));
  EXPECT_TRUE(trace.Contains("ERR\tYPPSession OpenTransmitChannel only support audio channel now"));
}

TEST_F(YPPSessionMediaTest, ThePeersCloseChannelClosesTheSideItNames) {
  struct Case {
    const char* name;
    uint8_t number;
    unsigned direction;
    bool transmitOpen;
    bool receiveOpen;
  };
  const Case cases[] = {
      {"transmit", 0, e_cd_transmit, false, true}, {"receive", 0, e_cd_receive, true, false},
      {"both", 0, e_cd_both, false, false},        {"other direction", 0, 7, true, true},
      {"unknown channel", 5, e_cd_both, true, true},
  };
  RawPeer bridge;
  MakeCallerWithChannels(bridge, 1);
  YPPChannel& channel = session->GetChannel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopen whatever the last case closed.
    bridge.SendSignal(OpenChannel(1));
    ASSERT_TRUE(Eventually([&] { return channel.GetTransmitter().IsOpen() && channel.GetReceiver().IsOpen(); }));
    PTrace::Capture trace(1);
    bridge.SendSignal(CloseChannel(c.number, c.direction));
    SendDTMFBehind(bridge, sink.Named("dtmf").size() + 1);
    EXPECT_EQ(channel.GetTransmitter().IsOpen(), c.transmitOpen);
    EXPECT_EQ(channel.GetReceiver().IsOpen(), c.receiveOpen);
    EXPECT_EQ(trace.Contains("ERR\tYPPSession CloseChannel channel number unknown,chNumber=5"), c.number == 5);
  }
  // Closures the peer asked for are not reported.
  EXPECT_FALSE(sink.Has("channelClosed"));
}

TEST_F(YPPSessionMediaTest, FramesForAnotherChannelOrAClosedReceiverAreDropped) {
  RawPeer bridge;
  MakeAlertedCaller(bridge);
  const std::vector<YRTPFrame> frames = Frames(1, 3);
  ASSERT_EQ(frames.size(), 3u);
  PTrace::Capture trace(1);
  // Before any channel opens.
  SendBlock(bridge, frames[0]);
  ASSERT_TRUE(Eventually([&] { return session->GetInbandReceived() == 1; }));
  EXPECT_TRUE(trace.Contains("WARN\tYPPSession channel 0 not opened (inband)"));

  bridge.SendSignal(OpenChannel(1));
  ASSERT_TRUE(sink.WaitFor("channelOpened", 2));
  YRTPFrame other = frames[1];
  other.SetChannel(1);
  SendBlock(bridge, other);
  ASSERT_TRUE(Eventually([&] { return session->GetInbandReceived() == 2; }));
  EXPECT_TRUE(trace.Contains("WARN\tYPPSession unknown channel number 1 detected in yrtp (inband)"));

  // The same over UDP, enciphered with the bridge key.
  mediatest::RawUdp udp;
  YMPCypher::TEA tea;
  tea.SetKey(kKey);
  ASSERT_TRUE(session->GetMediaSocket().IsOpen());
  // The source's probation first: frames in a row on the media channel, of
  // which only the last is taken.
  for (const YRTPFrame& frame : Frames(1, YRTPSourceLearner::kProbation))
    udp.SendTo(session->GetMediaSocket().GetLocalAddress(), tea.Encrypt(frame));
  ASSERT_TRUE(Eventually([&] { return session->GetOutbandReceived() == 1; }));
  udp.SendTo(session->GetMediaSocket().GetLocalAddress(), tea.Encrypt(other));
  ASSERT_TRUE(Eventually([&] { return session->GetOutbandReceived() == 2; }));
  EXPECT_TRUE(trace.Contains("WARN\tYPPSession unknown channel number 1 detected in yrtp (outband)"));

  // Blocks that are no frame are not counted at all.
  SendBlock(bridge, YRTPFrame());
  SendBlock(bridge, frames[2]);
  ASSERT_TRUE(Eventually([&] { return session->GetInbandReceived() == 3; }));
  EXPECT_EQ(trace.Lines().size(), 3u);
}

TEST_F(YPPSessionMediaTest, ThePeersAddressesBecomeCandidates) {
  struct Case {
    const char* name;
    const char* peer;
    const char* self;
    bool lan;
  };
  const Case cases[] = {
      {"one public address", "203.0.113.7", "203.0.113.7", true},
      {"two public addresses", "203.0.113.7", "198.51.100.9", false},
      {"no addresses", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer bridge;
    Make(1);
    ASSERT_TRUE(BringReady(bridge, c.peer, c.self));
    // The own addresses go out at bridge ready: the lan one, no reflector.
    auto own = ReadSignalOf(bridge, e_sig_yrtpTransport);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->HasElement(e_ele_wanAddress));
    std::string lan;
    ASSERT_TRUE(own->GetRaw(e_ele_lanAddress, lan));
    EXPECT_EQ(lan, "127.0.0.1:" + std::to_string(session->GetMediaSocket().GetLocalAddress().GetPort()));

    YMPSignal transport(e_sig_yrtpTransport);
    Sig::YRTPTransport addresses(&transport);
    addresses.SetWanAddress("192.0.2.1:5004");
    addresses.SetLanAddress("10.1.2.3:5006");
    bridge.SendSignal(transport);
    SendDTMFBehind(bridge, 1);
    const YRTPSocket::SendAddress& send = session->GetMediaSocket().GetSendAddress();
    EXPECT_EQ(send.Get(YRTPSocket::SendAddress::e_wan).AsString(), "192.0.2.1:5004");
    EXPECT_EQ(send.Get(YRTPSocket::SendAddress::e_lan).GetPort(), c.lan ? 5006 : 0);

    // What does not parse as an address leaves the candidates as they were.
    for (const char* text : {"bogus:", "peer.example:5008", "1.2.3.4:99999"}) {
      YMPSignal bad(e_sig_yrtpTransport);
      Sig::YRTPTransport(&bad).SetWanAddress(text);
      Sig::YRTPTransport(&bad).SetLanAddress(text);
      bridge.SendSignal(bad);
    }
    SendDTMFBehind(bridge, 2);
    EXPECT_EQ(send.Get(YRTPSocket::SendAddress::e_wan).AsString(), "192.0.2.1:5004");
    EXPECT_EQ(send.Get(YRTPSocket::SendAddress::e_lan).GetPort(), c.lan ? 5006 : 0);
    session.reset();
    sink.Clear();
  }
}

TEST_F(YPPSessionMediaTest, TheReportCarriesTheReceiveCountsEvery10Seconds) {
  RawPeer bridge;
  MakeCallerWithChannels(bridge, 1);
  // Six frames with the fourth missing: one lost of six expected.
  const std::vector<YRTPFrame> frames = Frames(1, 6);
  SendInStep(bridge, {frames[0], frames[1], frames[2], std::nullopt, frames[4], frames[5]});
  YPPChannel::Receiver& receiver = session->GetChannel().GetReceiver();
  EXPECT_EQ(receiver.GetReceived(), 6u);
  EXPECT_EQ(receiver.GetLost(), 1u);

  PTrace::Capture trace(5);
  clock.Advance(YPPSession::kReportIntervalMs);
  ASSERT_TRUE(Tick());
  auto report = ReadSignalOf(bridge, e_sig_yrtpReport);
  ASSERT_TRUE(report);
  // Channel 0, 6 received, 1 lost, 256 * 1 / 6 = 42 (0x2A) per 256.
  EXPECT_EQ(report->GetElements(), (Elements{{35, "0"}, {1024, "6"}, {1025, "1"}, {1026, "2A"}}));
  // Written once the report has gone.
  EXPECT_TRUE(Eventually([&] {
    return trace.Contains("INFO\tYPPSession YRTP Stat.{\n\tInband recvd:\t5\n\tInband sent:\t0\n\tOutband "
                          "recvd:\t0\n\tOutband sent:\t0\n}");
  }));

  // The peer closes the receive side and opens it again: it counts afresh,
  // and the next report takes no difference across the two.
  bridge.SendSignal(CloseChannel(0, e_cd_receive));
  ASSERT_TRUE(Eventually([&] { return !receiver.IsOpen(); }));
  bridge.SendSignal(OpenChannel(1));
  ASSERT_TRUE(Eventually([&] { return receiver.IsOpen(); }));
  const std::vector<YRTPFrame> more = Frames(1, 2);
  SendInStep(bridge, {more[0], more[1]});
  clock.Advance(YPPSession::kReportIntervalMs);
  ASSERT_TRUE(Tick());
  report = ReadSignalOf(bridge, e_sig_yrtpReport);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->GetElements(), (Elements{{35, "0"}, {1024, "2"}, {1025, "0"}, {1026, "0"}}));
}

TEST_F(YPPSessionMediaTest, WithoutARouteTableMediaGoesThroughTheBridge) {
  PIPSocket::SetRouteTableReader([](PIPSocket::RouteTable& table) {
    table.clear();
    return true;
  });
  RawPeer bridge;
  Make(1);
  const bool ready = BringReady(bridge);
  PIPSocket::SetRouteTableReader(nullptr);
  ASSERT_TRUE(ready);
  auto setup = ReadCallSignal(bridge);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->GetType(), e_sig_callSetup);
  EXPECT_TRUE(setup->HasElement(e_ele_yrtpViaTCP));
  EXPECT_EQ(session->GetYrtpViaTCP(), 1);
  EXPECT_FALSE(session->GetMediaSocket().IsOpen());

  // Frames leave as binary blocks of the bridge connection.
  bridge.SendSignal(CallSignal(e_sig_callAlert, "1;14"));
  bridge.SendSignal(OpenChannel(1));
  ASSERT_TRUE(sink.WaitFor("channelOpened", 2));
  // One packet of G.711: 30 ms.
  std::vector<uint8_t> pcm(480);
  ASSERT_EQ(session->GetChannel().GetTransmitter().Send(pelta::Buffer(pcm.data(), 480), nullptr), 1);
  EXPECT_EQ(session->GetInbandSent(), 1u);
  std::optional<std::vector<uint8_t>> block;
  do
    block = bridge.ReadBlock();
  while (block && (*block)[0] != 0);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 1 + YRTPFrame::kHeaderSize + 240); // flag, header, 30 ms of G.711
  EXPECT_EQ((*block)[1], YRTPFrame::kVersion);
}

// A tunnelled call has no media address to tell, and tells so: the address
// signal goes with both elements left out, answering the call setup and on
// Answer.
TEST_F(YPPSessionMediaTest, ATunnelledCallSendsTheAddressSignalWithoutAddresses) {
  PIPSocket::SetRouteTableReader([](PIPSocket::RouteTable& table) {
    table.clear();
    return true;
  });
  RawPeer bridge;
  Make(0);
  const bool ready = BringReady(bridge);
  PIPSocket::SetRouteTableReader(nullptr);
  ASSERT_TRUE(ready);
  ASSERT_FALSE(session->GetMediaSocket().IsOpen());
  bridge.SendSignal(CallSignal(e_sig_callSetup, "1;14"));
  ASSERT_TRUE(sink.WaitFor("incoming"));
  ASSERT_EQ(session->Answer(), 1);

  std::vector<int> types;
  for (;;) {
    auto signal = bridge.ReadSignal();
    ASSERT_TRUE(signal);
    types.push_back(signal->GetType());
    if (signal->GetType() == e_sig_yrtpTransport) {
      EXPECT_EQ(signal->GetElements(), Elements{});
    }
    if (signal->GetType() == e_sig_callConnect)
      break;
  }
  EXPECT_EQ(types, (std::vector<int>{e_sig_yrtpTransport, e_sig_callAlert, e_sig_openChannel,
                                     e_sig_yrtpTransport, e_sig_callConnect}));
}

// A block read in the same pass as the release still reaches the session.
TEST_F(YPPSessionMediaTest, ACallThatIsOverOpensNoChannel) {
  RawPeer bridge;
  MakeAlertedCaller(bridge);
  ASSERT_EQ(session->Release(e_r_ok, e_actor_self, 0), 1);
  const size_t before = sink.Events().size();
  YMPSignal open = OpenChannel(20);
  bool keep = false;
  session->OnSignal(session.get(), &open, keep);
  YMPSignal dtmf(e_sig_dtmf);
  Sig::DTMF(&dtmf).SetDataBlockText("1");
  session->OnSignal(session.get(), &dtmf, keep);
  EXPECT_FALSE(session->GetChannel().GetTransmitter().IsOpen());
  EXPECT_FALSE(session->GetChannel().GetReceiver().IsOpen());
  EXPECT_EQ(sink.Events().size(), before);
}

} // namespace
