// Writes the input to a file and drives the readers over it: open, read to
// the end in odd-sized windows, seek, read again, and walk the raw records.
#include "files_fuzz.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "fixtures.h"
#include "pelta/codec/speech.h"
#include "pelta/io/file_source.h"
#include "pelta/io/source.h"
#include "pelta/io/yas_raw_file.h"
#include "runtime/trace.h"

namespace filefuzz {

namespace {

using pelta::Buffer;
using pelta::Format;

// Indexed by the selector modulo 3, so the low bits of the first input byte choose the reader.
const char* const kExtensions[] = {".wav", ".mp3", ".yas"};
// The pick modulo 4 chooses a format; 0 yields a default-constructed Format.
Format Wanted(unsigned pick) {
  switch (pick % 4) {
  case 1: return Format(8000, 16, 1);
  case 2: return Format(16000, 16, 2);
  case 3: return Format(8000, 8, 1);
  default: return Format();
  }
}

std::string PathFor(unsigned kind) {
  return "/tmp/files_fuzz_" + std::to_string(::getpid()) + kExtensions[kind % 3];
}

// Reads up to maxReads windows, stopping on a failed read or on one that leaves part of its window
// unfilled.
void Drain(pelta::io::ISource& source, uint32_t window, int maxReads) {
  std::vector<uint8_t> block(window);
  for (int i = 0; i < maxReads; ++i) {
    Buffer w(block.data(), window);
    if (!source.Read(w) || w.len > 0)
      return;
  }
}

} // namespace

// The selector's bits from 2 upward choose the wanted format, and bit 4 chooses which track is
// muted. The first window is 1 + (selector*37) % 3000 bytes; selector 0x0D, for example, gives 1 +
// 481 = 482.
void RunOne(const uint8_t* data, size_t size) {
  if (size < 1)
    return;
  const unsigned selector = data[0];
  const std::string path = PathFor(selector);
  filetest::WriteBytes(path, filetest::Bytes(data + 1, data + size));

  auto file = pelta::io::IFileSource::New();
  if (file->Open(path, Wanted(selector >> 2))) {
    auto& source = dynamic_cast<pelta::io::ISource&>(*file);
    file->MuteTrack(selector >> 4 & 1, true);
    Drain(source, 1 + (selector * 37) % 3000, 400);
    source.SetPosition(source.GetLength() / 3);
    Drain(source, 4096, 100);
    source.SetPosition(0);
    Drain(source, 333, 20);
  }
  // The same bytes are opened as a raw container whatever the extension. Records are read into a
  // 300-byte window until end, failure or 2000 reads, and then a seek to half the input size
  // follows.
  auto raw = pelta::io::IYASRawFile::New();
  if (raw->Open(path, false)) {
    std::vector<uint8_t> record(300);
    for (int i = 0; i < 2000 && !raw->IsEof(); ++i) {
      Buffer w(record.data(), uint32_t(record.size()));
      if (!raw->Read(w))
        break;
    }
    raw->SetPosition(uint32_t(size / 2));
  }
  // The path is fixed per process, so each input overwrites and then removes the same file.
  std::remove(path.c_str());
}

std::vector<std::vector<uint8_t>> Seeds() {
  using namespace filetest;
  std::vector<std::vector<uint8_t>> seeds;
  auto add = [&](uint8_t selector, const Bytes& file) {
    Bytes s{selector};
    s.insert(s.end(), file.begin(), file.end());
    seeds.push_back(std::move(s));
  };
  const auto tone = Sine(700, 8000, 800, 6000);
  add(0x04, WavFile(FmtBody(1, 1, 8000, 16, true), AsBytes(tone)));
  add(0x08, WavFile(FmtBody(1, 2, 16000, 16, false), AsBytes(Sine(700, 16000, 600, 6000, 2))));
  Bytes alaw(tone.size());
  {
    Bytes pcm = AsBytes(tone);
    Buffer in(pcm.data(), uint32_t(pcm.size()));
    Buffer out(alaw.data(), uint32_t(alaw.size()));
    pelta::codec::ISpeech::New(pelta::codec::e_g711a, true)->Process(in, out);
  }
  add(0x00, WavFile(FmtBody(6, 1, 8000, 8, true), alaw));
  add(0x05, EncodeMp3(700, 22050, 1, 0.2, 32000));
  add(0x0D, EncodeMp3(700, 44100, 2, 0.1));
  // Each container seed has six records of recordBytes filled with i*17, but the fourth has length
  // 0. The two-track seed also sets selector bit 0x10, which mutes track 1.
  for (auto [type, tracks, recordBytes] : {std::tuple{1u, 1u, 240u}, std::tuple{20u, 2u, 24u}, std::tuple{80u, 1u, 61u}}) {
    Bytes f{'Y', 'A', 'S', 'F'};
    PutBe32(f, type);
    PutBe32(f, tracks);
    for (int i = 0; i < 6; ++i) {
      PutBe32(f, i == 3 ? 0 : recordBytes);
      if (i != 3)
        f.insert(f.end(), recordBytes, uint8_t(i * 17));
    }
    add(uint8_t(0x02 | (tracks == 2 ? 0x14 : 0)), f);
  }
  return seeds;
}

} // namespace filefuzz
