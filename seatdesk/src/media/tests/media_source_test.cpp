// Which source a call's media is taken from: probation of new sources by
// frames in a row with numbers newer than any taken, the adopted source heard
// across jumps ahead, and frames already taken or far behind dropped as
// replays whatever their source.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "media/yrtp_frame.h"
#include "media/yrtp_source_learner.h"

namespace {

const IPPort kPeer(PIPSocket::Address(198, 51, 100, 1), 5004);
const IPPort kOther(PIPSocket::Address(198, 51, 100, 1), 5006); // same host, other port
const IPPort kStranger(PIPSocket::Address(203, 0, 113, 9), 5004);

struct Frame {
  IPPort from;
  uint16_t sequence;
  bool taken;
  uint8_t channel = YRTPSourceLearner::kMediaChannel;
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
  YRTPSourceLearner learner;
  for (size_t i = 0; i < script.frames.size(); ++i) {
    const Frame& f = script.frames[i];
    YRTPFrame frame;
    frame.SetChannel(f.channel);
    frame.SetSequence(f.sequence);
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
        Script{"RepeatStartsAgain",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kPeer, 11, false}, {kPeer, 12, false},
                {kPeer, 13, false}},
               IPPort()},
        Script{"AnotherSourceBreaksTheRun",
               {{kPeer, 10, false}, {kPeer, 11, false}, {kStranger, 12, false}, {kPeer, 12, false},
                {kPeer, 13, false}},
               IPPort()},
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
        Script{"StrangerStaysOnProbationBesideTheAdopted",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kStranger, 7, false}, {kPeer, 5, true}, {kStranger, 8, false}, {kStranger, 9, false}},
               kPeer},
        Script{"NewPathPassesProbationAndTakesOver",
               {{kPeer, 1, false}, {kPeer, 2, false}, {kPeer, 3, false}, {kPeer, 4, true},
                {kOther, 5, false}, {kOther, 6, false}, {kOther, 7, false}, {kOther, 8, true},
                {kPeer, 9, false}},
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
                {kOther, 5, false}, {kStranger, 3, false}, {kOther, 6, false}, {kStranger, 4, false},
                {kOther, 7, false}, {kOther, 8, true}},
               kOther},
        // A sender that reopens its channel starts from a new random number.
        Script{"AdoptedSourceStartingAfreshFarBehindIsFollowed",
               {{kPeer, 1000, false}, {kPeer, 1001, false}, {kPeer, 1002, false}, {kPeer, 1003, true},
                {kPeer, 100, false}, {kPeer, 101, false}, {kPeer, 102, false}, {kPeer, 103, true},
                {kPeer, 104, true}, {kPeer, 1004, true}},
               kPeer},
        Script{"FarReplayBetweenTheAdoptedSourcesLiveFramesStartsNothing",
               {{kPeer, 1000, false}, {kPeer, 1001, false}, {kPeer, 1002, false}, {kPeer, 1003, true},
                {kPeer, 100, false}, {kPeer, 1004, true}, {kPeer, 101, false}, {kPeer, 1005, true},
                {kPeer, 102, false}, {kPeer, 103, false}, {kPeer, 1006, true}, {kOther, 104, false},
                {kOther, 105, false}, {kOther, 106, false}, {kOther, 107, false}},
               kPeer},
        Script{"RebindAcrossTheWrap",
               {{kPeer, 65532, false}, {kPeer, 65533, false}, {kPeer, 65534, false}, {kPeer, 65535, true},
                {kOther, 0, false}, {kOther, 1, false}, {kOther, 2, false}, {kOther, 3, true},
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

} // namespace
