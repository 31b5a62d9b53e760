// The container file: header and record bytes, records of each codec, the
// raw reader's edge cases, two-track mixing and muting, damaged files, files
// whose writer died mid-record, and files under their own name from the
// start.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "fixtures.h"
#include "source_fixtures.h"
#include "pelta/codec/speech.h"
#include "pelta/io/file_source.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/yas_file_render.h"
#include "pelta/io/yas_raw_file.h"
#include "runtime/trace.h"
#include "testsupport/file_mode.h"

namespace {

using namespace filetest;
using pelta::Buffer;
using pelta::Format;
using namespace pelta::codec;
using namespace pelta::io;

// The header is 12 bytes: "YASF", then the codec type and the track count as big-endian 32-bit
// values.
Bytes Header(uint32_t type, uint32_t tracks) {
  Bytes b{'Y', 'A', 'S', 'F'};
  PutBe32(b, type);
  PutBe32(b, tracks);
  return b;
}
// A record is its payload's length as a big-endian 32-bit value, followed by the payload.
void AddRecord(Bytes& file, const Bytes& record) {
  PutBe32(file, uint32_t(record.size()));
  file.insert(file.end(), record.begin(), record.end());
}
// EXPECT rather than ASSERT, so a failed Open is reported and the source is still returned.
std::shared_ptr<IFileSource> OpenSource(const std::string& path, const Format& wanted = Format()) {
  auto source = IFileSource::New();
  EXPECT_TRUE(source->Open(path, wanted)) << path;
  return source;
}

TEST(YasRender, NewG7231FileHeaderAndRecords) {
  TempDir dir;
  const auto path = dir.Path("prompt.yas");
  auto render = IYASFileRender::New();
  ASSERT_TRUE(render->Open(path, e_u8k, Format::af8k16bmono));
  auto* r = dynamic_cast<IRender*>(render.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetFormat(), Format::af8k16bmono);
  // 3 × 240 + 100 samples make three whole 240-sample frames. The 100 left over never make a
  // record.
  Bytes pcm = AsBytes(Sine(500, 8000, 3 * 240 + 100, 6000));
  Buffer w(pcm.data(), uint32_t(pcm.size()));
  ASSERT_TRUE(r->Write(w));
  // The position counts file bytes after the header: three records of 4 length bytes plus 24
  // payload bytes, 84 in all.
  EXPECT_EQ(r->GetPosition(), 3u * 28);
  render->Close();

  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), 12u + 3 * 28);
  // Magic, the codec's type and one track, each field big-endian.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12),
            (Bytes{0x59, 0x41, 0x53, 0x46, 0, 0, 0, 0x14, 0, 0, 0, 1}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Bytes(file.begin() + 12 + 28 * i, file.begin() + 16 + 28 * i), (Bytes{0, 0, 0, 24}));
}

// Bytes written, each record's payload length, the record count expected, and the tone frequency.
struct CodecCase {
  const char* name;
  E_Type type;
  Format input;
  uint32_t pcmBytes;    // written
  uint32_t recordBytes; // each record's length
  uint32_t records;
  uint32_t freq;
};

class YasCodecs : public ::testing::TestWithParam<CodecCase> {};

TEST_P(YasCodecs, RenderWritesPacketsAndSourceDecodesThem) {
  const CodecCase& c = GetParam();
  TempDir dir;
  const auto path = dir.Path("f.yas");
  {
    auto render = IYASFileRender::New();
    ASSERT_TRUE(render->Open(path, c.type, c.input));
    Bytes pcm = AsBytes(Sine(c.freq, c.input.sampleRate, c.pcmBytes / 2, 8000));
    Buffer w(pcm.data(), uint32_t(pcm.size()));
    ASSERT_TRUE(dynamic_cast<IRender&>(*render).Write(w));
  } // closed by its destructor

  auto raw = IYASRawFile::New();
  ASSERT_TRUE(raw->Open(path, false));
  EXPECT_EQ(raw->GetType(), c.type);
  // An interleave of 1 means one record per round, a single track.
  EXPECT_EQ(raw->GetInterleave(), 1u);
  uint32_t records = 0;
  Bytes rec(400);
  while (!raw->IsEof()) {
    Buffer w(rec.data(), uint32_t(rec.size()));
    ASSERT_TRUE(raw->Read(w));
    // The bytes Read filled equal the record's payload.
    EXPECT_EQ(rec.size() - w.len, c.recordBytes);
    // The 61-byte records of these two codecs begin with the codec's own length byte, 60, followed
    // by 60 bytes.
    if (c.type == e_u16k || c.type == e_u32k) {
      EXPECT_EQ(rec[0], 60); // the codec's own length byte inside the record
    }
    ++records;
  }
  EXPECT_EQ(records, c.records);

  // Decoded at the codec's format, the tone comes back.
  auto source = OpenSource(path);
  const Format natural = ISpeech::QueryInfo(c.type).format;
  EXPECT_EQ(dynamic_cast<ISource&>(*source).GetFormat(), natural);
  const auto out = AsSamples(ReadAll(dynamic_cast<ISource&>(*source)));
  // The samples decoded equal frame samples × frames per packet × records.
  EXPECT_EQ(out.size(), size_t(ISpeech::QueryInfo(c.type).frameSamples) * ISpeech::QueryInfo(c.type).framesPerPacket * c.records);
  EXPECT_NEAR(DominantFrequency(out, natural.sampleRate, c.freq - 100, c.freq + 100), c.freq, 3);
}

// In g711a, the 7 extra bytes are 3.5 samples, short of a record, so there are still 5 records. In
// g711From16k, 960 bytes at 16 kHz are 240 samples at 8 kHz, one record, and the 400 extra bytes
// stay short of a sixth record. In g7231, 480 bytes of 8 kHz PCM are 240 samples per 24-byte
// record.
INSTANTIATE_TEST_SUITE_P(
    Codecs, YasCodecs,
    ::testing::Values(CodecCase{"g711u", e_g711u, Format::af8k16bmono, 480 * 5, 240, 5, 700},
                      CodecCase{"g711a", e_g711a, Format::af8k16bmono, 480 * 5 + 7, 240, 5, 700},
                      CodecCase{"g7231", e_u8k, Format::af8k16bmono, 480 * 20, 24, 20, 700},
                      CodecCase{"g7221", e_u16k, Format::af16k16bmono, 640 * 20, 61, 20, 700},
                      CodecCase{"g7221c", e_u32k, Format(32000, 16, 1), 1280 * 20, 61, 20, 700},
                      CodecCase{"g711From16k", e_g711u, Format::af16k16bmono, 960 * 5 + 400, 240, 5, 700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YasSource, ConvertsToTheWantedFormat) {
  TempDir dir;
  Bytes file = Header(e_g711a, 1);
  // Ten A-law records of 240 samples: 2400 samples, or 0.3 s at 8 kHz.
  const Bytes coded = G711Encode(e_g711a, Sine(440, 8000, 2400, 9000));
  for (int i = 0; i < 10; ++i)
    AddRecord(file, Bytes(coded.begin() + 240 * i, coded.begin() + 240 * (i + 1)));
  WriteBytes(dir.Path("a.yas"), file);
  auto source = OpenSource(dir.Path("a.yas"), Format::af16k16bstereo);
  auto& s = dynamic_cast<ISource&>(*source);
  EXPECT_EQ(s.GetFormat(), Format::af16k16bstereo);
  const auto out = AsSamples(ReadAll(s, 333));
  // 0.3 s at 16 kHz stereo is 4800 frames × 2 channels, ±200 samples.
  EXPECT_NEAR(double(out.size()), 2 * 4800, 200);
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.size(); i += 2)
    left.push_back(out[i]);
  EXPECT_NEAR(DominantFrequency(left, 16000, 400, 480), 440, 2);
}

TEST(YasRaw, EmptyRecordsAndSmallBuffers) {
  TempDir dir;
  const auto path = dir.Path("r.yas");
  auto raw = IYASRawFile::New();
  ASSERT_TRUE(raw->Open(path, true));
  raw->SetInterleave(1);
  raw->SetType(e_g711u);
  Buffer empty(nullptr, 0);
  // An empty buffer still writes a record: a zero length with no payload.
  ASSERT_TRUE(raw->Write(empty));
  Bytes rec{1, 2, 3, 4, 5};
  Buffer w(rec.data(), 5);
  ASSERT_TRUE(raw->Write(w));
  EXPECT_EQ(w.len, 0u);
  raw->Close();
  EXPECT_EQ(ReadBytes(path), [] {
    Bytes b = Header(e_g711u, 1);
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5});
    return b;
  }());

  ASSERT_TRUE(raw->Open(path, false));
  // The length counts bytes after the header: 4 + 4 + 5 = 13.
  EXPECT_EQ(raw->GetLength(), 13u);
  uint8_t out[8];
  Buffer r(out, sizeof out);
  // The empty record fills nothing, so `r.len` stays 8, and the position moves past its 4 length
  // bytes.
  ASSERT_TRUE(raw->Read(r)); // the empty packet
  EXPECT_EQ(r.len, sizeof out);
  EXPECT_EQ(raw->GetPosition(), 4u);
  {
    PTrace::Capture trace(0);
    Buffer small(out, 4);
    // A 4-byte window cannot hold the 5-byte record, so Read fails without consuming it.
    EXPECT_FALSE(raw->Read(small));
    EXPECT_TRUE(trace.Contains("read buffer too small"));
  }
  EXPECT_EQ(raw->GetPosition(), 4u); // still at the record's start
  ASSERT_TRUE(raw->Read(r));
  EXPECT_EQ(Bytes(out, out + 5), rec);
  EXPECT_TRUE(raw->IsEof());
  Buffer end(out, sizeof out);
  // A Read at the end succeeds and delivers nothing.
  EXPECT_TRUE(raw->Read(end));
  EXPECT_EQ(end.len, sizeof out);
}

TEST(YasRaw, SetPositionWalksWholeRounds) {
  TempDir dir;
  // Two tracks of 10-byte records make 14-byte records. Each round of two records is 28 bytes, and
  // six records make three rounds, 84 bytes.
  Bytes file = Header(e_g711u, 2);
  for (int i = 0; i < 6; ++i)
    AddRecord(file, Bytes(10, uint8_t(i)));
  WriteBytes(dir.Path("two.yas"), file);
  auto raw = IYASRawFile::New();
  ASSERT_TRUE(raw->Open(dir.Path("two.yas"), false));
  struct {
    uint32_t ask, lands;
  } cases[] = {{0, 0}, {1, 28}, {28, 28}, {29, 56}, {84, 84}};
  for (auto c : cases) {
    ASSERT_TRUE(raw->SetPosition(c.ask)) << c.ask;
    EXPECT_EQ(raw->GetPosition(), c.lands) << c.ask;
  }
  EXPECT_FALSE(raw->SetPosition(85)); // past the last record
  raw->Close();
  // After Close, seeking fails.
  EXPECT_FALSE(raw->SetPosition(0));
}

struct DamagedCase {
  const char* name;
  Bytes file;
  bool opens;          // the container source opens it
  const char* trace;   // expected error text
};

// The length field claims nearly 4 GiB, but only 50 bytes follow.
Bytes HugeRecord() {
  Bytes f = Header(e_g711u, 1);
  PutBe32(f, 0xFFFFFFF0u);
  f.insert(f.end(), 50, 0xFF);
  return f;
}

class YasDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(YasDamaged, RefusedWithItsErrorAndNoCrash) {
  const DamagedCase& c = GetParam();
  TempDir dir;
  const auto path = dir.Path("d.yas");
  WriteBytes(path, c.file);
  PTrace::Capture trace(0);
  auto source = IFileSource::New();
  const bool opened = source->Open(path, Format::af8k16bmono);
  EXPECT_EQ(opened, c.opens);
  if (opened) {
    bool ok = true;
    // `ok` receives the last Read's result, which must be a failure.
    ReadAll(dynamic_cast<ISource&>(*source), 512, &ok);
    EXPECT_FALSE(ok);
  }
  EXPECT_TRUE(trace.Contains(c.trace)) << c.trace;
}

// In shortHeader, 7 bytes cannot hold the 12-byte header. In the track cases, only 1 or 2 tracks
// are taken.
INSTANTIATE_TEST_SUITE_P(
    Files, YasDamaged,
    ::testing::Values(DamagedCase{"badMagic", Bytes{'Y', 'A', 'S', 'G', 0, 0, 0, 1, 0, 0, 0, 1}, false,
                                  "file header incorrect"},
                      DamagedCase{"shortHeader", Bytes{'Y', 'A', 'S', 'F', 0, 0, 0}, false, "file operation err="},
                      DamagedCase{"threeTracks", Header(e_g711u, 3), false, "unsupported interleave value(3)"},
                      DamagedCase{"noTracks", Header(e_g711u, 0), false, "unsupported interleave value(0)"},
                      DamagedCase{"unknownCodec", Header(7, 1), false, "failed to open codec"},
                      DamagedCase{"hugeRecord", HugeRecord(), true, "read buffer too small"}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer that died mid-record leaves the file ending in part of a record:
// the file is read up to the last whole record before it.
struct TornCase {
  const char* name;
  Bytes file;
  size_t records; // whole records before the torn one
  size_t samples; // decoded from them
};

// 240 u-law bytes per record, 244 with the length. The tone is cut into consecutive records and
// assigned to tracks in turn.
Bytes WholeRecords(uint32_t tracks, size_t count) {
  Bytes f = Header(e_g711u, tracks);
  const Bytes pcm = G711Encode(e_g711u, Sine(1000, 8000, uint32_t(240 * count), 8000));
  for (size_t i = 0; i < count; ++i)
    AddRecord(f, Bytes(pcm.begin() + long(240 * i), pcm.begin() + long(240 * (i + 1))));
  return f;
}
Bytes Cut(Bytes f, size_t keep) {
  f.resize(keep);
  return f;
}

class YasTorn : public ::testing::TestWithParam<TornCase> {};

TEST_P(YasTorn, ReadsUpToTheLastWholeRecord) {
  const TornCase& c = GetParam();
  TempDir dir;
  const auto path = dir.Path("t.yas");
  WriteBytes(path, c.file);
  auto raw = IYASRawFile::New();
  ASSERT_TRUE(raw->Open(path, false));
  Bytes record(300);
  size_t whole = 0;
  for (int i = 0; i < 100 && !raw->IsEof(); ++i) {
    Buffer w(record.data(), uint32_t(record.size()));
    ASSERT_TRUE(raw->Read(w)) << i;
    // A 300-byte window left with 60 bytes of room means a whole 240-byte record was read.
    whole += w.len == 60;
  }
  EXPECT_TRUE(raw->IsEof());
  EXPECT_EQ(whole, c.records);
  Buffer after(record.data(), uint32_t(record.size()));
  // Past the last whole record, Read succeeds and delivers nothing.
  EXPECT_TRUE(raw->Read(after));
  EXPECT_EQ(after.len, record.size());

  // The source decodes them, a last round short of a track included.
  auto source = OpenSource(path, Format::af8k16bmono);
  bool ok = false;
  const auto out = AsSamples(ReadAll(dynamic_cast<ISource&>(*source), 512, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(out.size(), c.samples);
}

// In partOfTheRecord, two whole records are followed by the third's length and 136 of its bytes.
// In secondTrackTorn, the raw reader sees three whole records, and the source decodes two rounds,
// 480 samples, the second having only track 0. In whole, three records decode to 720 samples.
INSTANTIATE_TEST_SUITE_P(
    Files, YasTorn,
    ::testing::Values(TornCase{"partOfTheRecord", Cut(WholeRecords(1, 3), 12 + 2 * 244 + 140), 2, 480},
                      TornCase{"justTheLength", Cut(WholeRecords(1, 3), 12 + 2 * 244 + 4), 2, 480},
                      TornCase{"partOfTheLength", Cut(WholeRecords(1, 3), 12 + 2 * 244 + 2), 2, 480},
                      TornCase{"noWholeRecord", Cut(WholeRecords(1, 3), 12 + 100), 0, 0},
                      TornCase{"secondTrackTorn", Cut(WholeRecords(2, 4), 12 + 3 * 244 + 10), 3, 480},
                      TornCase{"whole", WholeRecords(1, 3), 3, 720}),
    [](const auto& info) { return std::string(info.param.name); });

// Two tracks of G.711 u-law: track 0 a 1000 Hz tone, track 1 a 1500 Hz tone,
// or empty records where the flag says so.
std::string TwoTrackFile(const TempDir& dir, bool track0, bool track1) {
  // Each round writes track 0's record, then track 1's. Ten rounds of 240 samples decode to 2400
  // mixed samples.
  Bytes file = Header(e_g711u, 2);
  const Bytes a = G711Encode(e_g711u, Sine(1000, 8000, 2400, 8000));
  const Bytes b = G711Encode(e_g711u, Sine(1500, 8000, 2400, 8000));
  for (int i = 0; i < 10; ++i) {
    AddRecord(file, track0 ? Bytes(a.begin() + 240 * i, a.begin() + 240 * (i + 1)) : Bytes());
    AddRecord(file, track1 ? Bytes(b.begin() + 240 * i, b.begin() + 240 * (i + 1)) : Bytes());
  }
  const auto path = dir.Path("call.yas");
  WriteBytes(path, file);
  return path;
}

// A Goertzel filter at an 8 kHz rate. 2 × √power / N approximates the tone's amplitude, so a
// full-length sine peaking at 8000 reads about 8000 against the 2000 bound.
double Level(const std::vector<int16_t>& s, double freq) {
  // Goertzel power at one frequency, as an amplitude.
  const double k = 2 * std::cos(2 * M_PI * freq / 8000);
  double s1 = 0, s2 = 0;
  for (int16_t x : s) {
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // max(0.0, …) keeps rounding from passing a tiny negative value to sqrt.
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(s.size());
}

struct MuteCase {
  const char* name;
  bool has0, has1, mute0, mute1;
  bool hear1000, hear1500;
};

class YasMute : public ::testing::TestWithParam<MuteCase> {};

TEST_P(YasMute, TracksMixUnlessMuted) {
  const MuteCase& c = GetParam();
  TempDir dir;
  auto source = OpenSource(TwoTrackFile(dir, c.has0, c.has1));
  EXPECT_TRUE(source->MuteTrack(0, c.mute0));
  EXPECT_TRUE(source->MuteTrack(1, c.mute1));
  // The file has tracks 0 and 1, so track 2 is refused.
  EXPECT_FALSE(source->MuteTrack(2, true));
  const auto out = AsSamples(ReadAll(dynamic_cast<ISource&>(*source), 700));
  // The tracks are mixed sample by sample, so the output is one track's length, not two.
  EXPECT_EQ(out.size(), 2400u);
  EXPECT_EQ(Level(out, 1000) > 2000, c.hear1000) << Level(out, 1000);
  EXPECT_EQ(Level(out, 1500) > 2000, c.hear1500) << Level(out, 1500);
  if (!c.hear1000 && !c.hear1500) {
    // With nothing audible, the output must be all but silent.
    EXPECT_LT(Rms(out), 1);
  }
}

// In firstEmptySecondMuted, track 0's records are empty and track 1 is muted, so nothing is heard.
INSTANTIATE_TEST_SUITE_P(
    Combinations, YasMute,
    ::testing::Values(MuteCase{"bothPlay", true, true, false, false, true, true},
                      MuteCase{"mute0", true, true, true, false, false, true},
                      MuteCase{"mute1", true, true, false, true, true, false},
                      MuteCase{"muteBoth", true, true, true, true, false, false},
                      MuteCase{"secondEmpty", true, false, false, false, true, false},
                      // Track 0 silent: muting it must not silence track 1.
                      MuteCase{"firstEmptyMuted", false, true, true, false, false, true},
                      MuteCase{"firstEmptySecondMuted", false, true, false, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YasSource, SeekingRestartsCleanly) {
  TempDir dir;
  auto source = OpenSource(TwoTrackFile(dir, true, true), Format::af16k16bmono);
  auto& s = dynamic_cast<ISource&>(*source);
  const Bytes first = ReadAll(s, 5000);
  ASSERT_TRUE(s.SetPosition(0));
  EXPECT_EQ(s.GetPosition(), 0u);
  const Bytes again = ReadAll(s, 5000);
  EXPECT_EQ(again.size(), first.size());
  // The length is 20 records of 240 bytes plus 4 length bytes each (4880), header excluded.
  EXPECT_EQ(s.GetLength(), 20u * 244);
}

TEST(YasFiles, UnderItsOwnNameFromTheStart) {
  TempDir dir;
  const auto path = dir.Path("rec.yas");
  auto render = IYASFileRender::New();
  ASSERT_TRUE(render->Open(path, e_g711a, Format::af8k16bmono));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"rec.yas"});
  // The header is on disk under the final name as soon as Open returns.
  EXPECT_EQ(ReadBytes(path), Header(e_g711a, 1)); // on disk at once
  render->Close();
  EXPECT_EQ(dir.List(), std::vector<std::string>{"rec.yas"});
  EXPECT_EQ(ReadBytes(path), Header(e_g711a, 1));

  // A codec that does not exist leaves nothing behind.
  EXPECT_FALSE(render->Open(dir.Path("bad.yas"), E_Type(7), Format::af8k16bmono));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"rec.yas"});
}

// Each round of records (one a track) is on disk once written: a writer
// that dies loses no whole round.
TEST(YasRaw, EachRoundIsOnDiskOnceWritten) {
  TempDir dir;
  const auto path = dir.Path("call.yas");
  auto raw = IYASRawFile::New();
  ASSERT_TRUE(raw->Open(path, true));
  raw->SetInterleave(2);
  raw->SetType(e_u8k);
  Bytes packet(24, 0x11);
  for (uint32_t round = 1; round <= 40; ++round) {
    for (int track = 0; track < 2; ++track) {
      Buffer w(packet.data(), uint32_t(packet.size()));
      ASSERT_TRUE(raw->Write(w));
    }
    // Each round is two records of 4 + 24 bytes. For example, after round 40 the file is 12 + 40 ×
    // 56 = 2252 bytes.
    ASSERT_EQ(ReadBytes(path).size(), 12 + round * 2 * 28) << round;
  }
}

// Container recordings and prompts are the user's files: the umask decides
// who else may read them, whichever way they are written.
TEST(YasFiles, FileModeFollowsTheUmask) {
  TempDir dir;
  const struct {
    unsigned umask, mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask);
    // The expected mode is 0666 with the umask bits cleared, for the render and the raw writer
    // alike.
    testsupport::ScopedUmask mask(c.umask);
    const std::string bits = std::to_string(c.umask); // a new file each time
    auto render = IYASFileRender::New();
    ASSERT_TRUE(render->Open(dir.Path("rec" + bits + ".yas"), e_g711a, Format::af8k16bmono));
    render->Close();
    EXPECT_EQ(testsupport::PermissionBits(dir.Path("rec" + bits + ".yas")), c.mode);

    auto raw = IYASRawFile::New();
    ASSERT_TRUE(raw->Open(dir.Path("raw" + bits + ".yas"), true));
    raw->Close();
    EXPECT_EQ(testsupport::PermissionBits(dir.Path("raw" + bits + ".yas")), c.mode);
  }
}

} // namespace
