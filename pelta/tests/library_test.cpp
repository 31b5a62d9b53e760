// The audio core as a program sees it: through libpelta.so's exports only,
// stream facets reached by casts across the library boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "pelta/array.h"
#include "pelta/dsp/melisma.h"
#include "pelta/dsp/pass_filter.h"
#include "pelta/dsp/resampler.h"
#include "pelta/dsp/sample_mix.h"
#include "pelta/format.h"
#include "pelta/io/device.h"
#include "pelta/io/device_enum.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/pair.h"
#include "pelta/string.h"
#include "pelta/util/circle_buffer.h"
#include "pelta/util/library.h"
#include "pelta/util/pipe_buffer.h"

using namespace pelta;

// Values and queues are checked through the library's exports. 20 ms at 16 kHz 16-bit mono is
// 16000 × 20 / 1000 = 320 samples × 2 bytes = 640.
TEST(AudioCoreLibrary, ValuesAndQueues) {
  EXPECT_EQ(Format::af16k16bmono.CalcSize(20), 640u);
  EXPECT_FALSE(Format::afnull.IsValid());
  auto pipe = util::IPipeBuffer::New();
  // A window with null data and length 10: the pipe is expected to take all 10 bytes.
  Buffer w(nullptr, 10);
  EXPECT_EQ(pipe->Write(w), 10u);
  auto ring = util::ICircleBuffer::New();
  ring->SetCapacity(4);
  EXPECT_EQ(ring->GetFree(), 4u);
  auto list = IArray::New();
  auto pair = IPair::New();
  pair->SetFirst(IString::New("name"));
  list->Append(pair);
  // The array hands back its element as a base pointer, so the IPair is recovered by a cast, and
  // ASSERT stops before a null is dereferenced.
  auto back = std::dynamic_pointer_cast<IPair>(list->At(0));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(std::dynamic_pointer_cast<IString>(back->GetFirst())->Compare("NAME", true));
}

TEST(AudioCoreLibrary, SignalProcessing) {
  auto rs = dsp::IResampler::New(1, 3);
  ASSERT_NE(rs, nullptr);
  // There are 1920 input bytes against 640 output bytes, and the output window is expected to be
  // used up, with its len reaching 0.
  rs->SetRate(1920, 640);
  std::vector<uint8_t> in(1920), out(640);
  Buffer i(in.data(), 1920), o(out.data(), 640);
  rs->Process(i, o);
  EXPECT_EQ(o.len, 0u);
  auto f = dsp::IPassFilter::New(dsp::IPassFilter::e_lowPass, Format::af8k16bmono, 3400);
  ASSERT_NE(f, nullptr);
  // 320 bytes is 20 ms at 8 kHz 16-bit mono: 8000 × 0.02 × 2.
  Buffer fw(in.data(), 320);
  f->Process(fw);
  int16_t s = 100, d = 200;
  // Mixing adds the source sample into the destination: 100 + 200 = 300.
  dsp::B16MixTo(&s, &d, 1);
  EXPECT_EQ(d, 300);
  auto engine = dsp::IMelisma::New(16000);
  engine->SetFlags(7);
  // 640 bytes is 320 samples, or 20 ms at 16 kHz. The null far end is passed as the second
  // argument.
  Buffer mic(in.data(), 640);
  engine->Process(mic, nullptr);
  EXPECT_EQ(mic.len, 0u);
}

TEST(AudioCoreLibrary, DevicesOnAlsaNull) {
  const auto dir = std::filesystem::temp_directory_path() / ("pelta_lib_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // XDG_CONFIG_HOME is pointed at a fresh per-process directory before the enumerator is created.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  auto e = io::IDeviceEnum::New(false);
  auto names = e->List();
  ASSERT_GE(names->Count(), 2u);
  EXPECT_STREQ(std::dynamic_pointer_cast<IString>(names->At(0))->c_str(), "default");
  EXPECT_STREQ(e->GetDefault(), "default");
  const int null = e->Find("null");
  // Find gives the index in List, and "null" is expected to be the last name.
  ASSERT_EQ(null, int(names->Count()) - 1);
  auto play = io::IDevice::New(false);
  // "#" plus an index opens by position. 1920 bytes is 20 ms at 48 kHz 16-bit mono, and 8 buffers
  // are requested.
  ASSERT_TRUE(play->Open("#" + std::to_string(null), Format(48000, 16, 1), BufferParam(1920, 8)));
  auto out = std::dynamic_pointer_cast<io::IRender>(play);
  ASSERT_NE(out, nullptr);
  Buffer w(nullptr, 1920 * 4);
  EXPECT_TRUE(out->Write(w));
  play->Close();
  std::filesystem::remove_all(dir);
  // Shutdown comes last, after the device is closed and the directory is removed.
  util::Shutdown();
}
