// Which source a call's media is taken from: probation of new sources by
// frames in a row with numbers newer than any taken, taken over only from a
// silent source, the adopted source heard across jumps ahead, and frames
// already taken, far behind or the agent's own dropped whatever their
// source. Time is the test clock's.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "media/yrtp_frame.h"
#include "media/yrtp_source_learner.h"
#include "protocol/ymp_cypher.h"
#include "runtime/tick.h"

namespace {

const IPPort kPeer(PIPSocket::Address(198, 51, 100, 1), 5004);
const IPPort kOther(PIPSocket::Address(198, 51, 100, 1), 5006); // same host, other port
const IPPort kStranger(PIPSocket::Address(203, 0, 113, 9), 5004);

constexpr uint8_t kChannel = YRTPSourceLearner::kMediaChannel;
constexpr uint32_t kQuiet = YRTPSourceLearner::kSilenceMs;

struct Frame {
  IPPort from;
  uint16_t sequence;
  bool taken;
  uint8_t channel = kChannel;
  uint32_t afterMs = 0; // on the test clock, before this frame
  uint32_t timestamp = 0;
};

struct Script {
  const char* what;
  std::vector<Frame> frames;
  IPPort adopted; // afterwards
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.what; }

class SourceLearning : public ::testing::TestWithParam<Script> {};

TEST_P(SourceLearning, TakesWhatPassedProbation) {
  const Script& script = GetParam();
  rt::TestClock clock;
  YRTPSourceLearner learner;
  for (size_t i = 0; i < script.frames.size(); ++i) {
    const Frame& f = script.frames[i];
    clock.Advance(f.afterMs);
    YRTPFrame frame;
    frame.SetChannel(f.channel);
    frame.SetSequence(f.sequence);
    frame.SetTimestamp(f.timestamp);
    frame.SetPayloadSize(20);
    EXPECT_EQ(learner.Take(f.from, frame.data(), frame.size()), f.taken) << "frame " << i;
  }
  EXPECT_EQ(learner.GetAdopted(), script.adopted);
  EXPECT_EQ(learner.IsAdopted(script.adopted), script.adopted != IPPort());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SourceLearning,
    ::testing::Values(
        Script{"FourInARowAdopt",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kPeer, 12, false}, {kPeer, 13, true}, {kPeer, 14, true}},
               kPeer},
        Script{"ThreeAreNotEnough", {{kPeer, 10, false}, {kPeer, 11, false}, {kPeer, 12, false}}, IPPort()},
        Script{"SequenceWrapsInARow",
               {{kPeer, 65534, false}, {kPeer, 65535, false}, {kPeer, 0, false}, {kPeer, 1, true}},
               kPeer},
        Script{"GapStartsAgain",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kPeer, 13, false}, {kPeer, 14, false},
                {kPeer, 15, false}, {kPeer, 16, true}},
               kPeer},
        Script{"RepeatNeitherCountsNorBreaks",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kPeer, 11, false}, {kPeer, 12, false},
                {kPeer, 13, true}},
               kPeer},
        Script{"LateFrameNeitherCountsNorBreaks",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kPeer, 12, false}, {kPeer, 9, false},
                {kPeer, 13, true}},
               kPeer},
        Script{"FarBehindStartsAgain",
               {{kPeer, 100, false}, {kPeer, 101, false}, {kPeer, 102, false},
                {kPeer, uint16_t(101 - YRTPSourceLearner::kLate), false},
                {kPeer, uint16_t(102 - YRTPSourceLearner::kLate), false},
                {kPeer, uint16_t(103 - YRTPSourceLearner::kLate), false},
                {kPeer, uint16_t(104 - YRTPSourceLearner::kLate), true}},
               kPeer},
        Script{"AnotherSourceLeavesTheRunAlone",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kStranger, 12, false}, {kPeer, 12, false},
                {kPeer, 13, true}},
               kPeer},
        Script{"AnotherPortIsAnotherSource",
               {{kPeer, 10, false}, {kOther, 11, false}, {kPeer, 12, false}, {kOther, 13, false}},
               IPPort()},
        Script{"OtherChannelNeitherCountsNorBreaks",
               {{kPeer, 10, false}, {kPeer, 11, false, 1}, {kPeer, 11, false}, {kPeer, 12, false},
                {kPeer, 13, true}},
               kPeer},
        Script{"AdoptedSourceJumpsAheadButNotBack",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kPeer, 900, true}, {kPeer, 4, false}, {kPeer, 5, true, 7}},
               kPeer},
        Script{"JumpBeyondTheDropoutIsNoNewerFrame",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kPeer, uint16_t(4 + YRTPSourceLearner::kMaxDropout + 1), false},
                {kPeer, 5, true}, {kPeer, uint16_t(5 + YRTPSourceLearner::kMaxDropout), true}},
               kPeer},
        Script{"StrangerStaysOnProbationBesideTheAdopted",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kStranger, 7, false}, {kPeer, 5, true}, {kStranger, 8, false}, {kStranger, 9, false}},
               kPeer},
        Script{"NewPathPassesProbationAndTakesOverOnceTheOldIsSilent",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kOther, 5, false}, {kOther, 6, false}, {kOther, 7, false}, {kOther, 8, false},
                {kOther, 9, false, kChannel, kQuiet - 1}, {kOther, 10, true, kChannel, 1}, {kPeer, 11, false}},
               kOther},
        Script{"NewPathAfterASilenceTakesOverWithItsProbation",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kOther, 5, false, kChannel, kQuiet}, {kOther, 6, false}, {kOther, 7, false}, {kOther, 8, true}},
               kOther},
        // A party on the path sends frames it captured, unchanged, from
        // elsewhere: once, in a loop, and from the adopted source itself.
        Script{"ReplayFromAnotherPortIsDropped",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kPeer, 5, true}, {kPeer, 6, true}, {kPeer, 7, true}, {kPeer, 8, true},
                {kOther, 5, false}, {kOther, 6, false}, {kOther, 7, false}, {kOther, 8, false},
                {kOther, 5, false}, {kOther, 6, false}, {kOther, 7, false}, {kOther, 8, false},
                {kPeer, 9, true}},
               kPeer},
        Script{"ReplayFromTheAdoptedSourceIsDropped",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kPeer, 5, true}, {kPeer, 5, false}, {kPeer, 4, false}, {kPeer, 6, true}},
               kPeer},
        Script{"LateFramesAreTakenOnceWithinTheWindow",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kPeer, 100, true}, {kPeer, 99, true}, {kPeer, 99, false},
                {kPeer, uint16_t(100 - YRTPSourceLearner::kReplayWindow + 1), true},
                {kPeer, uint16_t(100 - YRTPSourceLearner::kReplayWindow), false}},
               kPeer},
        // Numbers never taken but older than the newest taken are no proof
        // of a live sender: a capture of frames lost on their way here.
        Script{"NewSourceNeedsNewerNumbers",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kPeer, 12, false}, {kPeer, 13, true},
                {kOther, 6, false}, {kOther, 7, false}, {kOther, 8, false}, {kOther, 9, false},
                {kOther, 10, false}, {kOther, 11, false}, {kOther, 12, false}, {kOther, 13, false}},
               kPeer},
        Script{"ReplayDoesNotBreakARebind",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kOther, 5, false, kChannel, kQuiet}, {kStranger, 3, false}, {kOther, 6, false}, {kStranger, 4, false},
                {kOther, 7, false}, {kOther, 8, true}},
               kOther},
        // A sender that reopens its channel starts from a new random number
        // and its timestamps afresh; followed once its old numbers are
        // silent, after which they are no longer its.
        Script{"AdoptedSourceStartingAfreshFarBehindIsFollowed",
               {{kPeer, 1000, false}, {kPeer, 1001, false}, {kPeer, 1002, false}, {kPeer, 1003, true},
                {kPeer, 100, false, kChannel, 0, 160}, {kPeer, 101, false, kChannel, 0, 320},
                {kPeer, 102, false, kChannel, 0, 480}, {kPeer, 103, false, kChannel, 0, 640},
                {kPeer, 104, true, kChannel, kQuiet, 800}, {kPeer, 105, true, kChannel, 0, 960},
                {kPeer, 1004, false}},
               kPeer},
        Script{"AdoptedSourceStartingAfreshFarAheadIsFollowed",
               {{kPeer, 1000, false}, {kPeer, 1001, false}, {kPeer, 1002, false}, {kPeer, 1003, true},
                {kPeer, 9000, false, kChannel, kQuiet}, {kPeer, 9001, false}, {kPeer, 9002, false},
                {kPeer, 9003, true}, {kPeer, 1004, false}},
               kPeer},
        Script{"FarReplayBetweenTheAdoptedSourcesLiveFramesStartsNothing",
               {{kPeer, 1000, false}, {kPeer, 1001, false}, {kPeer, 1002, false}, {kPeer, 1003, true},
                {kPeer, 100, false}, {kPeer, 1004, true}, {kPeer, 101, false}, {kPeer, 1005, true},
                {kPeer, 102, false}, {kPeer, 103, false}, {kPeer, 1006, true}, {kOther, 104, false},
                {kOther, 105, false}, {kOther, 106, false}, {kOther, 107, false}},
               kPeer},
        Script{"RebindAcrossTheWrap",
               {{kPeer, 65532, false}, {kPeer, 65533, false}, {kPeer, 65534, false}, {kPeer, 65535, true},
                {kOther, 0, false, kChannel, kQuiet}, {kOther, 1, false}, {kOther, 2, false}, {kOther, 3, true},
                {kPeer, 65535, false}, {kOther, 4, true}},
               kOther}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SourceLearner, ResetForgetsTheAdoptedSourceAndTheRun) {
  YRTPSourceLearner learner;
  YRTPFrame frame;
  frame.SetPayloadSize(10);
  for (uint16_t s = 1; s <= 4; ++s) {
    frame.SetSequence(s);
    learner.Take(kPeer, frame.data(), frame.size());
  }
  ASSERT_EQ(learner.GetAdopted(), kPeer);
  learner.Reset();
  EXPECT_EQ(learner.GetAdopted(), IPPort());
  frame.SetSequence(5);
  EXPECT_FALSE(learner.Take(kPeer, frame.data(), frame.size()));
  // The next call's numbers start wherever its sender likes.
  for (uint16_t s = 1; s <= 4; ++s) {
    frame.SetSequence(s);
    EXPECT_EQ(learner.Take(kStranger, frame.data(), frame.size()), s == 4) << s;
  }
}

// Runs that made progress keep their place whatever the number of new
// sources, and give it up once idle.
TEST(SourceLearner, RunsThatMadeProgressKeepTheirPlaceUntilIdle) {
  rt::TestClock clock;
  YRTPSourceLearner learner;
  auto take = [&](uint16_t port, uint16_t sequence) {
    YRTPFrame frame;
    frame.SetSequence(sequence);
    frame.SetPayloadSize(20);
    return learner.Take(IPPort(kStranger.GetAddress(), port), frame.data(), frame.size());
  };
  for (uint16_t port = 1; port <= YRTPSourceLearner::kTracked; ++port) {
    take(port, 100);
    take(port, 101);
  }
  for (uint16_t port = 1000; port < 11000; ++port)
    take(port, 7);
  for (uint16_t sequence = 1; sequence <= 4; ++sequence)
    EXPECT_FALSE(take(999, sequence)) << "no room while every run makes progress";
  EXPECT_FALSE(take(1, 102));
  EXPECT_TRUE(take(1, 103));

  learner.Reset();
  for (uint16_t port = 1; port <= YRTPSourceLearner::kTracked; ++port) {
    take(port, 100);
    take(port, 101);
  }
  clock.Advance(kQuiet);
  for (uint16_t sequence = 1; sequence <= 4; ++sequence)
    EXPECT_EQ(take(999, sequence), sequence == 4) << "an idle run's place is taken";
}

// ---- streams as transmitters send them, on the test clock -------------------

constexpr uint32_t kFrameMs = 20;
constexpr uint32_t kFrameSamples = 160;

// A sender's frames: consecutive numbers from `first`, timestamps one packet
// apart from one packet's worth (as a transmitter numbers them), and a
// payload of its own.
struct Stream {
  uint16_t first;
  uint8_t fill;
  YRTPFrame operator()(int i) const {
    YRTPFrame frame;
    frame.SetSequence(uint16_t(first + i));
    frame.SetTimestamp(uint32_t(i + 1) * kFrameSamples);
    frame.SetPayloadSize(20);
    std::fill(frame.GetPayload(), frame.GetPayload() + 20, fill);
    return frame;
  }
};

class Learner : public ::testing::Test {
protected:
  bool Take(const IPPort& from, const YRTPFrame& frame) { return learner.Take(from, frame.data(), frame.size()); }
  // Frames [first, last) of `peer` from `from`, one every 20 ms, with the
  // agent's frame of the same step going out beside each; how many were taken.
  int Live(int first, int last, const IPPort& from = kPeer) {
    int taken = 0;
    for (int i = first; i < last; ++i) {
      clock.Advance(kFrameMs);
      const YRTPFrame own = agent(i);
      learner.RememberOwn(own.data(), own.size());
      taken += Take(from, peer(i)) ? 1 : 0;
    }
    return taken;
  }
  // The peer adopted: its first frames, of which the last of probation is taken.
  void Adopt() { ASSERT_EQ(Live(0, kLive), kLive - YRTPSourceLearner::kProbation + 1); }

  static constexpr int kLive = 50;
  rt::TestClock clock;
  YRTPSourceLearner learner;
  Stream peer{31000, 0x5A};
  Stream agent{12345, 0xA5};
};

// A party on the path sends the agent's own last frames back unchanged,
// every 60 ms for 3 s: from its port or from the peer's, with the agent's
// numbers ahead of the peer's or behind, near or far, and while the peer
// talks or after it has fallen silent.
struct Reflection {
  const char* what;
  int agentAhead; // the agent's numbers less the peer's
  bool fromPeersAddress;
  bool peerSilent;
};

void PrintTo(const Reflection& c, std::ostream* out) { *out << c.what; }

class ReflectedFrames : public Learner, public ::testing::WithParamInterface<Reflection> {};

TEST_P(ReflectedFrames, AreNeverTaken) {
  const Reflection& c = GetParam();
  agent.first = uint16_t(peer.first + c.agentAhead);
  Adopt();
  const IPPort reflector = c.fromPeersAddress ? kPeer : kOther;
  int ownTaken = 0, peerTaken = 0;
  for (int i = kLive; i < kLive + 150; ++i) {
    if (c.peerSilent) {
      clock.Advance(kFrameMs);
      const YRTPFrame own = agent(i);
      learner.RememberOwn(own.data(), own.size());
    } else {
      peerTaken += Live(i, i + 1);
    }
    if ((i - kLive) % 3 == 0)
      for (int back = 3; back >= 0; --back)
        ownTaken += Take(reflector, agent(i - back)) ? 1 : 0;
  }
  EXPECT_EQ(ownTaken, 0);
  EXPECT_EQ(peerTaken, c.peerSilent ? 0 : 150);
  EXPECT_EQ(learner.GetAdopted(), kPeer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReflectedFrames,
    ::testing::Values(Reflection{"AheadFromAnotherPort", 1000, false, false},
                      Reflection{"BehindFromAnotherPort", -1000, false, false},
                      Reflection{"OneAheadFromAnotherPort", 1, false, false},
                      Reflection{"OneBehindFromAnotherPort", -1, false, false},
                      Reflection{"HalfARoundAheadFromAnotherPort", 32767, false, false},
                      Reflection{"AheadFromThePeersAddress", 1000, true, false},
                      Reflection{"BehindFromThePeersAddress", -1000, true, false},
                      Reflection{"AheadWhileThePeerIsSilent", 1000, false, true},
                      Reflection{"BehindFromThePeersAddressWhileItIsSilent", -1000, true, true}),
    [](const auto& info) { return std::string(info.param.what); });

// Frames captured at the call's start, sent again once the peer has sent
// `later` more: four it took, and four lost on their way (never taken).
// From another port and from the peer's own address while it talks; after
// it has fallen silent, as far as the capture lies within the last round
// of the numbers, from either (but lost frames from its own address: a
// sender starting afresh looks no different).
class WrapReplay : public Learner, public ::testing::WithParamInterface<int> {};

TEST_P(WrapReplay, TakesNothingAndLeavesThePeerHeard) {
  const int later = GetParam();
  constexpr int kTaken = 10, kLost = 20;
  ASSERT_EQ(Live(0, kLost), kLost - YRTPSourceLearner::kProbation + 1);
  clock.Advance(4 * kFrameMs);
  const int end = kLost + 4 + later;
  ASSERT_EQ(Live(kLost + 4, end), later);
  int replayTaken = 0;
  auto replay = [&](int first, const IPPort& from) {
    for (int i = first; i < first + 4; ++i)
      replayTaken += Take(from, peer(i)) ? 1 : 0;
  };
  for (int i = end; i < end + 30; ++i) {
    replay(kTaken, i % 2 ? kOther : kPeer);
    replay(kLost, i % 2 ? kPeer : kOther);
    EXPECT_EQ(Live(i, i + 1), 1) << i;
  }
  if (end + 30 - kTaken < 65536) {
    clock.Advance(1000);
    for (int round = 0; round < 10; ++round) {
      replay(kTaken, kOther);
      replay(kTaken, kPeer);
      replay(kLost, kOther);
    }
  }
  EXPECT_EQ(replayTaken, 0);
  EXPECT_EQ(learner.GetAdopted(), kPeer);
  EXPECT_EQ(Live(end + 30, end + 40), 10); // the peer's next frames
}

// Half a round and more later; a round less 500 (numbers ahead within the
// dropout, times behind); a round and more.
INSTANTIATE_TEST_SUITE_P(Frames, WrapReplay, ::testing::Values(32769, 40000, 65000, 65535, 65536 + 40000));

// A party that sends from the peer's own address repeats four frames, far
// behind, in a row, every 60 ms: frames taken once, frames of the peer's
// probation (never taken), while the peer talks or after it has fallen
// silent. Nothing already taken comes out again.
struct Burst {
  const char* what;
  int first; // of the peer's frames repeated
  bool peerSilent;
};

void PrintTo(const Burst& c, std::ostream* out) { *out << c.what; }

class SpoofedBurst : public Learner, public ::testing::WithParamInterface<Burst> {};

TEST_P(SpoofedBurst, DeliversNothingAlreadyTaken) {
  const Burst& c = GetParam();
  Adopt();
  ASSERT_EQ(Live(kLive, 2 * kLive), kLive);
  int burstTaken = 0, peerTaken = 0;
  for (int i = 2 * kLive; i < 2 * kLive + 250; ++i) {
    if (c.peerSilent)
      clock.Advance(kFrameMs);
    else
      peerTaken += Live(i, i + 1);
    if (i % 3 == 0)
      for (int k = c.first; k < c.first + 4; ++k)
        burstTaken += Take(kPeer, peer(k)) ? 1 : 0;
  }
  EXPECT_EQ(burstTaken, 0);
  EXPECT_EQ(peerTaken, c.peerSilent ? 0 : 250);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoofedBurst,
                         ::testing::Values(Burst{"TakenFramesWhileThePeerTalks", 10, false},
                                           Burst{"ProbationFramesWhileThePeerTalks", 0, false},
                                           Burst{"TakenFramesWhileThePeerIsSilent", 10, true},
                                           Burst{"ProbationAndTakenWhileThePeerIsSilent", 0, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// The peer's NAT moves it to a new port: the old one falls silent and the
// same stream goes on from the new one, which takes the call within a second.
TEST_F(Learner, RebindIsFollowedWithinASecondOfTheOldPortsSilence) {
  Adopt();
  int firstTaken = -1;
  for (int i = kLive; i < kLive + 50 && firstTaken < 0; ++i)
    if (Live(i, i + 1, kOther) == 1)
      firstTaken = i;
  ASSERT_GE(firstTaken, 0);
  EXPECT_LE(uint32_t(firstTaken - kLive + 1) * kFrameMs, 1000u);
  EXPECT_EQ(learner.GetAdopted(), kOther);
  EXPECT_EQ(Live(firstTaken + 1, firstTaken + 20, kOther), 19);
  EXPECT_FALSE(Take(kPeer, peer(firstTaken + 20)));
}

// The same frames from a new port while the old one still talks take nothing.
TEST_F(Learner, LiveSourceIsNeverTakenOver) {
  Adopt();
  int otherTaken = 0;
  for (int i = kLive; i < kLive + 100; ++i) {
    otherTaken += Take(kOther, peer(i + 1)) ? 1 : 0; // a step ahead of the peer
    EXPECT_EQ(Live(i, i + 1), 1) << i;
  }
  EXPECT_EQ(otherTaken, 0);
  EXPECT_EQ(learner.GetAdopted(), kPeer);
}

// A sender that opens its channel again starts a new random number and its
// timestamps afresh; it is followed once its old numbers have been silent.
TEST_F(Learner, RestartedSenderIsFollowedAfterItsOldNumbersFallSilent) {
  for (const int shift : {-20000, -100, 5, 100, 20000}) {
    SCOPED_TRACE(shift);
    learner.Reset();
    Adopt();
    const Stream restarted{uint16_t(peer.first + kLive + shift), 0x3C};
    int firstTaken = -1;
    for (int i = 0; i < 50 && firstTaken < 0; ++i) {
      clock.Advance(kFrameMs);
      if (Take(kPeer, restarted(i)))
        firstTaken = i;
    }
    ASSERT_GE(firstTaken, 0);
    EXPECT_LE(uint32_t(firstTaken + 1) * kFrameMs, YRTPSourceLearner::kSilenceMs + 4 * kFrameMs);
    int taken = 0;
    for (int i = firstTaken + 1; i < firstTaken + 20; ++i)
      taken += Take(kPeer, restarted(i)) ? 1 : 0;
    EXPECT_EQ(taken, 19);
  }
}

// Three seconds into the call the peer goes on for 3 s: talking, after a pause,
// from a new port (its NAT moved it), having started its numbers afresh
// (it opened its channel again: a new first number `shift` from where it
// stood, its timestamps from one packet), or both at once. Meanwhile a
// party on the path sends, every 60 ms, the last 4 frames the agent sent, or
// the last 4 the peer sent and 4 it sent at the start, whole or cut by
// cipher blocks, from the peer's address or its own. The peer is heard within a second of speaking again and every
// frame after; nothing the attacker sends is taken. A peer that drew the
// agent's first number, whose headers coincide with the agent's, is heard.
enum class Attack { kNone, kOwnFrames, kPeerFrames };

struct Scenario {
  const char* what;
  IPPort speaksFrom = kPeer;
  bool restarts = false;
  int shift = 0;
  int pauseSteps = 0;
  Attack attack = Attack::kNone;
  int cutBlocks = 0;
  IPPort attackFrom = kPeer;
  int agentAhead = 500; // the agent's numbers less the peer's
};

void PrintTo(const Scenario& c, std::ostream* out) { *out << c.what; }

class PeerUnderAttack : public Learner, public ::testing::WithParamInterface<Scenario> {
protected:
  // What deciphers of a frame whose last `blocks` cipher blocks were cut off
  // on the way.
  static YRTPFrame Cut(const YRTPFrame& frame, int blocks) {
    if (blocks == 0)
      return frame;
    const YMPCypher::TEA tea(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::vector<uint8_t> datagram = tea.Encrypt(frame);
    datagram.resize(datagram.size() - 8 * size_t(blocks));
    const std::vector<uint8_t> plain = tea.Decrypt(datagram);
    return YRTPFrame(plain.data(), plain.size());
  }
};

TEST_P(PeerUnderAttack, ThePeerIsHeardAndTheAttackerNot) {
  const Scenario& c = GetParam();
  agent.first = uint16_t(peer.first + c.agentAhead);
  constexpr int kStart = 3 * kLive;
  Adopt();
  ASSERT_EQ(Live(kLive, kStart), kStart - kLive);
  const Stream restarted{uint16_t(peer.first + kStart + c.shift), 0x3C};
  auto speaks = [&](int step) { return c.restarts ? restarted(step) : peer(kStart + step); };
  std::deque<YRTPFrame> agentSent, peerSent;
  for (int i = kStart - 4; i < kStart; ++i) {
    agentSent.push_back(agent(i));
    peerSent.push_back(peer(i));
  }
  std::vector<YRTPFrame> peerEarly;
  for (int i = 10; i < 14; ++i)
    peerEarly.push_back(peer(i));
  constexpr int kSteps = 150;
  int attackTaken = 0, firstHeard = -1, heard = 0;
  for (int step = 0; step < kSteps; ++step) {
    clock.Advance(kFrameMs);
    agentSent.push_back(agent(kStart + step));
    agentSent.pop_front();
    learner.RememberOwn(agentSent.back().data(), agentSent.back().size());
    if (step >= c.pauseSteps) {
      peerSent.push_back(speaks(step));
      peerSent.pop_front();
      if (Take(c.speaksFrom, peerSent.back())) {
        ++heard;
        if (firstHeard < 0)
          firstHeard = step;
      }
    }
    if (c.attack == Attack::kNone || step % 3 != 0)
      continue;
    for (const YRTPFrame& frame : c.attack == Attack::kOwnFrames ? agentSent : peerSent)
      attackTaken += Take(c.attackFrom, Cut(frame, c.cutBlocks)) ? 1 : 0;
    if (c.attack == Attack::kPeerFrames)
      for (const YRTPFrame& frame : peerEarly)
        attackTaken += Take(c.attackFrom, Cut(frame, c.cutBlocks)) ? 1 : 0;
  }
  EXPECT_EQ(attackTaken, 0);
  ASSERT_GE(firstHeard, c.pauseSteps);
  EXPECT_LE(uint32_t(firstHeard - c.pauseSteps + 1) * kFrameMs, 1000u);
  EXPECT_EQ(heard, kSteps - firstHeard); // every frame once heard
  EXPECT_EQ(learner.GetAdopted(), c.speaksFrom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerUnderAttack,
    ::testing::Values(
        Scenario{.what = "MovesAndRestartsFiveAhead", .speaksFrom = kOther, .restarts = true, .shift = 5},
        Scenario{.what = "MovesAndRestarts100Ahead", .speaksFrom = kOther, .restarts = true, .shift = 100},
        Scenario{.what = "MovesAndRestarts2000Ahead", .speaksFrom = kOther, .restarts = true, .shift = 2000},
        Scenario{.what = "MovesAndRestarts20000Ahead", .speaksFrom = kOther, .restarts = true, .shift = 20000},
        Scenario{.what = "MovesAndRestarts100Behind", .speaksFrom = kOther, .restarts = true, .shift = -100},
        Scenario{.what = "MovesAndRestarts20000Behind", .speaksFrom = kOther, .restarts = true, .shift = -20000},
        Scenario{.what = "MovesAndRestarts25536Behind", .speaksFrom = kOther, .restarts = true, .shift = -25536},
        Scenario{.what = "Rebinds", .speaksFrom = kOther},
        Scenario{.what = "RestartsOnItsPort", .restarts = true, .shift = 20000},
        Scenario{.what = "OwnCutByABlockFromThePeersAddressWhileItTalks", .attack = Attack::kOwnFrames,
                 .cutBlocks = 1},
        Scenario{.what = "OwnCutByTwoBlocksFromThePeersAddressWhileItTalks", .attack = Attack::kOwnFrames,
                 .cutBlocks = 2},
        Scenario{.what = "OwnCutByABlockFromAnotherPortWhileThePeerTalks", .attack = Attack::kOwnFrames,
                 .cutBlocks = 1, .attackFrom = kOther},
        Scenario{.what = "OwnCutByTwoBlocksFromAnotherPortWhileThePeerTalks", .attack = Attack::kOwnFrames,
                 .cutBlocks = 2, .attackFrom = kOther},
        Scenario{.what = "OwnCutByABlockFromThePeersAddressInAPause", .pauseSteps = 15,
                 .attack = Attack::kOwnFrames, .cutBlocks = 1},
        Scenario{.what = "OwnCutByTwoBlocksFromThePeersAddressInAPause", .pauseSteps = 15,
                 .attack = Attack::kOwnFrames, .cutBlocks = 2},
        Scenario{.what = "OwnCutByABlockFromAnotherPortInAPause", .pauseSteps = 15, .attack = Attack::kOwnFrames,
                 .cutBlocks = 1, .attackFrom = kOther},
        Scenario{.what = "OwnCutByTwoBlocksFromAnotherPortInAPause", .pauseSteps = 15,
                 .attack = Attack::kOwnFrames, .cutBlocks = 2, .attackFrom = kOther},
        Scenario{.what = "PeersWholeFromItsAddressWhileItTalks", .attack = Attack::kPeerFrames},
        Scenario{.what = "PeersCutFromItsAddressWhileItTalks", .attack = Attack::kPeerFrames, .cutBlocks = 1},
        Scenario{.what = "PeersWholeFromItsAddressInAPause", .pauseSteps = 15, .attack = Attack::kPeerFrames},
        Scenario{.what = "PeersCutFromItsAddressInAPause", .pauseSteps = 15, .attack = Attack::kPeerFrames,
                 .cutBlocks = 1},
        Scenario{.what = "PeersWholeFromAnotherPortInAPause", .pauseSteps = 15, .attack = Attack::kPeerFrames,
                 .attackFrom = kOther},
        Scenario{.what = "PeersCutFromAnotherPortInAPause", .pauseSteps = 15, .attack = Attack::kPeerFrames,
                 .cutBlocks = 1, .attackFrom = kOther},
        Scenario{.what = "SameFirstNumberSpeaks", .agentAhead = 0},
        Scenario{.what = "SameFirstNumberOwnCutFromThePeersAddress", .attack = Attack::kOwnFrames, .cutBlocks = 1,
                 .agentAhead = 0},
        Scenario{.what = "SameFirstNumberOwnWholeFromAnotherPortInAPause", .pauseSteps = 15,
                 .attack = Attack::kOwnFrames, .attackFrom = kOther, .agentAhead = 0}),
    [](const auto& info) { return std::string(info.param.what); });

// A sender proving itself on a busy path: from the call's start through a
// path that delivers every datagram twice or swaps a pair in ten, or after
// a second of call from a new port (a re-bind, or a move with a restart)
// while other frames arrive between each of its own: junk (frames of random
// numbers and bytes that passed the checks a datagram gets before the
// learner) from 64 ports, a forged frame with the sender's next number from
// one other port, or a flood of frames from new ports, each port sending
// once, more of them than the learner tracks. The sender is heard within a
// second, then every frame once; nothing else is taken.
enum class Noise { kNone, kJunk, kForged, kNewSources };

struct Busy {
  const char* what;
  bool fromCallStart = false;
  bool restarts = false;
  int copies = 1;
  bool swapsPairs = false;
  Noise noise = Noise::kNone;
  int between = 0; // noise frames between each of the sender's
};

void PrintTo(const Busy& c, std::ostream* out) { *out << c.what; }

class BusyPath : public Learner, public ::testing::WithParamInterface<Busy> {
protected:
  // A frame of random numbers and bytes on the call's channel.
  YRTPFrame Junk(uint16_t sequence) {
    YRTPFrame frame;
    frame.SetSequence(sequence);
    frame.SetTimestamp(uint32_t(random()));
    frame.SetPayloadSize(20);
    std::generate(frame.GetPayload(), frame.GetPayload() + 20, [&] { return uint8_t(random()); });
    return frame;
  }

  std::mt19937 random{56};
};

TEST_P(BusyPath, TheSenderIsHeardAndNothingElse) {
  const Busy& c = GetParam();
  constexpr int kSteps = 300;
  const IPPort speaksFrom = c.fromCallStart ? kPeer : kOther;
  const IPPort forger(PIPSocket::Address(198, 51, 100, 1), 5008);
  int start = 0;
  if (!c.fromCallStart) {
    Adopt();
    start = kLive;
  }
  const Stream restarted{uint16_t(peer.first + start + 2000), 0x3C};
  auto speaks = [&](int step) { return c.restarts ? restarted(step) : peer(start + step); };
  std::vector<int> order(kSteps);
  std::iota(order.begin(), order.end(), 0);
  if (c.swapsPairs)
    for (int k = 3; k + 1 < kSteps; k += 10)
      std::swap(order[size_t(k)], order[size_t(k + 1)]);
  int noiseTaken = 0, firstHeard = -1, heard = 0;
  uint16_t newPort = 20000;
  auto noise = [&](const YRTPFrame& sent) {
    switch (c.noise) {
    case Noise::kJunk:
      return Take(IPPort(kStranger.GetAddress(), uint16_t(40000 + random() % 64)), Junk(uint16_t(random())));
    case Noise::kForged:
      return Take(forger, Junk(uint16_t(sent.GetSequence() + 1)));
    case Noise::kNewSources:
      return Take(IPPort(kStranger.GetAddress(), newPort++), Junk(uint16_t(random())));
    case Noise::kNone:
      break;
    }
    return false;
  };
  uint32_t spent = 0; // of the step's time, by the noise
  for (int step = 0; step < kSteps; ++step) {
    clock.Advance(kFrameMs - spent);
    const YRTPFrame own = agent(start + step);
    learner.RememberOwn(own.data(), own.size());
    const YRTPFrame frame = speaks(order[size_t(step)]);
    for (int copy = 0; copy < c.copies; ++copy) {
      if (Take(speaksFrom, frame)) {
        ++heard;
        if (firstHeard < 0)
          firstHeard = step;
      }
    }
    // Spread over the time to the sender's next frame, as a flood comes:
    // the sender's frame is the oldest of its step.
    spent = 0;
    for (int n = 0; n < c.between; ++n) {
      const uint32_t due = uint32_t(n) * kFrameMs / uint32_t(c.between);
      clock.Advance(due - spent);
      spent = due;
      noiseTaken += noise(frame) ? 1 : 0;
    }
  }
  EXPECT_EQ(noiseTaken, 0);
  ASSERT_GE(firstHeard, 0);
  EXPECT_LE(uint32_t(firstHeard + 1) * kFrameMs, 1000u);
  EXPECT_EQ(heard, kSteps - firstHeard); // every frame once heard, each once
  if (c.fromCallStart) {
    EXPECT_GE(heard, 290);
  }
  EXPECT_EQ(learner.GetAdopted(), speaksFrom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusyPath,
    ::testing::Values(
        Busy{.what = "EveryDatagramTwiceFromTheCallsStart", .fromCallStart = true, .copies = 2},
        Busy{.what = "ASwappedPairInTenFromTheCallsStart", .fromCallStart = true, .swapsPairs = true},
        Busy{.what = "RebindsWithAJunkFrameBetween", .noise = Noise::kJunk, .between = 1},
        Busy{.what = "RebindsWithFiveJunkFramesBetween", .noise = Noise::kJunk, .between = 5},
        Busy{.what = "RebindsWithAForgedFrameBetween", .noise = Noise::kForged, .between = 1},
        Busy{.what = "MovesAndRestartsWithAJunkFrameBetween", .restarts = true, .noise = Noise::kJunk,
             .between = 1},
        Busy{.what = "MovesAndRestartsWithFiveJunkFramesBetween", .restarts = true, .noise = Noise::kJunk,
             .between = 5},
        Busy{.what = "MovesAndRestartsWithAForgedFrameBetween", .restarts = true, .noise = Noise::kForged,
             .between = 1},
        Busy{.what = "RebindsThroughAFloodOfNewSources", .noise = Noise::kNewSources,
             .between = YRTPSourceLearner::kTracked + 8},
        Busy{.what = "MovesAndRestartsThroughAFloodOfNewSources", .restarts = true, .noise = Noise::kNewSources,
             .between = YRTPSourceLearner::kTracked + 8}),
    [](const auto& info) { return std::string(info.param.what); });

// What a live path does to a stream: frames lost, pairs swapped, one frame
// late by 20, one sent twice; across the wrap of the 16 bits. Each frame
// that arrives is taken once.
TEST_F(Learner, LossReorderingAndTheWrapOfALiveStreamPlay) {
  peer.first = 65400;
  std::vector<int> order;
  for (int i = 0; i < 400; ++i)
    if (i % 10 != 9) // lost
      order.push_back(i);
  for (size_t k = 5; k + 1 < order.size(); k += 7)
    std::swap(order[k], order[k + 1]);
  const auto late = std::find(order.begin(), order.end(), 150);
  order.erase(late);
  order.insert(order.begin() + 160, 150);
  order.insert(order.begin() + 300, order[290]); // a copy the network made

  int taken = 0;
  for (const int i : order) {
    clock.Advance(kFrameMs);
    taken += Take(kPeer, peer(i)) ? 1 : 0;
  }
  // All but the copy and the probation's first three.
  EXPECT_EQ(taken, int(order.size()) - 1 - (YRTPSourceLearner::kProbation - 1));
  EXPECT_EQ(learner.GetAdopted(), kPeer);
}

} // namespace
