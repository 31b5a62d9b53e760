// The media socket on 127.0.0.1: binding in the media range and the "RTP"
// group, whole-datagram enciphering, what is delivered and what is dropped,
// reflector discovery, keep-alive rhythm, the destination choice and the
// move to the next candidate when the peer falls silent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "media/udp_reflect_data.h"
#include "media_test_util.h"
#include "network/port_range.h"
#include "network/socket_event_pump_group.h"
#include "peer_bridge/loopback_reflector.h"
#include "protocol/ymp_cypher.h"
#include "runtime/trace.h"

using namespace mediatest;

namespace {

const std::vector<uint8_t> kBridgeKey{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01};

YRTPFrame MakeFrame(uint16_t sequence, size_t payload, uint8_t fill = 0x5A) {
  YRTPFrame frame;
  frame.SetSequence(sequence);
  frame.SetTimestamp(uint32_t(sequence) * 160);
  frame.SetPayloadSize(payload);
  std::fill(frame.GetPayload(), frame.GetPayload() + payload, fill);
  return frame;
}

PBYTEArray Encipher(const PBYTEArray& bytes) { return YMPCypher::TEA(kBridgeKey).Encrypt(bytes); }

IPPort LoopbackPort(const YRTPSocket& socket) {
  return IPPort(PIPSocket::Address::GetLoopback(), socket.GetLocalAddress().GetPort());
}

class MediaSocketTest : public MediaTest {
protected:
  void TearDown() override {
    media.Close();
    reflector.Stop();
    MediaTest::TearDown();
  }
  // Opens keyed, with the far end as the wan candidate.
  void OpenTowards(RawUdp& far, bool keyed = true) {
    if (keyed)
      media.SetCypherKey(kBridgeKey);
    ASSERT_EQ(media.Open(), 1);
    media.SetWanAddress(far.Address());
  }
  // The far end's probation: frames in a row, of which the last is taken.
  void Adopt(RawUdp& far, uint16_t first = 1, bool keyed = true) {
    const size_t before = owner.MediaCount();
    for (int i = 0; i < YRTPSourceLearner::kProbation; ++i) {
      const YRTPFrame frame = MakeFrame(uint16_t(first + i), 10);
      far.SendTo(media.GetLocalAddress(), keyed ? Encipher(frame) : static_cast<const PBYTEArray&>(frame));
    }
    ASSERT_TRUE(Eventually([&] { return owner.MediaCount() == before + 1; }));
    ASSERT_EQ(media.GetSourceLearner().GetAdopted(), far.Address());
  }

  RecordingMediaOwner owner;
  peer::LoopbackReflector reflector;
  TickingSocket media{&owner};
};

TEST_F(MediaSocketTest, OpenBindsTheNextMediaPortInTheRtpGroup) {
  ASSERT_EQ(media.Open(), 1);
  const uint16_t port = media.GetLocalAddress().GetPort();
  EXPECT_GE(port, 5000);
  EXPECT_LE(port, 5999);
  EXPECT_TRUE(media.GetSocket().GetEvent().IsBound());
  // One pump: the fixture's starter socket and this one.
  EXPECT_EQ(SocketEventPumpManager::Instance().GetPumpLoads(RTPPumpGroup()), std::vector<int>{2});
  // Opening again rotates to another port and closes the old one.
  ASSERT_EQ(media.Open(), 1);
  EXPECT_NE(media.GetLocalAddress().GetPort(), port);
  media.Close();
  EXPECT_FALSE(media.IsOpen());
  EXPECT_FALSE(media.GetSocket().GetEvent().IsBound());
}

TEST_F(MediaSocketTest, OpenGivesUpAfterAHundredTakenPorts) {
  // Test programs running beside this one take media ports too, and may let
  // one of ours go free mid-way: a few tries, each further along the range.
  bool refused = false;
  for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
    for (int i = 0; i < 150 + ::getpid() % 300; ++i)
      MediaPortRange().GetNext();
    // The next hundred ports, in the order Open takes them.
    const uint16_t next = MediaPortRange().GetNext();
    std::vector<std::unique_ptr<SocketUDP>> taken;
    for (int i = 0; i < YRTPSocket::kBindAttempts; ++i) {
      const uint16_t port = uint16_t(5000 + (next + 1 + i - 5000) % 1000);
      auto socket = std::make_unique<SocketUDP>();
      socket->Open(IPPort(PIPSocket::Address::GetAny(), port));
      taken.push_back(std::move(socket));
    }
    PTrace::Capture capture(0);
    refused = media.Open() == 0;
    if (refused) {
      EXPECT_FALSE(media.IsOpen());
      EXPECT_TRUE(capture.Contains("ERR\tYRTPSocket no free media port"));
    }
    media.Close();
    for (auto& socket : taken)
      socket->Close(true);
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(media.Open(), 1);
}

TEST_F(MediaSocketTest, SendEnciphersTheWholeDatagramWithTheBridgeKey) {
  RawUdp far;
  OpenTowards(far);
  const YRTPFrame frame = MakeFrame(7, 24);
  ASSERT_EQ(media.Send(frame), 1);
  auto got = far.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), frame.size());
  EXPECT_NE(*got, static_cast<const PBYTEArray&>(frame));
  EXPECT_EQ(YMPCypher::TEA(kBridgeKey).Decrypt(*got), static_cast<const PBYTEArray&>(frame));
  EXPECT_EQ(media.GetSentCount(), 1u);

  // An empty key switches the cipher off: the frame goes out as it is.
  media.SetCypherKey({});
  ASSERT_EQ(media.Send(frame), 1);
  got = far.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, static_cast<const PBYTEArray&>(frame));
}

TEST_F(MediaSocketTest, SendFailsWhenClosedOrWithoutDestination) {
  EXPECT_EQ(media.Send(MakeFrame(1, 10)), 0);
  ASSERT_EQ(media.Open(), 1);
  EXPECT_EQ(media.Send(MakeFrame(1, 10)), 0); // no candidate yet
  EXPECT_EQ(media.GetSentCount(), 0u);
}

TEST_F(MediaSocketTest, ReceivedFramesAreDecipheredAndDeliveredOnceTheSourceIsAdopted) {
  RawUdp far;
  OpenTowards(far);
  for (uint16_t sequence = 9; sequence <= 13; ++sequence)
    far.SendTo(media.GetLocalAddress(), Encipher(MakeFrame(sequence, 160, uint8_t(sequence))));
  // Three frames of probation, then the source is the call's.
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() == 2; }));
  EXPECT_EQ(owner.MediaAt(0), static_cast<const PBYTEArray&>(MakeFrame(12, 160, 12)));
  EXPECT_EQ(owner.MediaAt(1), static_cast<const PBYTEArray&>(MakeFrame(13, 160, 13)));
  EXPECT_EQ(media.GetReceivedCount(), 2u);
}

// A bridged or mirrored network delivers each datagram twice.
TEST_F(MediaSocketTest, APathThatDeliversEveryDatagramTwiceIsHeardFromTheStart) {
  RawUdp far;
  OpenTowards(far);
  for (uint16_t sequence = 1; sequence <= 10; ++sequence) {
    const PBYTEArray datagram = Encipher(MakeFrame(sequence, 160, uint8_t(sequence)));
    far.SendTo(media.GetLocalAddress(), datagram);
    far.SendTo(media.GetLocalAddress(), datagram);
  }
  far.SendTo(media.GetLocalAddress(), Encipher(MakeFrame(11, 160, 11))); // once: all before it were read
  // Three frames of probation, then each frame once.
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() == 8; }));
  for (uint16_t sequence = 4; sequence <= 11; ++sequence) {
    const PBYTEArray frame = MakeFrame(sequence, 160, uint8_t(sequence));
    EXPECT_EQ(owner.MediaAt(size_t(sequence - 4)), frame) << sequence;
  }
}

TEST_F(MediaSocketTest, WhatIsDroppedAndWhatIsCounted) {
  RawUdp far;
  OpenTowards(far);
  struct Case {
    const char* what;
    PBYTEArray plain; // enciphered before sending
    bool counted;
    bool delivered;
  };
  PBYTEArray wrongVersion = MakeFrame(3, 20);
  wrongVersion[0] = 0x80;
  const Case cases[] = {
      {"keep-alive", YRTPFrame(), true, false},
      {"seven bytes", PBYTEArray{0x40, 0, 0, 0, 0, 0, 0}, false, false},
      {"version 10", wrongVersion, false, false},
      {"1024 bytes", MakeFrame(4, 1024 - 8), true, true},
      {"1025 bytes", MakeFrame(5, 1025 - 8), false, false},
      {"65000 bytes", MakeFrame(6, 65000), false, false},
      {"one payload byte", MakeFrame(7, 1), true, true},
  };
  Adopt(far);
  unsigned counted = 1;
  size_t delivered = 1;
  uint16_t sequence = YRTPSourceLearner::kProbation;
  for (auto c : cases) {
    // Each frame a number and a time of its own: a number taken before is a
    // replay, and so is a newer number with an older time.
    if (c.plain.size() >= YRTPFrame::kHeaderSize) {
      ++sequence;
      YRTPFrame header(c.plain.data(), c.plain.size());
      header.SetSequence(sequence);
      header.SetTimestamp(uint32_t(sequence) * 160);
      std::copy(header.begin(), header.begin() + YRTPFrame::kHeaderSize, c.plain.begin());
    }
    far.SendTo(media.GetLocalAddress(), Encipher(c.plain));
    // A marker frame after each case: once it is in, the case was handled.
    const YRTPFrame marker = MakeFrame(++sequence, 2, 0xEE);
    far.SendTo(media.GetLocalAddress(), Encipher(marker));
    counted += (c.counted ? 1 : 0) + 1;
    delivered += (c.delivered ? 1 : 0) + 1;
    ASSERT_TRUE(Eventually([&] { return owner.MediaCount() >= delivered; })) << c.what;
    EXPECT_EQ(owner.MediaCount(), delivered) << c.what;
    EXPECT_EQ(media.GetReceivedCount(), counted) << c.what;
    if (c.delivered) {
      EXPECT_EQ(owner.MediaAt(delivered - 2), c.plain) << c.what;
    }
    EXPECT_EQ(owner.MediaAt(delivered - 1), static_cast<const PBYTEArray&>(marker)) << c.what;
  }
}

TEST_F(MediaSocketTest, ForeignReplyIsTakenAsMediaAndDroppedByTheVersion) {
  RawUdp far;
  ASSERT_EQ(media.Open(), 1); // plain: the bytes arrive as sent
  media.SetWanAddress(far.Address());
  Adopt(far, 1, false);
  UDPReflectData strangersProbe;
  strangersProbe[0] = 0x00; // not version 01 either way
  far.SendTo(media.GetLocalAddress(), UDPReflectData::MakeReply(strangersProbe.data(), far.Address()));
  far.SendTo(media.GetLocalAddress(), MakeFrame(5, 4));
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() == 2; }));
  EXPECT_EQ(media.GetReceivedCount(), 2u);
  EXPECT_TRUE(owner.Publics().empty());
  EXPECT_EQ(media.GetPublicAddress(), IPPort());
}

TEST_F(MediaSocketTest, ReflectorGivesThePublicAddressOnce) {
  ASSERT_TRUE(reflector.Start());
  media.SetReflectorAddress(reflector.GetAddress());
  ASSERT_EQ(media.Open(), 1);
  media.GetSocket().GetEvent().Add(e_timer);
  ASSERT_TRUE(Eventually([&] { return reflector.GetProbeCount() == 3; }));
  ASSERT_TRUE(Eventually([&] { return owner.Publics().size() == 1; }));
  const IPPort expected = LoopbackPort(media);
  EXPECT_EQ(owner.Publics()[0], expected);
  EXPECT_EQ(owner.Locals()[0], media.GetLocalAddress());
  EXPECT_EQ(media.GetPublicAddress(), expected);
  // Three replies, one report; and no probes once the address is known.
  for (int i = 0; i < 11; ++i)
    Tick(media);
  EXPECT_EQ(reflector.GetProbeCount(), 3u);
  EXPECT_EQ(owner.Publics().size(), 1u);
  EXPECT_EQ(media.GetReceivedCount(), 0u); // replies are not media
}

TEST_F(MediaSocketTest, NatAddressIsReportedAndProbesRepeatUntilAnswered) {
  ASSERT_TRUE(reflector.Start());
  reflector.SetSilent(true);
  const IPPort nat(PIPSocket::Address(198, 51, 100, 7), 40000);
  reflector.SetReportedAddress(nat);
  media.SetReflectorAddress(reflector.GetAddress());
  ASSERT_EQ(media.Open(), 1);
  media.GetSocket().GetEvent().Add(e_timer);
  ASSERT_TRUE(Eventually([&] { return reflector.GetProbeCount() == 3; }));
  for (int i = 0; i < 4; ++i)
    Tick(media);
  EXPECT_EQ(reflector.GetProbeCount(), 3u);
  reflector.SetSilent(false);
  Tick(media); // 5 s after Open: three more probes
  ASSERT_TRUE(Eventually([&] { return owner.Publics().size() == 1; }));
  ASSERT_TRUE(Eventually([&] { return reflector.GetProbeCount() == 6; }));
  EXPECT_EQ(owner.Publics()[0], nat);
  EXPECT_EQ(owner.Publics().size(), 1u); // three replies, one report
}

TEST_F(MediaSocketTest, IdleSocketSendsAnEmptyFrameEverySecondTick) {
  RawUdp far;
  OpenTowards(far);
  media.GetSocket().GetEvent().Add(e_timer);
  const PBYTEArray keepAlive = Encipher(YRTPFrame());
  std::vector<int> sentAt;
  for (int tick = 1; tick <= 6; ++tick) {
    Tick(media);
    if (far.HasData(tick % 2 ? kWaitMs : 30)) {
      auto got = far.Receive();
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, keepAlive);
      sentAt.push_back(tick);
    }
  }
  EXPECT_EQ(sentAt, (std::vector<int>{1, 3, 5}));

  // Media flowing between ticks keeps the keep-alive away.
  for (int tick = 0; tick < 4; ++tick) {
    ASSERT_EQ(media.Send(MakeFrame(uint16_t(tick), 24)), 1);
    ASSERT_TRUE(far.Receive());
    Tick(media);
    EXPECT_FALSE(far.HasData(30)) << tick;
  }
}

TEST_F(MediaSocketTest, MediaFromAnotherAddressRedirectsTheNextSend) {
  RawUdp announced, actual;
  OpenTowards(announced);
  Adopt(actual);
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), actual.Address());
  ASSERT_EQ(media.Send(MakeFrame(2, 10)), 1);
  EXPECT_TRUE(actual.Receive());
  EXPECT_FALSE(announced.HasData(30));
}

TEST_F(MediaSocketTest, StrangerCannotTakeTheCallsMedia) {
  RawUdp peer, stranger;
  OpenTowards(peer);
  Adopt(peer);
  // Random bytes: a quarter of them decipher to version 01.
  std::mt19937 rng(20261214);
  for (int i = 0; i < 64; ++i) {
    PBYTEArray junk(9 + rng() % 40);
    for (auto& b : junk)
      b = uint8_t(rng());
    stranger.SendTo(media.GetLocalAddress(), junk);
  }
  // Proper frames too, but never four in a row; and keep-alives.
  for (uint16_t sequence : {50, 51, 52, 60, 61, 62, 70}) {
    stranger.SendTo(media.GetLocalAddress(), Encipher(MakeFrame(sequence, 10, 0xBD)));
    stranger.SendTo(media.GetLocalAddress(), Encipher(YRTPFrame()));
  }
  const YRTPFrame marker = MakeFrame(5, 10, 0xEE);
  peer.SendTo(media.GetLocalAddress(), Encipher(marker));
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() >= 2; }));
  EXPECT_EQ(owner.MediaCount(), 2u);
  EXPECT_EQ(owner.MediaAt(1), static_cast<const PBYTEArray&>(marker));
  // Two frames of the peer's, and the stranger's seven keep-alives: those
  // count whoever sends them, and move nothing.
  EXPECT_EQ(media.GetReceivedCount(), 2u + 7u);
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), peer.Address());
  ASSERT_EQ(media.Send(MakeFrame(9, 10)), 1);
  EXPECT_TRUE(peer.Receive());
  EXPECT_FALSE(stranger.HasData(30));
}

TEST_F(MediaSocketTest, KeepAlivesCountWhateverTheirSourceAndMoveNothing) {
  RawUdp wan, stranger, later;
  OpenTowards(wan);
  const PBYTEArray keepAlive = Encipher(YRTPFrame());
  // In turn: a stranger's, the announced wan's, the wan's probation.
  stranger.SendTo(media.GetLocalAddress(), keepAlive);
  wan.SendTo(media.GetLocalAddress(), keepAlive);
  Adopt(wan);
  EXPECT_EQ(media.GetReceivedCount(), 3u);
  clock.Advance(YRTPSourceLearner::kSilenceMs); // the wan falls silent
  Adopt(later, 20);
  const unsigned before = media.GetReceivedCount();
  later.SendTo(media.GetLocalAddress(), keepAlive);
  stranger.SendTo(media.GetLocalAddress(), keepAlive);
  later.SendTo(media.GetLocalAddress(), Encipher(MakeFrame(24, 10)));
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() == 3; }));
  EXPECT_EQ(media.GetReceivedCount(), before + 3);
  EXPECT_EQ(media.GetSourceLearner().GetAdopted(), later.Address());
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), later.Address());
}

// A peer behind NAT keeps the path open from a port it never announced: its
// keep-alives are heard, so the chosen candidate stays, and none of them
// becomes the destination.
TEST_F(MediaSocketTest, KeepAlivesFromAnUnannouncedPortHoldTheCandidate) {
  RawUdp wan, forwarder, natted;
  OpenTowards(wan);
  media.SetForwarderAddress(forwarder.Address());
  media.GetSocket().GetEvent().Add(e_timer);
  const PBYTEArray keepAlive = Encipher(YRTPFrame());
  for (int tick = 1; tick <= 2 * int(YRTPSocket::kSilentTicks) + 2; ++tick) {
    const unsigned before = media.GetReceivedCount();
    natted.SendTo(media.GetLocalAddress(), keepAlive);
    ASSERT_TRUE(Eventually([&] { return media.GetReceivedCount() > before; })) << tick;
    Tick(media);
  }
  EXPECT_EQ(media.GetSendAddress().GetRound(), 1);
  EXPECT_EQ(media.GetSocket().GetSendAddress(), wan.Address());
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), IPPort());
  EXPECT_EQ(media.GetSourceLearner().GetAdopted(), IPPort());
}

// Frames captured on the path and sent again unchanged from another port,
// once and then in a loop, move nothing and deliver nothing; the peer's own
// move to a new port (its NAT's new mapping), with newer numbers, still
// takes the path within its probation once the old port is silent.
TEST_F(MediaSocketTest, ReplayedFramesMoveNothingButARebindDoes) {
  RawUdp peer, replayer, rebound;
  OpenTowards(peer);
  Adopt(peer);
  std::vector<PBYTEArray> captured;
  for (uint16_t sequence = 5; sequence <= 8; ++sequence) {
    captured.push_back(Encipher(MakeFrame(sequence, 10, uint8_t(sequence))));
    peer.SendTo(media.GetLocalAddress(), captured.back());
  }
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() == 5; }));
  for (int round = 0; round < 10; ++round)
    for (const PBYTEArray& datagram : captured)
      replayer.SendTo(media.GetLocalAddress(), datagram);
  const YRTPFrame marker = MakeFrame(9, 10, 0xEE);
  peer.SendTo(media.GetLocalAddress(), Encipher(marker));
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() >= 6; }));
  EXPECT_EQ(owner.MediaCount(), 6u);
  EXPECT_EQ(owner.MediaAt(5), static_cast<const PBYTEArray&>(marker));
  EXPECT_EQ(media.GetSourceLearner().GetAdopted(), peer.Address());
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), peer.Address());
  ASSERT_EQ(media.Send(MakeFrame(1, 10)), 1);
  EXPECT_TRUE(peer.Receive());
  EXPECT_FALSE(replayer.HasData(30));

  clock.Advance(YRTPSourceLearner::kSilenceMs); // the old port falls silent
  Adopt(rebound, 10);
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), rebound.Address());
  ASSERT_EQ(media.Send(MakeFrame(2, 10)), 1);
  EXPECT_TRUE(rebound.Receive());
  EXPECT_FALSE(peer.HasData(30));
}

// The agent's own frames, read where they arrive and sent back unchanged
// from another port once the peer has paused, take nothing, whether the
// agent's numbers run ahead of the peer's or behind; the peer's next frame
// is taken. Its move to a new port is followed only once the old port has
// been silent, a fraction of a second on the test clock.
TEST_F(MediaSocketTest, OwnFramesSentBackTakeNothingAndARebindWaitsForSilence) {
  RawUdp peer, reflector, rebound;
  OpenTowards(peer);
  Adopt(peer, 100);
  uint16_t next = 100 + YRTPSourceLearner::kProbation;
  size_t delivered = 1;
  for (const uint16_t agentFirst : {uint16_t(1100), uint16_t(65000)}) {
    std::vector<PBYTEArray> captured;
    for (uint16_t i = 0; i < 2 * YRTPSourceLearner::kProbation; ++i) {
      ASSERT_EQ(media.Send(MakeFrame(uint16_t(agentFirst + i), 10, 0xA5)), 1);
      auto got = peer.Receive();
      ASSERT_TRUE(got);
      captured.push_back(*got);
    }
    clock.Advance(YRTPSourceLearner::kSilenceMs);
    for (int round = 0; round < 3; ++round)
      for (const PBYTEArray& datagram : captured)
        reflector.SendTo(media.GetLocalAddress(), datagram);
    const YRTPFrame marker = MakeFrame(next++, 10, 0xEE);
    peer.SendTo(media.GetLocalAddress(), Encipher(marker));
    ++delivered;
    ASSERT_TRUE(Eventually([&] { return owner.MediaCount() >= delivered; })) << agentFirst;
    EXPECT_EQ(owner.MediaCount(), delivered) << agentFirst;
    EXPECT_EQ(owner.MediaAt(delivered - 1), static_cast<const PBYTEArray&>(marker)) << agentFirst;
  }
  EXPECT_EQ(media.GetSourceLearner().GetAdopted(), peer.Address());
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), peer.Address());
  EXPECT_FALSE(reflector.HasData(30));

  // The same stream from a new port, the old one having spoken just now.
  for (int i = 0; i < YRTPSourceLearner::kProbation; ++i)
    rebound.SendTo(media.GetLocalAddress(), Encipher(MakeFrame(next++, 10)));
  const unsigned before = media.GetReceivedCount();
  rebound.SendTo(media.GetLocalAddress(), Encipher(YRTPFrame())); // once counted, the frames were read
  ASSERT_TRUE(Eventually([&] { return media.GetReceivedCount() > before; }));
  EXPECT_EQ(owner.MediaCount(), delivered);
  EXPECT_EQ(media.GetSourceLearner().GetAdopted(), peer.Address());
  clock.Advance(YRTPSourceLearner::kSilenceMs);
  rebound.SendTo(media.GetLocalAddress(), Encipher(MakeFrame(next++, 10)));
  ASSERT_TRUE(Eventually([&] { return owner.MediaCount() == delivered + 1; }));
  EXPECT_EQ(media.GetSourceLearner().GetAdopted(), rebound.Address());
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_heard), rebound.Address());
}

TEST_F(MediaSocketTest, SilenceMovesFromWanToForwarder) {
  RawUdp wan, forwarder;
  OpenTowards(wan);
  media.SetForwarderAddress(forwarder.Address());
  media.GetSocket().GetEvent().Add(e_timer);
  ASSERT_EQ(media.GetSendAddress().GetRound(), 1);
  for (int tick = 1; tick <= 3; ++tick) {
    EXPECT_EQ(media.GetSocket().GetSendAddress(), wan.Address()) << tick;
    Tick(media);
  }
  EXPECT_EQ(media.GetSendAddress().GetRound(), 2);
  EXPECT_EQ(media.GetSocket().GetSendAddress(), forwarder.Address());
  // Keep-alives went to the wan twice; what follows goes to the forwarder.
  ASSERT_EQ(media.Send(MakeFrame(1, 10)), 1);
  EXPECT_TRUE(forwarder.Receive());

  // A frame from the forwarder now and then keeps it from being dropped.
  Adopt(forwarder, 96);
  for (int tick = 0; tick < 6; ++tick) {
    const unsigned before = media.GetReceivedCount();
    forwarder.SendTo(media.GetLocalAddress(), Encipher(MakeFrame(uint16_t(100 + tick), 10)));
    ASSERT_TRUE(Eventually([&] { return media.GetReceivedCount() > before; }));
    Tick(media);
  }
  EXPECT_EQ(media.GetSendAddress().GetRound(), 2);
}

TEST_F(MediaSocketTest, CloseForgetsCountersAndCandidates) {
  RawUdp far;
  OpenTowards(far);
  ASSERT_EQ(media.Send(MakeFrame(1, 10)), 1);
  media.SetLanAddress(far.Address());
  media.Close();
  EXPECT_EQ(media.GetSentCount(), 0u);
  EXPECT_EQ(media.GetSendAddress().GetRound(), 1);
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_wan), IPPort());
  EXPECT_EQ(media.GetSendAddress().Get(YRTPSocket::SendAddress::e_lan), IPPort());
  EXPECT_EQ(media.GetSocket().GetSendAddress(), IPPort());
}

// ---- the destination choice, without traffic ----------------------------------

TEST(MediaSendAddress, ChoiceByRoundAndCandidates) {
  const IPPort heard(PIPSocket::Address(10, 0, 0, 1), 5001);
  const IPPort lan(PIPSocket::Address(10, 0, 0, 2), 5002);
  const IPPort wan(PIPSocket::Address(203, 0, 113, 3), 5003);
  const IPPort fwd(PIPSocket::Address(203, 0, 113, 4), 5004);
  const IPPort none;
  struct Case {
    int round; // rounds after the first (1); -1 means "lan was set" (round 0)
    IPPort heard, lan, wan, fwd;
    IPPort chosen;
  };
  const Case cases[] = {
      {0, none, none, wan, fwd, wan},    // the first round takes the wan
      {0, heard, none, wan, fwd, heard}, // media heard beats every announcement
      {-1, none, lan, wan, fwd, lan},    // with a lan: round 0, lan first
      {-1, none, none, wan, fwd, wan},   // round 0 without a lan: the wan
      {-1, heard, lan, wan, fwd, heard},
      {1, none, none, wan, fwd, fwd},    // round 2: the forwarder
      {3, none, none, wan, fwd, fwd},    // and it stays there
      {1, none, none, wan, none, wan},   // no forwarder: nothing changes
      {0, none, none, none, fwd, none},  // round 1 without a wan: no destination
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SocketUDP socket;
    YRTPSocket::SendAddress record(socket);
    if (c.round < 0)
      record.SetLan(c.lan);
    record.SetWan(c.wan);
    record.SetForwarder(c.fwd);
    for (int r = 0; r < c.round; ++r)
      record.NextRound();
    record.SetHeard(c.heard);
    EXPECT_EQ(socket.GetSendAddress(), c.chosen) << "case " << i;
  }
}

TEST(MediaSendAddress, SettingLanStartsTheRoundsAgainEvenWhenRefused) {
  SocketUDP socket;
  YRTPSocket::SendAddress record(socket);
  record.NextRound();
  ASSERT_EQ(record.GetRound(), 2);
  record.SetLan(IPPort(PIPSocket::Address(10, 0, 0, 2), 0)); // port 0: not stored
  EXPECT_EQ(record.GetRound(), 0);
  EXPECT_EQ(record.Get(YRTPSocket::SendAddress::e_lan), IPPort());
}

TEST(MediaSendAddress, UnusableAndOwnAddressesAreRefused) {
  SocketUDP socket;
  ASSERT_TRUE(socket.Open(IPPort(PIPSocket::Address::GetAny(), 0)));
  const uint16_t own = socket.GetLocalAddress().GetPort();
  YRTPSocket::SendAddress record(socket);
  record.SetLan(IPPort(PIPSocket::Address::GetLoopback(), own)); // this very socket
  record.SetWan(IPPort(PIPSocket::Address(), 5000));            // any-address
  record.SetForwarder(IPPort(PIPSocket::Address(255, 255, 255, 255), 5000));
  EXPECT_EQ(record.Get(YRTPSocket::SendAddress::e_lan), IPPort());
  EXPECT_EQ(record.Get(YRTPSocket::SendAddress::e_wan), IPPort());
  EXPECT_EQ(record.Get(YRTPSocket::SendAddress::e_forwarder), IPPort());
  EXPECT_EQ(socket.GetSendAddress(), IPPort());
  // The same machine at another port is a real peer.
  const IPPort sibling(PIPSocket::Address::GetLoopback(), uint16_t(own + 1));
  record.SetLan(sibling);
  EXPECT_EQ(socket.GetSendAddress(), sibling);
  socket.Close(true);
}

} // namespace
