// WAV files: fmt chunks of 16 and 18 bytes, reading with and without
// conversion, refused format fields, seeking, the order in which a file's
// kinds are tried, and the render's header and temporary name.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "fixtures.h"
#include "source_fixtures.h"
#include "pelta/codec/speech.h"
#include "pelta/io/file_source.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/wave_file_render.h"
#include "pelta/io/yas_file_render.h"
#include "runtime/trace.h"
#include "testsupport/file_mode.h"

namespace {

using namespace filetest;
using pelta::Buffer;
using pelta::Format;
using pelta::codec::e_g711a;
using namespace pelta::io;

ISource& Src(const std::shared_ptr<IFileSource>& f) { return dynamic_cast<ISource&>(*f); }

TEST(WaveSource, FmtChunksOf16And18Bytes) {
  const Bytes data = AsBytes(Sine(440, 8000, 1000, 5000));
  for (bool withExtraSize : {false, true}) {
    TempDir dir;
    WriteBytes(dir.Path("a.wav"), WavFile(FmtBody(1, 1, 8000, 16, withExtraSize), data));
    auto f = IFileSource::New();
    ASSERT_TRUE(f->Open(dir.Path("a.wav"), Format())) << withExtraSize;
    EXPECT_EQ(Src(f).GetFormat(), Format::af8k16bmono);
    EXPECT_EQ(Src(f).GetLength(), data.size());
    EXPECT_EQ(ReadAll(Src(f), 777), data);
    EXPECT_FALSE(f->MuteTrack(0, true));
  }
}

TEST(WaveSource, WantedFormatEqualToTheFileReadsStraight) {
  TempDir dir;
  const Bytes data = AsBytes(Sine(440, 16000, 3000, 5000, 2));
  WriteBytes(dir.Path("s.wav"), WavFile(FmtBody(1, 2, 16000, 16, true), data));
  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(dir.Path("s.wav"), Format::af16k16bstereo));
  EXPECT_EQ(Src(f).GetLength(), data.size());
  EXPECT_EQ(ReadAll(Src(f)), data);
}

struct ConvertCase {
  const char* name;
  Bytes fmt;
  Bytes data;
  Format wanted;
  Format delivered;
  double seconds;
};

Bytes Pcm8(const std::vector<int16_t>& pcm) {
  Bytes out;
  for (int16_t v : pcm)
    out.push_back(uint8_t((v >> 8) + 128));
  return out;
}

class WaveConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(WaveConvert, DeliversTheToneInTheWantedFormat) {
  const ConvertCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.Path("c.wav"), WavFile(c.fmt, c.data));
  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(dir.Path("c.wav"), c.wanted));
  EXPECT_EQ(Src(f).GetFormat(), c.delivered);
  Bytes out = ReadAll(Src(f), 999);
  const double expected = c.seconds * c.delivered.sampleRate * c.delivered.GetSampleSize();
  EXPECT_NEAR(double(out.size()), expected, expected * 0.02);
  if (c.delivered.bitsPerSample == 16) {
    std::vector<int16_t> first;
    const auto s = AsSamples(out);
    for (size_t i = 0; i < s.size(); i += c.delivered.channels)
      first.push_back(s[i]);
    EXPECT_NEAR(DominantFrequency(first, c.delivered.sampleRate, 500, 700), 600, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveConvert,
    ::testing::Values(
        ConvertCase{"stereo48kTo8kMono", FmtBody(1, 2, 48000, 16, true), AsBytes(Sine(600, 48000, 48000, 8000, 2)),
                    Format::af8k16bmono, Format::af8k16bmono, 1.0},
        ConvertCase{"mono8kTo16k", FmtBody(1, 1, 8000, 16, false), AsBytes(Sine(600, 8000, 8000, 8000)),
                    Format::af16k16bmono, Format::af16k16bmono, 1.0},
        ConvertCase{"eightBitTo16", FmtBody(1, 1, 8000, 8, true), Pcm8(Sine(600, 8000, 8000, 8000)),
                    Format::af8k16bmono, Format::af8k16bmono, 1.0},
        ConvertCase{"aLawToPcm", FmtBody(6, 1, 8000, 8, true), G711Encode(e_g711a, Sine(600, 8000, 8000, 8000)),
                    Format::af8k16bmono, Format::af8k16bmono, 1.0},
        ConvertCase{"aLawNatural", FmtBody(6, 1, 8000, 8, true), G711Encode(e_g711a, Sine(600, 8000, 8000, 8000)),
                    Format(), Format::af8k8bmono, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  Bytes file;
  const char* trace;
};

Bytes WithFmtSize(Bytes fmt, uint32_t claimed) {
  Bytes f = WavFile(fmt, Bytes(100, 0));
  f[16] = uint8_t(claimed);
  return f;
}

Bytes NoAlign() {
  Bytes fmt = FmtBody(1, 1, 8000, 16, true);
  fmt[12] = fmt[13] = 0;
  return fmt;
}

class WaveRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(WaveRefused, WithItsErrorAndNoCrash) {
  const BadCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.Path("bad.wav"), c.file);
  PTrace::Capture trace(0);
  auto f = IFileSource::New();
  EXPECT_FALSE(f->Open(dir.Path("bad.wav"), Format()));
  EXPECT_FALSE(f->IsOpen());
  EXPECT_TRUE(trace.Contains(c.trace)) << c.trace;
  Bytes buf(10);
  Buffer w(buf.data(), 10);
  EXPECT_FALSE(Src(f).Read(w));
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveRefused,
    ::testing::Values(
        BadCase{"noChannels", WavFile(FmtBody(1, 0, 8000, 16, true), Bytes(100, 0)), "Invalid format"},
        BadCase{"noBlockAlign", WavFile(NoAlign(), Bytes(100, 0)), "Open pwf->nBlockAlign==0"},
        BadCase{"noRate", WavFile(FmtBody(1, 1, 0, 16, true), Bytes(100, 0)), "Invalid format"},
        BadCase{"width24", WavFile(FmtBody(1, 1, 8000, 24, true), Bytes(100, 0)), "Invalid format"},
        BadCase{"width12", WavFile(FmtBody(1, 1, 8000, 12, true), Bytes(100, 0)), "Invalid format"},
        BadCase{"zeroChannelsALaw", WavFile(FmtBody(6, 0, 8000, 8, true), Bytes(100, 0)), "Invalid format"},
        BadCase{"shortFmt", WavFile(Bytes(14, 1), Bytes(100, 0)), "Invalid format"},
        BadCase{"extraBeyondChunk", WithFmtSize(FmtBody(6, 1, 8000, 8, true, Bytes(2, 0)), 18), "Invalid format"},
        BadCase{"fmtBeyondFile", WithFmtSize(FmtBody(1, 1, 8000, 16, true), 200), "mmio Descend failed ,err= "},
        BadCase{"noData", Bytes{'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,
                                1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0},
                "mmio Descend failed ,err= "},
        BadCase{"notRiff", Bytes(64, 'x'), "mmio Descend failed ,err= "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveSource, SeeksToWholeFramesAndFlushesConversion) {
  TempDir dir;
  std::vector<int16_t> ramp(4000);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = int16_t(i);
  WriteBytes(dir.Path("r.wav"), WavFile(FmtBody(1, 1, 8000, 16, true), AsBytes(ramp)));
  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(dir.Path("r.wav"), Format()));
  ASSERT_TRUE(Src(f).SetPosition(1001));
  EXPECT_EQ(Src(f).GetPosition(), 1000u);
  int16_t one = 0;
  Buffer w(reinterpret_cast<uint8_t*>(&one), 2);
  ASSERT_TRUE(Src(f).Read(w));
  EXPECT_EQ(one, 500);

  ASSERT_TRUE(f->Open(dir.Path("r.wav"), Format::af16k16bmono));
  const Bytes first = ReadAll(Src(f), 1000);
  ASSERT_TRUE(Src(f).SetPosition(0));
  Bytes partial(3000);
  Buffer p(partial.data(), 3000);
  ASSERT_TRUE(Src(f).Read(p)); // leaves converted audio behind
  ASSERT_TRUE(Src(f).SetPosition(0));
  EXPECT_EQ(ReadAll(Src(f), 1000), first);
}

TEST(FileSource, KindsAreTriedInTheOrderTheExtensionSets) {
  TempDir dir;
  const Bytes wav = WavFile(FmtBody(1, 1, 8000, 16, true), AsBytes(Sine(440, 8000, 800, 3000)));
  WriteBytes(dir.Path("UPPER.WAV"), wav);
  WriteBytes(dir.Path("wave.mp3"), wav);
  {
    auto render = IYASFileRender::New();
    ASSERT_TRUE(render->Open(dir.Path("container.wav"), pelta::codec::e_g711u, Format::af8k16bmono));
    Bytes pcm(960, 0);
    Buffer w(pcm.data(), 960);
    ASSERT_TRUE(dynamic_cast<IRender&>(*render).Write(w));
  }
  {
    PTrace::Capture trace(0);
    auto f = IFileSource::New();
    ASSERT_TRUE(f->Open(dir.Path("UPPER.WAV"), Format()));
    EXPECT_TRUE(trace.Lines().empty()); // the WAV reader took it first
  }
  {
    PTrace::Capture trace(0);
    auto f = IFileSource::New();
    ASSERT_TRUE(f->Open(dir.Path("container.wav"), Format()));
    EXPECT_TRUE(trace.Contains("mmio Descend failed"));
    EXPECT_EQ(Src(f).GetFormat(), Format::af8k16bmono);
    EXPECT_EQ(ReadAll(Src(f)).size(), 960u);
  }
  {
    auto f = IFileSource::New();
    ASSERT_TRUE(f->Open(dir.Path("wave.mp3"), Format()));
    EXPECT_EQ(Src(f).GetLength(), 1600u);
  }
  {
    PTrace::Capture trace(0);
    auto f = IFileSource::New();
    EXPECT_FALSE(f->Open(dir.Path("absent.wav"), Format()));
    EXPECT_TRUE(trace.Contains("file '" + dir.Path("absent.wav") + "' not exists"));
    EXPECT_EQ(Src(f).GetFormat(), Format::afnull);
    EXPECT_EQ(Src(f).GetLength(), 0u);
  }
}

TEST(WaveRender, HeaderSizesAndTemporaryName) {
  TempDir dir;
  const auto path = dir.Path("out.wav");
  auto render = IWaveFileRender::New();
  ASSERT_TRUE(render->Open(path, Format::af8k16bmono));
  auto& r = dynamic_cast<IRender&>(*render);
  EXPECT_EQ(r.GetFormat(), Format::af8k16bmono);
  EXPECT_FALSE(std::filesystem::exists(path));
  Bytes data = AsBytes(Sine(300, 8000, 801, 4000));
  data.push_back(0x7F); // an odd length, padded in the file
  Buffer w(data.data(), uint32_t(data.size()));
  ASSERT_TRUE(r.Write(w));
  EXPECT_EQ(w.len, 0u);
  EXPECT_EQ(r.GetPosition(), data.size());
  render->Close();
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.wav"});

  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), 12u + 8 + 18 + 8 + data.size() + 1);
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(Le32(file, 16), 18u);                 // fmt chunk size
  EXPECT_EQ(Le16(file, 20), 1u);                  // PCM
  EXPECT_EQ(Le16(file, 34), 16u);                 // bits
  EXPECT_EQ(Le16(file, 36), 0u);                  // extra size
  EXPECT_EQ(Le32(file, 42), data.size());         // data chunk size
  EXPECT_EQ(Bytes(file.begin() + 46, file.begin() + 46 + long(data.size())), data);

  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(path, Format()));
  EXPECT_EQ(ReadAll(Src(f)), data);
}

// A recording is the user's file like any other: the umask decides who
// else may read it.
TEST(WaveRender, FileModeFollowsTheUmask) {
  TempDir dir;
  const struct {
    unsigned umask, mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask);
    testsupport::ScopedUmask mask(c.umask);
    const auto path = dir.Path("rec.wav");
    auto render = IWaveFileRender::New();
    ASSERT_TRUE(render->Open(path, Format::af8k16bmono));
    render->Close();
    EXPECT_EQ(testsupport::PermissionBits(path), c.mode);
  }
}

TEST(WaveRender, ConvertsIntoTheFileFormat) {
  TempDir dir;
  const auto path = dir.Path("alaw.wav");
  pelta::codec::WaveFormat alaw;
  alaw.formatTag = 6;
  alaw.channels = 1;
  alaw.samplesPerSec = 8000;
  alaw.avgBytesPerSec = 8000;
  alaw.blockAlign = 1;
  alaw.bitsPerSample = 8;
  auto render = IWaveFileRender::New();
  ASSERT_TRUE(render->Open(path, alaw, Format::af16k16bmono));
  Bytes pcm = AsBytes(Sine(600, 16000, 16000, 8000));
  for (size_t at = 0; at < pcm.size(); at += 3000) {
    Buffer w(pcm.data() + at, uint32_t(std::min<size_t>(3000, pcm.size() - at)));
    ASSERT_TRUE(dynamic_cast<IRender&>(*render).Write(w));
  }
  render->Close();
  const Bytes file = ReadBytes(path);
  EXPECT_EQ(Le16(file, 20), 6u);
  EXPECT_NEAR(double(Le32(file, 42)), 8000, 100);

  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(path, Format::af8k16bmono));
  const auto out = AsSamples(ReadAll(Src(f)));
  EXPECT_NEAR(DominantFrequency(out, 8000, 500, 700), 600, 2);
}

TEST(WaveRender, RefusedConversionLeavesNoFile) {
  TempDir dir;
  pelta::codec::WaveFormat odd = pelta::codec::WaveFormat::FromPcm(Format(8000, 24, 1));
  auto render = IWaveFileRender::New();
  EXPECT_FALSE(render->Open(dir.Path("x.wav"), odd, Format::af8k16bmono));
  EXPECT_FALSE(render->IsOpen());
  EXPECT_TRUE(dir.List().empty());
  Bytes b(4);
  Buffer w(b.data(), 4);
  EXPECT_FALSE(dynamic_cast<IRender&>(*render).Write(w));
}

} // namespace
