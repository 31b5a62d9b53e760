// Value types: format arithmetic and constants, byte windows, the codec table,
// generic values and the trace switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codec_table.h"
#include "pelta/array.h"
#include "pelta/buffer.h"
#include "pelta/buffer_param.h"
#include "pelta/format.h"
#include "pelta/pair.h"
#include "pelta/string.h"
#include "pelta/trace_option.h"
#include "runtime/trace.h"
#include "trace_line.h"

using namespace pelta;

// Copied while this file's statics are built, in whatever order the linker
// puts the files: the constants must already hold their values.
const pelta::Format g_copiedAtStartup = pelta::Format::af16k16bmono;

// The copy above runs during static initialisation, so it shows whether the named constants are
// already set.
TEST(Format, NamedConstantsAreReadyForOtherStaticInitialisers) {
  EXPECT_EQ(g_copiedAtStartup.sampleRate, 16000u);
  EXPECT_EQ(g_copiedAtStartup.bitsPerSample, 16u);
  EXPECT_EQ(g_copiedAtStartup.channels, 1u);
}

TEST(Format, DefaultIsInvalidAndEqualsNull) {
  EXPECT_FALSE(Format().IsValid());
  EXPECT_EQ(Format::afnull, Format());
  // A zero channel count or a zero rate makes a format invalid.
  EXPECT_FALSE(Format(8000, 16, 0).IsValid());
  EXPECT_FALSE(Format(0, 16, 1).IsValid());
  EXPECT_TRUE(Format(8000, 16, 1).IsValid());
  EXPECT_NE(Format(8000, 16, 1), Format(8000, 16, 2));
}

TEST(Format, NamedConstants) {
  struct Row { const Format& f; uint32_t rate, bits, ch; };
  const Row rows[] = {
      {Format::af8k16bmono, 8000, 16, 1},     {Format::af8k8bmono, 8000, 8, 1},
      {Format::af8k16bstereo, 8000, 16, 2},   {Format::af8k8bstereo, 8000, 8, 2},
      {Format::af16k16bmono, 16000, 16, 1},   {Format::af16k8bmono, 16000, 8, 1},
      {Format::af16k16bstereo, 16000, 16, 2}, {Format::af16k8bstereo, 16000, 8, 2},
      {Format::af32k16bmono, 32000, 16, 1},   {Format::afnull, 0, 0, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.f, Format(r.rate, r.bits, r.ch)) << r.rate << "/" << r.bits << "/" << r.ch;
}

// Each row checks CalcSize on ms and CalcTime on bytes. 321 bytes at 8 kHz is 160 whole frames, so
// 20 ms and the spare byte is dropped. 639 bytes at 16 kHz is 319 frames = 19.94 ms, which
// truncates to 19. For 4-bit mono, 4 / 8 truncates to 0 bytes per frame, giving 0 both ways. For
// 44.1 kHz stereo, 441 frames × 4 = 1764.
TEST(Format, SizeAndTimeTable) {
  struct Row { Format f; uint32_t ms, size; uint32_t bytes, time; };
  const Row rows[] = {
      {Format(8000, 16, 1), 20, 320, 320, 20},
      {Format(8000, 16, 1), 20, 320, 321, 20},     // whole frames first
      {Format(8000, 16, 1), 0, 0, 1, 0},
      {Format(48000, 16, 1), 20, 1920, 1920, 20},
      {Format(16000, 16, 1), 20, 640, 639, 19},    // 319 frames = 19.9 ms
      {Format(8000, 8, 2), 30, 480, 480, 30},
      {Format(44100, 16, 2), 10, 1764, 1764, 10},
      {Format(8000, 4, 1), 1000, 0, 4000, 0},      // under one byte per frame
      {Format(0, 16, 1), 20, 0, 320, 0},           // no rate
      {Format(8000, 0, 1), 20, 0, 320, 0},         // no width
      {Format(8000, 16, 0), 20, 0, 320, 0},        // no channels
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.f.sampleRate << "/" << r.f.bitsPerSample << "/"
                                    << r.f.channels);
    EXPECT_EQ(r.f.CalcSize(r.ms), r.size);
    EXPECT_EQ(r.f.CalcTime(r.bytes), r.time);
  }
}

TEST(Format, LargeValuesDoNotWrap) {
  // An hour of 48 kHz stereo is 691,200,000 bytes: beyond 32-bit products.
  const Format f(48000, 16, 2);
  // The product 3600000 × 192000 bytes per second goes beyond 32 bits before dividing by 1000.
  EXPECT_EQ(f.CalcSize(3600000), 691200000u);
  EXPECT_EQ(f.CalcTime(691200000), 3600000u);
  // 0xFFFFFFFF ms of 48 kHz stereo would be far beyond 32 bits, so the result is clamped to the
  // maximum.
  EXPECT_EQ(Format(48000, 16, 2).CalcSize(0xFFFFFFFF), 0xFFFFFFFFu); // saturates
  EXPECT_EQ(Format(1, 16, 1).CalcTime(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(Format, SampleSizeAndWaveFormat) {
  EXPECT_EQ(Format(8000, 16, 2).GetSampleSize(), 4u);
  // 12 bits / 8 truncates to 1 byte.
  EXPECT_EQ(Format(8000, 12, 1).GetSampleSize(), 1u); // truncated
  WaveFormatEx w;
  // For 16-bit stereo, blockAlign = 2 × 2 = 4 and avgBytesPerSec = 16000 × 4 = 64000. Tag 1 is the
  // WAVE PCM tag.
  Format(16000, 16, 2).ConvertTo(w);
  EXPECT_EQ(w.formatTag, 1);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.samplesPerSec, 16000u);
  EXPECT_EQ(w.bitsPerSample, 16);
  EXPECT_EQ(w.blockAlign, 4);
  EXPECT_EQ(w.avgBytesPerSec, 64000u);
  EXPECT_EQ(w.cbSize, 0);
}

TEST(Format, CopyAndAssign) {
  Format a(8000, 16, 1);
  Format b;
  b = a;
  Format c(b);
  EXPECT_EQ(c, Format::af8k16bmono);
}

TEST(BufferParamTest, Constructors) {
  BufferParam p;
  EXPECT_EQ(p.bytesPerBuffer, 0u);
  EXPECT_EQ(p.bufferCount, 0u);
  BufferParam q(1920, 20);
  p = q;
  BufferParam r(p);
  EXPECT_EQ(r.bytesPerBuffer, 1920u);
  EXPECT_EQ(r.bufferCount, 20u);
}

TEST(BufferTest, Decrease) {
  uint8_t bytes[10] = {};
  Buffer b(bytes, 10);
  b.Decrease(4);
  EXPECT_EQ(b.data, bytes + 4);
  EXPECT_EQ(b.len, 6u);
  // Decreasing by more than len clamps: data moves to the end and len becomes 0.
  b.Decrease(100); // beyond len empties
  EXPECT_EQ(b.len, 0u);
  EXPECT_EQ(b.data, bytes + 10);

  // With null data only len shrinks, so there is no pointer arithmetic on null.
  Buffer n(nullptr, 50); // a null window only shrinks
  n.Decrease(20);
  EXPECT_EQ(n.data, nullptr);
  EXPECT_EQ(n.len, 30u);

  // The const window clamps the same way.
  Buffer_C c(bytes, 10);
  c.Decrease(11);
  EXPECT_EQ(c.len, 0u);
  EXPECT_EQ(c.data, bytes + 10);
}

TEST(CodecTable, Entries) {
  using namespace pelta::codec;
  // Each row gives type, rate, samples per frame, bytes per frame and frames per packet. Type 20
  // carries 240 samples in 24 bytes.
  struct Row { uint32_t type; uint32_t rate, samples, bytes, frames; };
  const Row rows[] = {
      {1, 8000, 1, 1, 240}, {2, 8000, 1, 1, 240},    {20, 8000, 240, 24, 1},
      {80, 16000, 320, 121, 1}, {81, 32000, 640, 121, 1},
  };
  for (const Row& r : rows) {
    const SpeechInfo& info = pelta::codec::impl::LookupSpeechInfo(E_Type(r.type));
    SCOPED_TRACE(r.type);
    EXPECT_EQ(uint32_t(info.type), r.type);
    EXPECT_EQ(info.format, Format(r.rate, 16, 1));
    EXPECT_EQ(info.frameSamples, r.samples);
    EXPECT_EQ(info.frameBytes, r.bytes);
    EXPECT_EQ(info.framesPerPacket, r.frames);
  }
  // An unknown type, including ones next to known types, gets an all-zero entry with the null
  // format rather than an error.
  for (uint32_t unknown : {0u, 3u, 21u, 79u, 82u, 0xFFFFFFFFu}) {
    const SpeechInfo& info = pelta::codec::impl::LookupSpeechInfo(E_Type(unknown));
    EXPECT_EQ(uint32_t(info.type), 0u);
    EXPECT_EQ(info.format, Format::afnull);
    EXPECT_EQ(info.frameSamples + info.frameBytes + info.framesPerPacket, 0u);
  }
  EXPECT_EQ(pelta::codec::impl::CodecTable().size(), 6u);
  // A packet's play time, as the desktop derives it.
  const SpeechInfo& g711 = pelta::codec::impl::LookupSpeechInfo(e_g711u);
  // 2 bytes × 1 sample × 240 frames = 480 bytes, which is 240 frames at 8 kHz, so 30 ms.
  EXPECT_EQ(g711.format.CalcTime(g711.format.GetSampleSize() * g711.frameSamples *
                                 g711.framesPerPacket),
            30u);
  const SpeechInfo& g7221 = pelta::codec::impl::LookupSpeechInfo(e_u32k);
  // 2 × 640 = 1280 bytes, which is 640 frames at 32 kHz, so 20 ms.
  EXPECT_EQ(g7221.format.CalcTime(g7221.format.GetSampleSize() * g7221.frameSamples), 20u);
}

TEST(GenericValues, String) {
  auto s = IString::New();
  EXPECT_TRUE(s->IsEmpty());
  EXPECT_STREQ(s->c_str(), "");
  s->Assign("Default");
  EXPECT_FALSE(s->IsEmpty());
  // The second argument true compares without case. With false the case must match.
  EXPECT_TRUE(s->Compare("default", true));
  EXPECT_FALSE(s->Compare("default", false));
  EXPECT_TRUE(s->Compare("Default", false));
  EXPECT_FALSE(s->Compare("Defaults", true));
  // Only ASCII letters fold: other bytes compare exactly.
  auto u = IString::New("\xC3\x84");
  // These are non-ASCII bytes, so no folding applies and the two strings differ.
  EXPECT_FALSE(u->Compare("\xC3\xA4", true));
}

TEST(GenericValues, Array) {
  auto a = IArray::New();
  EXPECT_EQ(a->Count(), 0u);
  auto x = IString::New("x");
  auto y = IString::New("y");
  a->Append(x);
  a->Append(y);
  EXPECT_EQ(a->Count(), 2u);
  EXPECT_EQ(a->At(0), x);
  EXPECT_EQ(a->At(1), y);
  // An index equal to Count returns null rather than failing.
  EXPECT_EQ(a->At(2), nullptr); // index == Count
  // Set only replaces existing slots and never appends.
  a->Set(2, x);                  // past the end adds nothing
  EXPECT_EQ(a->Count(), 2u);
  a->Set(1, x);
  EXPECT_EQ(a->At(1), x);
  // Slots 0 and 1 both hold x, plus the local copy, so the count is 3.
  EXPECT_EQ(x.use_count(), 3); // twice in the array and once here
  a->Clear();
  EXPECT_EQ(a->Count(), 0u);
  // Clear drops both of the array's references.
  EXPECT_EQ(x.use_count(), 1);
}

TEST(GenericValues, Pair) {
  auto p = IPair::New();
  EXPECT_EQ(p->GetFirst(), nullptr);
  EXPECT_EQ(p->GetSecond(), nullptr);
  auto name = IString::New("name");
  auto list = IArray::New();
  p->SetFirst(name);
  p->SetSecond(list);
  EXPECT_EQ(p->GetFirst(), name);
  EXPECT_EQ(std::dynamic_pointer_cast<IArray>(p->GetSecond()), list);
}

namespace pelta::tests {
struct Reporter {
  // The trace macro takes its class word from the enclosing type, which is checked below.
  void Report() { PELTA_ERR("dev name '" << "x" << "' not exist"); }
};
} // namespace pelta::tests

TEST(TraceLine, ClassAndLevelWords) {
  PTrace::Capture capture(0);
  pelta::tests::Reporter r;
  r.Report();
  ASSERT_EQ(capture.Lines().size(), 1u);
  // The line is the level word, a tab, "class" with the qualified type name, a tab, then the
  // streamed message.
  EXPECT_EQ(capture.Lines()[0], "ERR \tclass pelta::tests::Reporter\tdev name 'x' not exist");
}

TEST(TraceOption, FirstCallWins) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pelta_trace_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string first = (dir / "first.log").string();
  const std::string second = (dir / "second.log").string();
  SetTraceOption(first, 3);
  // This second call must be ignored: the file, the level and the options all stay as the first
  // call set them.
  SetTraceOption(second, 6);
  EXPECT_EQ(PTrace::FileName(), first);
  EXPECT_EQ(PTrace::GetLevel(), 3u);
  // The options hold only Timestamp.
  EXPECT_EQ(PTrace::GetOptions(), unsigned(PTrace::Timestamp));
  PTRACE(3, "test", "INFO\tclass x\thello");
  // Level 4 is above the set level of 3, so this line is dropped.
  PTRACE(4, "test", "INFO\tclass x\tnot written");
  // The file is closed before it is read back.
  PTrace::Close();
  std::ifstream in(first);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("INFO\tclass x\thello"), std::string::npos);
  EXPECT_EQ(text.str().find("not written"), std::string::npos);
  // The second call never created its file.
  EXPECT_FALSE(fs::exists(second));
  fs::remove_all(dir);
}
