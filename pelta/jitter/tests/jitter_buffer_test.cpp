// Jitter buffer: the adaptation rules as scripted cases on the test clock,
// sequence wrap, packet pool reuse and the packet's pipe facet.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "jitter_buffer.h"
#include "pelta/io/jitter_buffer.h"
#include "pelta/util/pipe_buffer.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

using namespace pelta;
using namespace pelta::io;

namespace {

constexpr int kNone = -1; // R: nothing due; D: value not checked
constexpr int kAny = -2;  // R: some packet, whichever

// One step of a scripted case. Timestamps follow the sequence (20 ms frames
// at 8 kHz: 160 units per packet) unless a case sets one.
struct Step {
  enum Kind { Write, Advance, Read, Delay, Queued, Traced, Marker, SetDelay, Config } kind;
  int a = 0, b = 0, c = 0;
  bool marker = false;
  std::string text;
};

Step Make(Step::Kind kind, int a, int b = 0, int c = 0, bool marker = false, std::string text = {}) {
  Step s;
  s.kind = kind;
  s.a = a;
  s.b = b;
  s.c = c;
  s.marker = marker;
  s.text = std::move(text);
  return s;
}
Step W(int seq, bool marker = false) { return Make(Step::Write, seq, seq * 160, 0, marker); }
Step Wts(int seq, int ts) { return Make(Step::Write, seq, ts); }
Step A(int ms) { return Make(Step::Advance, ms); }
Step R(int seq) { return Make(Step::Read, seq); }
Step D(int current, int target) { return Make(Step::Delay, current, target); }
Step Q(int count) { return Make(Step::Queued, count); }
Step T(const std::string& text, int count) { return Make(Step::Traced, count, 0, 0, false, text); }
Step M(int seq, bool marker) { return Make(Step::Marker, seq, 0, 0, marker); }
Step SetDelay(int minMs, int maxMs) { return Make(Step::SetDelay, minMs, maxMs); }
// Frame samples, clock rate and capacity of a new buffer (delay 60..240).
Step Config(int frameSamples, int clockRate, int capacity) {
  return Make(Step::Config, frameSamples, clockRate, capacity);
}

using Script = std::vector<Step>;

Script Join(std::initializer_list<Script> parts) {
  Script all;
  for (const Script& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every 20 ms one packet arrives and one is played: writes from `firstWrite`,
// reads from `firstRead`, so the queue depth stays where it was.
Script Steady(int firstWrite, int firstRead, int cycles) {
  Script s;
  for (int i = 0; i < cycles; ++i) {
    s.push_back(A(20));
    s.push_back(W(firstWrite + i));
    s.push_back(R(firstRead + i));
  }
  return s;
}

// Writes `from`..`to` at the same instant.
Script Burst(int from, int to, bool marker = false) {
  Script s;
  for (int seq = from; seq <= to; ++seq)
    s.push_back(W(seq, marker));
  return s;
}

// Current and target 100 ms: one packet played, then six arrive at once, so
// the queue spans 100 ms when the next is read. Ends at tick 1030 with 3..7
// queued.
Script RaisedTo100() {
  return Join({{W(1), A(30), R(1)}, Burst(2, 7), {R(2), D(100, 100), T("length exceeded", 1)}});
}

// The target shrinks after 5 s and 50 quiet measurements, floored by the
// minimum (half of 100 is below 60); the current delay holds while the queue
// still spans it. Then packet 308 arrives 30 ms late, which raises the target
// to 2 * 30 / 80 %, and packet 314 45 ms late (2J above 80 % of 100), which
// realigns it to the current delay.
Script ShrinkRaiseRealign() {
  return Join({RaisedTo100(), Steady(8, 3, 300),
               {D(100, 60), T("target size decreased to 60 ms)", 1), A(50), W(308), R(303)},
               Steady(309, 304, 4),
               {D(100, 60), A(20), W(313), R(308), D(100, 75), T("target size increased to 75 ms", 1),
                A(65), W(314), R(309)},
               Steady(315, 310, 4),
               {D(100, 75), T("target realigned", 0), A(20), W(319), R(314), D(100, 100),
                T("target realigned to current jitter buffer", 1)}});
}

struct Case {
  const char* name;
  Script steps;
  uint32_t frameSamples = 160;
  uint32_t clockRate = 8000;
  uint32_t timestampBase = 0; // added to every scripted timestamp
};

size_t CountTraced(const PTrace::Capture& capture, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : capture.Lines())
    n += line.find(text) != std::string::npos;
  return n;
}

void RunCase(const Case& c) {
  rt::TestClock clock(1000);
  PTrace::Capture capture(6);
  auto buffer = IJitterBuffer::New(c.frameSamples, c.clockRate);
  auto* impl = dynamic_cast<impl::JitterBuffer*>(buffer.get());
  ASSERT_NE(impl, nullptr);
  std::map<int, std::shared_ptr<IJitterBufferPacket>> written;

  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at tick " + std::to_string(rt::Tick()));
    const auto state = impl->GetState();
    switch (s.kind) {
    case Step::Write: {
      auto p = buffer->AllocatePacket();
      p->SetSequence(uint16_t(s.a));
      p->SetTimestamp(uint32_t(s.b) + c.timestampBase);
      p->SetMarker(s.marker);
      buffer->Write(p);
      written[s.a] = p;
      break;
    }
    case Step::Advance:
      clock.Advance(uint32_t(s.a));
      break;
    case Step::Read: {
      auto p = buffer->Read();
      if (s.a == kNone) {
        ASSERT_EQ(p, nullptr) << "got sequence " << p->GetSequence();
      } else if (s.a == kAny) {
        ASSERT_NE(p, nullptr);
      } else {
        ASSERT_NE(p, nullptr) << "expected sequence " << s.a;
        ASSERT_EQ(p->GetSequence(), uint16_t(s.a));
      }
      break;
    }
    case Step::Delay:
      if (s.a != kNone) {
        EXPECT_EQ(state.currentDelay, uint32_t(s.a)) << "current delay";
      }
      if (s.b != kNone) {
        EXPECT_EQ(state.targetDelay, uint32_t(s.b)) << "target delay";
      }
      break;
    case Step::Queued:
      EXPECT_EQ(state.queued, size_t(s.a));
      break;
    case Step::Traced:
      EXPECT_EQ(CountTraced(capture, s.text), size_t(s.a)) << s.text;
      break;
    case Step::Marker:
      ASSERT_TRUE(written.count(s.a));
      EXPECT_EQ(written[s.a]->GetMarker(), s.marker) << "sequence " << s.a;
      break;
    case Step::SetDelay:
      buffer->SetDelay(uint32_t(s.a), uint32_t(s.b));
      break;
    case Step::Config: {
      EXPECT_EQ(buffer->GetFrameSamples(), uint32_t(s.a));
      EXPECT_EQ(buffer->GetClockRate(), uint32_t(s.b));
      EXPECT_EQ(state.capacity, uint32_t(s.c));
      uint32_t minMs = 0, maxMs = 0;
      buffer->GetDelay(minMs, maxMs);
      EXPECT_EQ(minMs, 60u);
      EXPECT_EQ(maxMs, 240u);
      break;
    }
    }
    if (testing::Test::HasFatalFailure())
      return;
  }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class JitterBufferCase : public testing::TestWithParam<Case> {};

TEST_P(JitterBufferCase, Behaves) { RunCase(GetParam()); }

const Case kCases[] = {
    {"NewValues", {Config(160, 8000, 20), D(60, 60), Q(0)}},
    // Below 1 kHz and below one unit per frame nothing divides by zero.
    {"OddRateAndFrameClamped", {Config(1, 1000, 241), Wts(1, 1), Wts(2, 2), A(30), R(1), R(2)}, 0, 999},
    {"FirstPacketWaitsHalfTheDelay", {W(1), R(kNone), A(29), R(kNone), A(1), R(1), R(kNone)}},
    {"RunAfterGapWaitsAgain",
     {W(1), A(30), R(1), R(kNone), A(100), W(2), A(29), R(kNone), A(1), R(2)}},
    {"OutOfOrderArrivalPlaysInOrder", {W(2), W(1), W(3), A(30), R(1), R(2), R(3)}},
    {"TalkBurstStartsAfterHalfTheDelay",
     {W(1), A(30), R(1), A(20), W(2, true), R(kNone), A(29), R(kNone), A(1), R(2),
      T("Received start of talk burst: 320", 1)}},
    {"EleventhMarkerIgnored",
     Join({{W(1, true), W(2, true), W(3, true), W(4, true), W(5, true), W(6, true), W(7, true),
            W(8, true), W(9, true), W(10, true)},
           {T("Received start of talk burst: ", 10), T("Every packet has Marker bit", 0),
            W(11, true), M(10, true), M(11, false), T("Every packet has Marker bit", 1), W(12),
            T("Every packet has Marker bit", 2), SetDelay(60, 240), W(20, true),
            M(20, true), T("Received start of talk burst: ", 11)}})},
    // Ten marked packets in a row: markers are ignored from then on, and a
    // gap is waited for instead, while the newest packet is less than the
    // current delay (60 ms) ahead of the missing one. 11 comes in time;
    // 13 never does, and 14 plays once 16 is 60 ms ahead.
    {"MissingPacketAwaitedOnceMarkersIgnored",
     Join({Burst(1, 10, true),
           {A(30), R(7), R(8), R(9), R(10), W(12), R(kNone), A(20), W(11), R(11), R(12), W(14), W(15),
            R(kNone), Q(2), W(16), R(14), R(15), R(16)}})},
    {"ContinuouslyFullEmpties",
     Join({Burst(1, 20), {Q(20)}, Burst(21, 40),
           {Q(20), T("buffer continuously full", 0), W(41), Q(1),
            T("WARN\tclass pelta::io::impl::JitterBuffer\tbuffer continuously full, throwing "
              "away entire buffer.",
              1),
            A(30), R(41)}})},
    // 19 full writes, then a read makes room: the run of full writes starts over.
    {"NotFullResetsTheRun",
     Join({Burst(1, 20), Burst(21, 39), {A(30), R(kAny), Q(3)}, Burst(40, 56), {Q(20)},
           Burst(57, 76), {T("continuously", 0), W(77), T("continuously", 1), Q(1)}})},
    {"DuplicateIgnored", {W(5), Wts(5, 99999), Q(1), A(30), R(5), R(kNone)}},
    {"LengthRaisesCurrentDelay", Join({RaisedTo100(), {T("size increased to 100 ms)", 1), Q(5)}})},
    {"LengthBeforeFirstReadDropsOldest",
     Join({Burst(1, 8),
           {A(30), R(5), D(60, 60), Q(3), T("length exceed was prior to first write", 1),
            T("size increased", 0)}})},
    {"TooLateThrownAway",
     Join({{SetDelay(60, 150), W(1), A(30), R(1)}, Burst(2, 12),
           {R(5), D(150, 150), T("too late, throwing away", 3),
            T("oldest packet (320 < 720) too late, throwing away", 1),
            T("size increased to 150 ms)", 1)}})},
    {"ShrinkToMinimumThenRaiseThenRealign", ShrinkRaiseRealign()},
    // The same with the timestamp counter wrapping between the packets that
    // are 30 ms and 45 ms late: the jitter is measured across the wrap.
    {"RaiseAndRealignAcrossTimestampWrap", ShrinkRaiseRealign(), 160, 8000, 0u - 308 * 160 + 80},
    // From a target of 150 the first shrink stops at half of it.
    {"ShrinkFlooredAtHalfTheTarget",
     Join({{SetDelay(60, 150), W(1), A(30), R(1)}, Burst(2, 12), {R(5), D(150, 150)},
           Steady(13, 6, 300),
           {D(kNone, 75), T("target size decreased to 75 ms)", 1)}})},
    {"ShrinkWaitsFiveSeconds",
     Join({RaisedTo100(), Steady(8, 3, 240), {D(100, 100), T("decreased", 0)}, Steady(248, 243, 11),
           {D(100, 60), T("decreased", 1)}})},
    {"SetDelayEmptiesAndRestarts",
     {W(1), W(2), SetDelay(100, 200), Q(0), D(100, 100), W(3), A(49), R(kNone), A(1), R(3)}},
};

INSTANTIATE_TEST_SUITE_P(Rules, JitterBufferCase, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A call starting just below the wrap, with packets reordered in transit,
// plays every packet in order across 65535 -> 0 and the timestamp wrap.
TEST(JitterBufferWrap, MidCallWrapKeepsOrder) {
  rt::TestClock clock(1000);
  auto buffer = IJitterBuffer::New(160, 8000);
  buffer->SetDelay(60, 150);
  const uint16_t firstSeq = 65520;
  const uint32_t firstTs = 0xFFFFFFFFu - 160 * 10;
  std::vector<uint16_t> played;
  auto send = [&](int i) {
    auto p = buffer->AllocatePacket();
    p->SetSequence(uint16_t(firstSeq + i));
    p->SetTimestamp(firstTs + uint32_t(i) * 160);
    buffer->Write(p);
  };
  const int total = 60;
  for (int i = 0; i < total + 6; ++i) {
    // Pairs swap places in transit: 1 before 0, 3 before 2, ...
    const int arriving = (i % 2 == 0) ? i + 1 : i - 1;
    if (arriving < total)
      send(arriving);
    clock.Advance(20);
    if (auto p = buffer->Read())
      played.push_back(p->GetSequence());
  }
  ASSERT_EQ(played.size(), size_t(total));
  for (int i = 0; i < total; ++i)
    EXPECT_EQ(played[i], uint16_t(firstSeq + i)) << i;
  EXPECT_EQ(dynamic_cast<impl::JitterBuffer&>(*buffer).GetState().tooLateCount, 0u);
}

// The echo reference's pattern: 1, 2, ... through 65535 and on to 0, 1 ...
TEST(JitterBufferWrap, CounterWrapWithQueueAcrossIt) {
  rt::TestClock clock(1000);
  auto buffer = IJitterBuffer::New(160, 8000);
  buffer->SetDelay(120, 160);
  for (uint16_t seq : {65533, 65534, 65535, 0, 1, 2}) {
    auto p = buffer->AllocatePacket();
    p->SetSequence(seq);
    p->SetTimestamp(uint32_t(uint16_t(seq + 3)) * 160);
    buffer->Write(p);
  }
  clock.Advance(60);
  std::vector<uint16_t> order;
  while (auto p = buffer->Read())
    order.push_back(p->GetSequence());
  EXPECT_EQ(order, (std::vector<uint16_t>{65533, 65534, 65535, 0, 1, 2}));
}

TEST(JitterBufferPool, ReusesReleasedPacketsCleared) {
  rt::TestClock clock(1000);
  auto buffer = IJitterBuffer::New(160, 8000);
  auto& impl = dynamic_cast<impl::JitterBuffer&>(*buffer);
  for (int i = 0; i < 500; ++i) {
    auto p = buffer->AllocatePacket();
    p->SetSequence(uint16_t(i + 1));
    p->SetTimestamp(uint32_t(i + 1) * 160);
    p->SetMarker(i == 0);
    auto pipe = std::dynamic_pointer_cast<util::IPipeBuffer>(p);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(pipe->GetSize(), 0u) << "recycled payload not emptied";
    uint8_t bytes[3] = {uint8_t(i), 2, 3};
    Buffer w(bytes, 3);
    pipe->Write(w);
    buffer->Write(p);
    clock.Advance(20);
    if (auto out = buffer->Read()) {
      auto outPipe = std::dynamic_pointer_cast<util::IPipeBuffer>(out);
      ASSERT_EQ(outPipe->GetSize(), 3u);
      EXPECT_EQ(outPipe->GetData()[0], uint8_t(out->GetSequence() - 1));
    }
  }
  // Queue depth plus the packets in flight, not one per write.
  EXPECT_LE(impl.GetState().pooled, 5u);

  auto held = buffer->AllocatePacket();
  EXPECT_EQ(held->GetSequence(), 0u);
  EXPECT_EQ(held->GetTimestamp(), 0u);
  EXPECT_FALSE(held->GetMarker());
  EXPECT_EQ(held->GetArrivalTime(), 0u);
  // A packet a caller still holds is never handed out again.
  EXPECT_NE(buffer->AllocatePacket(), held);
}

TEST(JitterBufferPool, PacketsOutliveTheBuffer) {
  std::shared_ptr<IJitterBufferPacket> kept;
  {
    auto buffer = IJitterBuffer::New(160, 8000);
    kept = buffer->AllocatePacket();
    kept->SetSequence(7);
  }
  EXPECT_EQ(kept->GetSequence(), 7u);
}

TEST(JitterBufferPacket, PipeFacetForwardsToPayload) {
  auto p = IJitterBufferPacket::New();
  auto pipe = std::dynamic_pointer_cast<util::IPipeBuffer>(p);
  ASSERT_NE(pipe, nullptr);
  Buffer silence(nullptr, 10);
  EXPECT_EQ(pipe->Write(silence), 10u);
  pipe->SetSize(4);
  pipe->GetData()[3] = 9;
  uint8_t out[8] = {};
  Buffer r(out, 8);
  EXPECT_EQ(pipe->Read(r), 4u);
  EXPECT_EQ(out[3], 9);
  EXPECT_EQ(pipe->GetSize(), 0u);
}

TEST(JitterBuffer, EmptyWriteIgnored) {
  auto buffer = IJitterBuffer::New(160, 8000);
  buffer->Write(nullptr);
  EXPECT_EQ(dynamic_cast<impl::JitterBuffer&>(*buffer).GetState().queued, 0u);
}

} // namespace
