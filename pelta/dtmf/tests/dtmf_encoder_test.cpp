// The key and tone generator: lengths, positions, frequencies, amplitude and
// the queue's behaviour at its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dtmf_encoder.h"
#include "dtmf_test_util.h"

using namespace pelta;
using namespace pelta::dsp;
using namespace dtmf_test;

namespace {

// Goertzel filter over every 16-bit sample: c is 2·cos(2π·freq/rate), and the result is the
// squared magnitude at freq. At 8000 Hz and 2000 Hz, c is 0, so each step reduces to s0 = sample −
// s2.
double PowerAt(const std::vector<uint8_t>& pcm, double freq, uint32_t rate) {
  const double c = 2 * std::cos(2 * std::numbers::pi * freq / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double s0 = SampleAt(pcm, i) + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The two strongest frequencies on a 1 Hz grid between 500 and 1800 Hz,
// at least 100 Hz apart, lower first.
std::pair<int, int> TwoTones(const std::vector<uint8_t>& pcm, uint32_t rate) {
  std::vector<std::pair<double, int>> powers;
  for (int f = 500; f <= 1800; ++f)
    powers.push_back({PowerAt(pcm, f, rate), f});
  // Sorting through reverse iterators puts the highest power first.
  std::sort(powers.rbegin(), powers.rend());
  const int first = powers[0].second;
  // The first pick's neighbours lean on its side lobes, so the second tone is the strongest
  // frequency at least 100 Hz away from it.
  for (const auto& [p, f] : powers)
    if (std::abs(f - first) >= 100)
      return {std::min(first, f), std::max(first, f)};
  return {first, first};
}

// The encoder is also the source that is read, so the cast reaches its length, position and Read.
std::shared_ptr<io::ISource> Source(const std::shared_ptr<IDTMFEncoder>& encoder) {
  return std::dynamic_pointer_cast<io::ISource>(encoder);
}

} // namespace

TEST(DTMFEncoder, LengthOfAKey) {
  struct Row { uint32_t rate, ms, bytes; };
  // Bytes are rate·ms/1000 samples of two bytes each. For example, 48000·30/1000 = 1440 samples,
  // which is 2880 bytes, and 8000 Hz for 1 ms is 8 samples, or 16 bytes.
  for (const Row& r : {Row{8000, 100, 1600}, Row{16000, 100, 3200}, Row{8000, 1, 16}, Row{48000, 30, 2880}}) {
    auto encoder = IDTMFEncoder::New(r.rate);
    ASSERT_TRUE(encoder->AddDigit('5', r.ms, 10000, false));
    auto source = Source(encoder);
    EXPECT_EQ(source->GetFormat(), Format(r.rate, 16, 1));
    EXPECT_EQ(source->GetLength(), r.bytes);
    // The window is 100 bytes longer than the key, so Read still succeeds and leaves the unfilled
    // 100 in len, with the position stopping at the length.
    std::vector<uint8_t> pcm(r.bytes + 100);
    Buffer window(pcm.data(), uint32_t(pcm.size()));
    EXPECT_TRUE(source->Read(window));
    EXPECT_EQ(window.len, 100u) << r.rate << " " << r.ms;
    EXPECT_EQ(source->GetPosition(), r.bytes);
  }
}

TEST(DTMFEncoder, KeysAndLoweredKeysHaveTheirFrequencies) {
  struct Row { char key; bool lowered; int low, high; };
  // Each lowered row sits 60 Hz under the plain pair (697→637, 1209→1149, 1336→1276), and 'b' is
  // the 770/1633 key. A tolerance of 3 Hz covers the 1 Hz grid.
  const Row rows[] = {
      {'b', false, 770, 1633}, {'1', false, 697, 1209}, {'1', true, 637, 1149},
      {'#', false, 941, 1477}, {'0', true, 881, 1276},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(1, r.key) + (r.lowered ? " lowered" : ""));
    auto encoder = IDTMFEncoder::New(8000);
    ASSERT_TRUE(encoder->AddDigit(r.key, 500, 10000, r.lowered));
    const auto [low, high] = TwoTones(ReadAll(*encoder), 8000);
    EXPECT_NEAR(low, r.low, 3);
    EXPECT_NEAR(high, r.high, 3);
  }
  auto encoder = IDTMFEncoder::New(8000);
  // Unknown keys are refused and queue nothing, so the length stays 0.
  EXPECT_FALSE(encoder->AddDigit('e', 100, 10000, false));
  EXPECT_FALSE(encoder->AddDigit('\0', 100, 10000, false));
  EXPECT_EQ(Source(encoder)->GetLength(), 0u);
}

TEST(DTMFEncoder, AmplitudeScalesThePairAndZeroIsSilence) {
  struct Row { int amplitude; int peakAtLeast, peakAtMost; };
  const Row rows[] = {
      {10000, 9000, 10000}, {32767, 29000, 32767}, {-10000, 9000, 10000},
      {0, 0, 0}, {0x10000, 0, 0}, // only the low 16 bits count
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.amplitude);
    auto encoder = IDTMFEncoder::New(8000);
    // With both frequencies equal, the pair adds in phase and its peak comes close to the
    // amplitude itself. A negative amplitude gives the same magnitude.
    encoder->AddTone(1000, 1000, 200, r.amplitude);
    auto pcm = ReadAll(*encoder);
    int peak = 0;
    for (size_t i = 0; i < pcm.size() / 2; ++i)
      peak = std::max(peak, std::abs(int(SampleAt(pcm, i))));
    EXPECT_GE(peak, r.peakAtLeast);
    EXPECT_LE(peak, r.peakAtMost);
  }
}

TEST(DTMFEncoder, PhaseStaysTrueDeepIntoALongTone) {
  // At 8000 Hz the table repeats every 8000 samples; ten minutes into a
  // tone the position times the frequency is far beyond 32 bits.
  auto encoder = IDTMFEncoder::New(8000);
  encoder->AddTone(1633, 941, 600000, 12000);
  auto source = Source(encoder);
  std::vector<uint8_t> start(400), late(400);
  Buffer a(start.data(), 400);
  source->Read(a);
  // This is 2 bytes × 8000 samples × 590 s = 9,440,000 bytes, a whole number of table repeats.
  // Sample 4,720,000 × 1633 Hz is about 7.7e9, well past 2^32.
  const uint32_t far = 2 * 8000 * 590;
  ASSERT_TRUE(source->SetPosition(far));
  Buffer b(late.data(), 400);
  source->Read(b);
  EXPECT_EQ(start, late);
}

TEST(DTMFEncoder, OddWindowsDoNotEndTones) {
  auto encoder = IDTMFEncoder::New(8000);
  encoder->AddDigit('1', 10, 10000, false);
  encoder->AddDigit('2', 10, 10000, false);
  auto source = Source(encoder);
  std::vector<uint8_t> pcm(400, 0xEE);
  // One byte cannot hold a sample, so nothing is written and the position stays at 0.
  Buffer odd(pcm.data(), 1);
  EXPECT_TRUE(source->Read(odd));
  EXPECT_EQ(odd.len, 1u);
  EXPECT_EQ(source->GetPosition(), 0u);
  // 161 bytes: 160 of the first key, one byte waits.
  Buffer window(pcm.data(), 161);
  source->Read(window);
  // 10 ms at 8 kHz is 160 bytes per key.
  EXPECT_EQ(window.len, 1u);
  EXPECT_EQ(source->GetPosition(), 160u);
  // An odd-sized window in the middle of a tone takes the whole samples.
  Buffer mid(pcm.data(), 101);
  source->Read(mid);
  // 101 bytes take 50 samples (100 bytes), moving the position from 160 to 260.
  EXPECT_EQ(mid.len, 1u);
  EXPECT_EQ(source->GetPosition(), 260u);
  Buffer rest(pcm.data(), 400);
  source->Read(rest);
  // Only 320 − 260 = 60 bytes remain in the queue, so 340 of the window stay unused.
  EXPECT_EQ(rest.len, 400u - 60);
  EXPECT_EQ(source->GetPosition(), 320u);
}

TEST(DTMFEncoder, QueueOfTonesAndPauses) {
  auto encoder = IDTMFEncoder::New(8000);
  auto source = Source(encoder);
  std::vector<uint8_t> pcm(100, 0xEE);
  Buffer empty(pcm.data(), 100);
  // An empty queue reads successfully but writes nothing: pcm[0] keeps its fill byte.
  EXPECT_TRUE(source->Read(empty));
  EXPECT_EQ(empty.len, 100u);
  EXPECT_EQ(pcm[0], 0xEE);

  encoder->AddTone(0, 0, 5, 0);         // 80 bytes of pause
  encoder->AddTone(400, 0, 0, 10000);   // empty tone
  encoder->AddDigit('4', 5, 10000, false);
  // The total is 80 bytes of pause, plus 0 for the empty tone, plus 80 for the 5 ms key.
  EXPECT_EQ(source->GetLength(), 160u);
  std::vector<uint8_t> all(200, 0xEE);
  Buffer window(all.data(), 200);
  source->Read(window);
  // 200 − 160 = 40 bytes are left unfilled.
  EXPECT_EQ(window.len, 40u);
  for (int i = 0; i < 80; ++i)
    EXPECT_EQ(all[i], 0) << i;
  // Sample 41 is bytes 82–83, inside the key that follows the 80-byte pause.
  EXPECT_NE(SampleAt(all, 41), 0);
  // Bytes past the queue's 160 are left untouched.
  EXPECT_EQ(all[160], 0xEE);
  EXPECT_EQ(source->GetPosition(), 160u);

  // A null window drops the bytes: the queue moves on without writing.
  ASSERT_TRUE(source->SetPosition(0));
  Buffer skip(nullptr, 100);
  source->Read(skip);
  EXPECT_EQ(skip.len, 0u);
  EXPECT_EQ(source->GetPosition(), 100u);

  // Clear empties the queue and resets the position, so the next Read acts as on an empty queue.
  encoder->Clear();
  EXPECT_EQ(source->GetLength(), 0u);
  EXPECT_EQ(source->GetPosition(), 0u);
  Buffer after(all.data(), 10);
  source->Read(after);
  EXPECT_EQ(after.len, 10u);
}

TEST(DTMFEncoder, Positions) {
  auto encoder = IDTMFEncoder::New(8000);
  encoder->AddDigit('1', 10, 10000, false); // 0..159
  encoder->AddTone(0, 0, 10, 0);            // 160..319
  encoder->AddDigit('2', 10, 10000, false); // 320..479
  auto source = Source(encoder);
  std::vector<uint8_t> whole(480);
  Buffer w(whole.data(), 480);
  source->Read(w);

  // 333 becomes 332 to keep whole samples, and the read then gives 480 − 332 = 148 bytes equal to
  // the first pass from there.
  EXPECT_TRUE(source->SetPosition(333)); // odd: rounded down within the tone
  EXPECT_EQ(source->GetPosition(), 332u);
  std::vector<uint8_t> tail(200, 0xEE);
  Buffer t(tail.data(), 200);
  source->Read(t);
  EXPECT_EQ(t.len, 200u - 148);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 148, whole.begin() + 332));

  EXPECT_TRUE(source->SetPosition(160));
  EXPECT_EQ(source->GetPosition(), 160u);
  // Only positions below the length are accepted: 480 equals it.
  EXPECT_FALSE(source->SetPosition(480));
  EXPECT_FALSE(source->SetPosition(100000));
  EXPECT_TRUE(source->SetPosition(0));
  EXPECT_EQ(source->GetPosition(), 0u);
  std::vector<uint8_t> again(480);
  Buffer a(again.data(), 480);
  source->Read(a);
  // Output depends only on the position, so a second pass from 0 repeats the first byte for byte.
  EXPECT_EQ(again, whole);
}

TEST(DTMFEncoder, RefusesRatesWithoutATable) {
  // Rates 0 and 19 are refused, while 20 is accepted.
  EXPECT_FALSE(IDTMFEncoder::New(0));
  EXPECT_FALSE(IDTMFEncoder::New(19));
  auto encoder = IDTMFEncoder::New(20);
  ASSERT_TRUE(encoder);
  encoder->AddTone(1, 1, 1000, 10000);
  // At 20 Hz, 1000 ms is 20 samples, which is 40 bytes.
  EXPECT_EQ(ReadAll(*encoder).size(), 40u);
}

TEST(DTMFEncoder, SineTablesAreSharedPerRate) {
  auto& maker = impl::SinTableMaker::Instance();
  // The table holds rate/20 entries (16000 → 800, 8000 → 400) spanning one sine period. Entry 200
  // is the quarter-way crest and entry 600 the trough. The same pointer comes back for the same
  // rate.
  auto a = maker.Get(16000);
  EXPECT_EQ(a->size(), 800u);
  EXPECT_EQ(maker.Get(16000), a);
  EXPECT_EQ((*a)[0], 0);
  EXPECT_NEAR((*a)[200], 32767, 1);
  EXPECT_NEAR((*a)[600], -32767, 1);
  EXPECT_EQ(maker.Get(8000)->size(), 400u);
}
