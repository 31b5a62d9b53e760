// The file interfaces as a program reaches them: through libpelta.so's
// exports only, with the ISource and IRender facets found by dynamic casts
// across the library boundary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pelta/codec/acm.h"
#include "pelta/io/file_source.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/wave_file_render.h"
#include "pelta/io/yas_file_render.h"
#include "pelta/io/yas_raw_file.h"

namespace {

using namespace pelta;

// The process id in the name keeps concurrent test processes from sharing files.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("files_library_" + std::to_string(::getpid()) + "_" + name)).string();
}

// Writes a WAV and a container file through the exported renders, then reads them back through the
// exported source and raw file.
TEST(FilesLibrary, RenderThenReadBackThroughTheExports) {
  const std::string wav = TempPath("a.wav");
  const std::string yas = TempPath("a.yas");
  std::vector<int16_t> pcm(1600);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t((i % 40) * 500 - 10000);
  {
    auto render = io::IWaveFileRender::New();
    ASSERT_TRUE(render->Open(wav, Format(8000, 16, 1)));
    auto* r = dynamic_cast<io::IRender*>(render.get());
    ASSERT_NE(r, nullptr);
    Buffer w(reinterpret_cast<uint8_t*>(pcm.data()), uint32_t(pcm.size() * 2));
    ASSERT_TRUE(r->Write(w));
  }
  {
    auto render = io::IYASFileRender::New();
    // Open asks for mu-law at 16 kHz, yet the format read back below is 8000 Hz 16-bit mono.
    ASSERT_TRUE(render->Open(yas, codec::e_g711u, Format(16000, 16, 1)));
    Buffer w(reinterpret_cast<uint8_t*>(pcm.data()), uint32_t(pcm.size() * 2));
    ASSERT_TRUE(dynamic_cast<io::IRender&>(*render).Write(w));
  }
  auto file = io::IFileSource::New();
  ASSERT_TRUE(file->Open(wav, Format()));
  auto* source = dynamic_cast<io::ISource*>(file.get());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetFormat(), Format(8000, 16, 1));
  std::vector<int16_t> back(pcm.size());
  Buffer w(reinterpret_cast<uint8_t*>(back.data()), uint32_t(back.size() * 2));
  ASSERT_TRUE(source->Read(w));
  EXPECT_EQ(back, pcm);

  ASSERT_TRUE(file->Open(yas, Format()));
  EXPECT_EQ(source->GetFormat(), Format(8000, 16, 1));
  auto raw = io::IYASRawFile::New();
  ASSERT_TRUE(raw->Open(yas, false));
  EXPECT_EQ(raw->GetType(), codec::e_g711u);
  // Three records of a 4-byte length and 240 bytes each, counted after the 12-byte header.
  EXPECT_EQ(raw->GetLength(), 3u * 244);

  auto acm = codec::IACM::New();
  // The converter is only opened, stereo to mono, to show it is reachable through the exports.
  EXPECT_TRUE(acm->Open(codec::WaveFormat::FromPcm(Format(8000, 16, 2)), codec::WaveFormat::FromPcm(Format(8000, 16, 1))));
  std::remove(wav.c_str());
  std::remove(yas.c_str());
}

} // namespace
