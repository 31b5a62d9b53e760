// WAV files: fmt chunks of 16 and 18 bytes, reading with and without
// conversion, refused format fields and rates, seeking, the order in which a
// file's kinds are tried, files cut short by a writer that died, and the
// render's header, kept up to date under the file's own name.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>

#include "fixtures.h"
#include "source_fixtures.h"
#include "pelta/codec/speech.h"
#include "pelta/io/file_source.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/wave_file_render.h"
#include "pelta/io/yas_file_render.h"
#include "pelta/io/yas_raw_file.h"
#include "runtime/trace.h"
#include "testsupport/file_mode.h"

namespace {

using namespace filetest;
using pelta::Buffer;
using pelta::Format;
using pelta::codec::e_g711a;
using namespace pelta::io;

// Casts the file source to its ISource side. A dynamic_cast to a reference throws std::bad_cast if
// the object does not implement ISource.
ISource& Src(const std::shared_ptr<IFileSource>& f) { return dynamic_cast<ISource&>(*f); }

TEST(WaveSource, FmtChunksOf16And18Bytes) {
  const Bytes data = AsBytes(Sine(440, 8000, 1000, 5000));
  // The two passes differ only in the fmt body: 16 bytes, or 18 with a zero extra-size field.
  for (bool withExtraSize : {false, true}) {
    TempDir dir;
    WriteBytes(dir.Path("a.wav"), WavFile(FmtBody(1, 1, 8000, 16, withExtraSize), data));
    auto f = IFileSource::New();
    ASSERT_TRUE(f->Open(dir.Path("a.wav"), Format())) << withExtraSize;
    EXPECT_EQ(Src(f).GetFormat(), Format::af8k16bmono);
    EXPECT_EQ(Src(f).GetLength(), data.size());
    // 777-byte windows split samples across Reads, yet the bytes must come back unchanged.
    EXPECT_EQ(ReadAll(Src(f), 777), data);
    // A WAV file has no tracks to mute, so even track 0 is refused.
    EXPECT_FALSE(f->MuteTrack(0, true));
  }
}

TEST(WaveSource, WantedFormatEqualToTheFileReadsStraight) {
  TempDir dir;
  const Bytes data = AsBytes(Sine(440, 16000, 3000, 5000, 2));
  WriteBytes(dir.Path("s.wav"), WavFile(FmtBody(1, 2, 16000, 16, true), data));
  auto f = IFileSource::New();
  // The wanted format equals the file's, so the bytes below must match the data exactly.
  ASSERT_TRUE(f->Open(dir.Path("s.wav"), Format::af16k16bstereo));
  EXPECT_EQ(Src(f).GetLength(), data.size());
  EXPECT_EQ(ReadAll(Src(f)), data);
}

// One conversion case: the fmt body and data of the file, the format asked for, the format
// expected back, and the tone's length in seconds.
struct ConvertCase {
  const char* name;
  Bytes fmt;
  Bytes data;
  Format wanted;
  Format delivered;
  double seconds;
};

// 8-bit WAV PCM is unsigned, with 128 as zero. The high byte plus 128 maps -32768 to 0, 0 to 128
// and 32767 to 255.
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
  // Expected bytes are seconds × rate × sample size, with 2% allowed for the converter's edges.
  // For example, stereo48kTo8kMono expects 1.0 × 8000 × 2 = 16000 bytes, ±320.
  const double expected = c.seconds * c.delivered.sampleRate * c.delivered.GetSampleSize();
  EXPECT_NEAR(double(out.size()), expected, expected * 0.02);
  // Only 16-bit output is PCM that AsSamples can read. The aLawNatural case delivers the coded
  // bytes as they are.
  if (c.delivered.bitsPerSample == 16) {
    std::vector<int16_t> first;
    const auto s = AsSamples(out);
    for (size_t i = 0; i < s.size(); i += c.delivered.channels)
      first.push_back(s[i]);
    EXPECT_NEAR(DominantFrequency(first, c.delivered.sampleRate, 500, 700), 600, 2);
  }
}

// In aLawNatural, an empty wanted Format() yields the file's own 8 kHz, 8-bit A-law rather than a
// conversion.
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

// A file that Open must refuse, and text the trace must contain.
struct BadCase {
  const char* name;
  Bytes file;
  const char* trace;
};

// Overwrites only the low byte of the fmt chunk's size at offset 16 (12 RIFF bytes plus the "fmt "
// id), so `claimed` must be below 256. A claim of 200 runs past the 146-byte file.
Bytes WithFmtSize(Bytes fmt, uint32_t claimed) {
  Bytes f = WavFile(fmt, Bytes(100, 0));
  f[16] = uint8_t(claimed);
  return f;
}

// Bytes 12 and 13 of the fmt body are the block align, after the tag, channels, rate and byte
// rate.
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
  // Collects the trace lines written while it lives, so that Contains can check them.
  PTrace::Capture trace(0);
  auto f = IFileSource::New();
  EXPECT_FALSE(f->Open(dir.Path("bad.wav"), Format()));
  EXPECT_FALSE(f->IsOpen());
  EXPECT_TRUE(trace.Contains(c.trace)) << c.trace;
  Bytes buf(10);
  Buffer w(buf.data(), 10);
  // After a refused Open, Read fails too.
  EXPECT_FALSE(Src(f).Read(w));
}

// In extraBeyondChunk, the body has 20 bytes but the chunk size says 18, so the extras it declares
// lie past the chunk. In noData, the RIFF size of 30 covers only "WAVE" and the 18-byte fmt chunk,
// and no data chunk follows. In shortFmt, the body is 14 bytes, below the 16 any fmt chunk needs.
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

// Sizes as a writer that died leaves them, or as other writers make them:
// the audio is read to the end of the file only where the header stops
// short of it with nothing but audio after.
struct CutCase {
  const char* name;
  Bytes file;
  size_t audio; // bytes read back
};

// Offsets in a header with an 18-byte fmt chunk. 42 is 12 RIFF bytes, 8 fmt header bytes, 18 body
// bytes and the 4-byte "data" id. The header ends 4 bytes later, at 46.
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kDataSizeAt = 42; // after an 18-byte fmt chunk
constexpr size_t kHeaderBytes = 46;

// Since 7 and 256 share no factor, the values repeat only every 256 bytes, so bytes read from the
// wrong offset show up.
Bytes Ramp(size_t bytes) {
  Bytes b(bytes);
  for (size_t i = 0; i < bytes; ++i)
    b[i] = uint8_t(i * 7 + 1);
  return b;
}
// A mono 16-bit file of `data` whose RIFF and data sizes say `riff` and
// `size`, with `after` appended.
Bytes CutFile(size_t data, uint32_t riff, uint32_t size, const Bytes& after = {}) {
  Bytes f = WavFile(FmtBody(1, 1, 8000, 16, true), Ramp(data));
  // Drops the pad byte WavFile may add after odd data, such as the 3001-byte cases, so the file
  // ends right after the audio.
  f.resize(kHeaderBytes + data); // no pad byte
  for (int i = 0; i < 4; ++i) {
    f[kRiffSizeAt + i] = uint8_t(riff >> (8 * i));
    f[kDataSizeAt + i] = uint8_t(size >> (8 * i));
  }
  f.insert(f.end(), after.begin(), after.end());
  return f;
}
// An ID3 header whose last size byte is 20, followed by 20 zero bytes, 30 bytes in all.
Bytes Id3Tag() {
  Bytes tag{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  tag.resize(30, 0);
  return tag;
}
// A 16-byte LIST chunk whose size of 8 covers "INFO" and four zero bytes.
Bytes ListChunk() {
  Bytes c{'L', 'I', 'S', 'T', 8, 0, 0, 0, 'I', 'N', 'F', 'O', 0, 0, 0, 0};
  return c;
}

class WaveCutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(WaveCutShort, ReadsTheAudioTheFileHolds) {
  const CutCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.Path("cut.wav"), c.file);
  // Each file is read twice: untouched with an empty Format(), and converted to 16 kHz.
  for (const Format& wanted : {Format(), Format::af16k16bmono}) {
    auto f = IFileSource::New();
    ASSERT_TRUE(f->Open(dir.Path("cut.wav"), wanted)) << wanted.sampleRate;
    EXPECT_EQ(Src(f).GetLength(), c.audio);
    bool ok = false;
    const Bytes read = ReadAll(Src(f), 1000, &ok);
    EXPECT_TRUE(ok);
    if (!wanted.IsValid()) {
      // Untouched reading must return exactly the `c.audio` bytes that follow the header.
      EXPECT_EQ(read, Bytes(c.file.begin() + kHeaderBytes, c.file.begin() + long(kHeaderBytes + c.audio)));
    } else {
      // 8 to 16 kHz doubles the bytes. For example, 3000 bytes come back as about 6000, ±256.
      EXPECT_NEAR(double(read.size()), 2.0 * double(c.audio), 256); // less the resampler's tail
    }
  }
}

// In short, the sizes claim 1000 bytes, but only audio follows, so all 3000 on disk are read. In
// halfASample and dataBeyondTheFile, 3001 bytes are on disk and the odd byte is dropped, giving
// 3000. The last three files end in a tag or chunk after audio their sizes describe correctly, so
// the sizes are kept and the trailing bytes are not read as audio. In emptyDataThenAChunk, that
// yields 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveCutShort,
    ::testing::Values(
        // Killed before its sizes were first written, as created.
        CutCase{"riffFourDataZero", CutFile(3000, 4, 0), 3000},
        CutCase{"bothZero", CutFile(3000, 0, 0), 3000},
        CutCase{"dataZero", CutFile(3000, 38, 0), 3000},
        // Killed after its sizes were written for the first 1000 bytes.
        CutCase{"short", CutFile(3000, 38 + 1000, 1000), 3000},
        CutCase{"riffZeroDataShort", CutFile(3000, 0, 1000), 3000},
        CutCase{"riffZeroDataRight", CutFile(3000, 0, 3000), 3000},
        // Half a sample at the end is left out.
        CutCase{"halfASample", CutFile(3001, 0, 0), 3000},
        CutCase{"dataBeyondTheFile", CutFile(3001, 38 + 9000, 9000), 3000},
        // Whole files with something after their audio keep their sizes.
        CutCase{"tagAfterTheRiff", CutFile(3000, 38 + 3000, 3000, Id3Tag()), 3000},
        CutCase{"chunkAfterTheData", CutFile(3000, 38 + 3000 + 16, 3000, ListChunk()), 3000},
        CutCase{"emptyDataThenAChunk", CutFile(0, 38 + 16, 0, ListChunk()), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A rate the header makes up must not turn into a conversion of hundreds of
// megabytes: only rates a sound card could play are read.
TEST(WaveSource, AbsurdRatesAreRefused) {
  const struct {
    uint32_t rate;
    bool opens;
  } cases[] = {{1, false}, {999, false}, {1000, true}, {8000, true}, {384000, true}, {384001, false}, {0xFFFFFFFF, false}};
  // Reading at 384 kHz converts every accepted rate upward.
  const Format wanted(384000, 16, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    TempDir dir;
    WriteBytes(dir.Path("r.wav"), WavFile(FmtBody(1, 1, c.rate, 16, true), Bytes(2048, 0)));
    PTrace::Capture trace(0);
    auto f = IFileSource::New();
    ASSERT_EQ(f->Open(dir.Path("r.wav"), wanted), c.opens);
    if (!c.opens) {
      // A refused rate is named in decimal in the trace.
      EXPECT_TRUE(trace.Contains("unsupported sample rate " + std::to_string(c.rate) + " Hz"));
      continue;
    }
    const Bytes read = ReadAll(Src(f), 4096);
    // 2048 bytes at rate r become 2048 × 384000 / r bytes, ±5%. For example, 1000 Hz gives 786432
    // bytes and 8000 Hz gives 98304.
    EXPECT_NEAR(double(read.size()), 2048.0 * 384000 / c.rate, 2048.0 * 384000 / c.rate / 20);
  }
}

TEST(WaveSource, SeeksToWholeFramesAndFlushesConversion) {
  TempDir dir;
  // Each sample's value is its index, so a sample read shows where reading stands.
  std::vector<int16_t> ramp(4000);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = int16_t(i);
  WriteBytes(dir.Path("r.wav"), WavFile(FmtBody(1, 1, 8000, 16, true), AsBytes(ramp)));
  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(dir.Path("r.wav"), Format()));
  // Byte 1001 falls inside a 2-byte frame, so the position rounds down to 1000. That is sample
  // 500, the value read next.
  ASSERT_TRUE(Src(f).SetPosition(1001));
  EXPECT_EQ(Src(f).GetPosition(), 1000u);
  int16_t one = 0;
  Buffer w(reinterpret_cast<uint8_t*>(&one), 2);
  ASSERT_TRUE(Src(f).Read(w));
  EXPECT_EQ(one, 500);

  // Reopening the same object with a wanted format sets up a conversion to 16 kHz.
  ASSERT_TRUE(f->Open(dir.Path("r.wav"), Format::af16k16bmono));
  const Bytes first = ReadAll(Src(f), 1000);
  ASSERT_TRUE(Src(f).SetPosition(0));
  Bytes partial(3000);
  Buffer p(partial.data(), 3000);
  // A 3000-byte read leaves converted audio pending in the converter. Seeking to 0 must drop it,
  // or the second full read would differ from the first.
  ASSERT_TRUE(Src(f).Read(p)); // leaves converted audio behind
  ASSERT_TRUE(Src(f).SetPosition(0));
  EXPECT_EQ(ReadAll(Src(f), 1000), first);
}

TEST(FileSource, KindsAreTriedInTheOrderTheExtensionSets) {
  TempDir dir;
  const Bytes wav = WavFile(FmtBody(1, 1, 8000, 16, true), AsBytes(Sine(440, 8000, 800, 3000)));
  // The upper-case extension must still lead to the WAV reader.
  WriteBytes(dir.Path("UPPER.WAV"), wav);
  // WAV bytes under an .mp3 name still open, with a length of 800 samples × 2 = 1600 bytes.
  WriteBytes(dir.Path("wave.mp3"), wav);
  {
    auto render = IYASFileRender::New();
    // A container file under a .wav name. 960 bytes of PCM are 480 samples, written as G.711
    // u-law.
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
    // The WAV reader fails on it first, as the trace shows, and the container reader then takes it
    // and returns the 960 bytes.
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
    // After a failed Open, the format is afnull and the length is 0.
    EXPECT_EQ(Src(f).GetFormat(), Format::afnull);
    EXPECT_EQ(Src(f).GetLength(), 0u);
  }
}

TEST(WaveRender, HeaderSizesAndItsOwnNameFromTheStart) {
  TempDir dir;
  const auto path = dir.Path("out.wav");
  auto render = IWaveFileRender::New();
  ASSERT_TRUE(render->Open(path, Format::af8k16bmono));
  auto& r = dynamic_cast<IRender&>(*render);
  EXPECT_EQ(r.GetFormat(), Format::af8k16bmono);
  // While writing, the folder holds only the final name, with no temporary file.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.wav"});
  // 801 samples are 1602 bytes. The extra byte makes 1603.
  Bytes data = AsBytes(Sine(300, 8000, 801, 4000));
  data.push_back(0x7F); // an odd length, padded in the file
  Buffer w(data.data(), uint32_t(data.size()));
  ASSERT_TRUE(r.Write(w));
  EXPECT_EQ(w.len, 0u);
  EXPECT_EQ(r.GetPosition(), data.size());
  render->Close();
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.wav"});

  const Bytes file = ReadBytes(path);
  // 12 RIFF bytes, an 8-byte fmt header, an 18-byte body, an 8-byte data header, the 1603 data
  // bytes and 1 pad byte make 1650 bytes.
  ASSERT_EQ(file.size(), 12u + 8 + 18 + 8 + data.size() + 1);
  // The RIFF size counts the pad byte, while the data size below does not.
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(Le32(file, 16), 18u);                 // fmt chunk size
  EXPECT_EQ(Le16(file, 20), 1u);                  // PCM
  EXPECT_EQ(Le16(file, 34), 16u);                 // bits
  EXPECT_EQ(Le16(file, 36), 0u);                  // extra size
  EXPECT_EQ(Le32(file, 42), data.size());         // data chunk size
  EXPECT_EQ(Bytes(file.begin() + 46, file.begin() + 46 + long(data.size())), data);

  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(path, Format()));
  // Reading back returns the data without the pad byte.
  EXPECT_EQ(ReadAll(Src(f)), data);
}

// A render that is never closed (its program died) leaves a file whose
// sizes cover all but the last second written, on disk under its name.
TEST(WaveRender, SizesKeepUpWithEachSecondWritten) {
  TempDir dir;
  const auto path = dir.Path("rec.wav");
  const uint32_t second = 8000 * 2;
  auto render = IWaveFileRender::New();
  ASSERT_TRUE(render->Open(path, Format::af8k16bmono));
  // At Open, the whole 46-byte header is on disk with a RIFF size of 38, which means empty data.
  EXPECT_EQ(ReadBytes(path).size(), 46u); // the header, whole, at once
  EXPECT_EQ(Le32(ReadBytes(path), 4), 38u);
  // 2.5 s is 20000 samples, or 40000 bytes, written in 320-byte (10 ms) pieces.
  const Bytes pcm = AsBytes(Sine(440, 8000, 8000 * 5 / 2, 6000));
  for (size_t at = 0; at < pcm.size(); at += 320) {
    Buffer w(const_cast<uint8_t*>(pcm.data()) + at, 320);
    ASSERT_TRUE(dynamic_cast<IRender&>(*render).Write(w));
    const Bytes file = ReadBytes(path);
    const uint32_t written = uint32_t(at + 320);
    // Whatever the sizes say is on disk, and they lag by less than a second.
    ASSERT_GE(file.size(), 46 + Le32(file, 42)) << at;
    ASSERT_EQ(Le32(file, 4), 38 + Le32(file, 42)) << at;
    ASSERT_GT(Le32(file, 42) + second, written) << at;
  }
  // A reader that trusts the sizes gets two seconds; ours takes all on disk.
  const Bytes file = ReadBytes(path);
  // Of the 40000 bytes written, the data size counts only the two whole seconds, 32000.
  EXPECT_EQ(Le32(file, 42), 2 * second);
  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(path, Format()));
  const Bytes read = ReadAll(Src(f));
  // With only audio after the header, the reader takes every byte on disk (40000), beyond what the
  // sizes say.
  EXPECT_EQ(read.size(), file.size() - 46);
  EXPECT_EQ(read, Bytes(pcm.begin(), pcm.begin() + long(read.size())));
}

// No byte may be written (a full disk, a file-size limit): the writers
// refuse to open and leave no file behind, not even under the name that
// recordings are written to from the start.
class NoRoomForAByte {
public:
  // Sets the file-size soft limit to 0, so that no byte can be written. Ignoring SIGXFSZ makes an
  // over-limit write fail with an error instead of ending the process.
  NoRoomForAByte() {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = m_saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  // Restores the saved limit first, then the saved SIGXFSZ handler.
  ~NoRoomForAByte() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_signal);
  }

private:
  // The limits and handler in place before the constructor ran, for the destructor to put back.
  struct rlimit m_saved {};
  void (*m_signal)(int) = nullptr;
};

TEST(FileWriters, AHeaderThatCannotBeWrittenLeavesNoFile) {
  // Each writer is wrapped as a call that takes a path and returns whether Open succeeded.
  const std::pair<const char*, std::function<bool(const std::string&)>> writers[] = {
      {"wav", [](const std::string& path) { return IWaveFileRender::New()->Open(path, Format::af8k16bmono); }},
      {"yas",
       [](const std::string& path) {
         return IYASFileRender::New()->Open(path, pelta::codec::e_g711u, Format::af8k16bmono);
       }},
      {"raw", [](const std::string& path) { return IYASRawFile::New()->Open(path, true); }},
  };
  for (const auto& [name, open] : writers) {
    SCOPED_TRACE(name);
    TempDir dir;
    {
      NoRoomForAByte limit;
      EXPECT_FALSE(open(dir.Path(std::string("rec.") + name)));
    }
    // The failed Open leaves no file under the name it was given.
    EXPECT_TRUE(dir.List().empty());
    // A name claimed beforehand stays, for its owner to remove.
    WriteBytes(dir.Path("claimed"), {});
    {
      NoRoomForAByte limit;
      EXPECT_FALSE(open(dir.Path("claimed")));
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"claimed"});
    // Without the limit, the same Open succeeds, so the failure above came from the limit.
    EXPECT_TRUE(open(dir.Path(std::string("rec.") + name)));
  }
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
    // The expected mode is 0666 with the umask bits cleared. For example, 027 gives 0640 and 002
    // gives 0664.
    testsupport::ScopedUmask mask(c.umask);
    const auto path = dir.Path("rec" + std::to_string(c.umask) + ".wav"); // a new file each time
    auto render = IWaveFileRender::New();
    ASSERT_TRUE(render->Open(path, Format::af8k16bmono));
    render->Close();
    EXPECT_EQ(testsupport::PermissionBits(path), c.mode);
  }
}

TEST(WaveRender, ConvertsIntoTheFileFormat) {
  TempDir dir;
  const auto path = dir.Path("alaw.wav");
  // A-law uses one byte per sample, so 8000 samples per second take 8000 bytes per second with a
  // block align of 1.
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
  // 32000 bytes of 16 kHz PCM are written in ten 3000-byte pieces and a last piece of 2000.
  for (size_t at = 0; at < pcm.size(); at += 3000) {
    Buffer w(pcm.data() + at, uint32_t(std::min<size_t>(3000, pcm.size() - at)));
    ASSERT_TRUE(dynamic_cast<IRender&>(*render).Write(w));
  }
  render->Close();
  const Bytes file = ReadBytes(path);
  EXPECT_EQ(Le16(file, 20), 6u);
  // One second converted to 8 kHz and coded at one byte per sample gives about 8000 data bytes,
  // ±100.
  EXPECT_NEAR(double(Le32(file, 42)), 8000, 100);

  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(path, Format::af8k16bmono));
  const auto out = AsSamples(ReadAll(Src(f)));
  EXPECT_NEAR(DominantFrequency(out, 8000, 500, 700), 600, 2);
}

TEST(WaveRender, RefusedConversionLeavesNoFile) {
  TempDir dir;
  // 24-bit PCM as the file format is refused. Open creates no file, and Write then fails.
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
