// libFuzzer target for the decoder: the input is a control byte (bit 0 the
// mode, bit 1 "lose every frame that starts odd") followed by records of a
// length byte and that many bytes, the way coded frames travel. Built by
// clang in the sanitizer build; run e.g. `g7221_fuzz -max_len=1024
// -max_total_time=300 <dir> corpus`, with <dir> an empty folder for what it finds.
#include <libspeech/g7221_decoder.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The program does not link the library the interfaces come from.
pelta::IBase::~IBase() = default;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  const unsigned mode = data[0] & 1;
  const bool loseOdd = (data[0] & 2) != 0;
  auto decoder = libspeech::IG7221Decoder::New();
  std::vector<int16_t> pcm(libspeech::G7221FrameSamples(mode));
  std::size_t pos = 1;
  while (pos < size) {
    const std::size_t length = data[pos++];
    const std::size_t take = std::min(length, size - pos);
    // Copy into a buffer of exactly the record's size so overreads are caught.
    const std::vector<uint8_t> frame(data + pos, data + pos + take);
    const bool erased = loseOdd && take > 0 && (frame[0] & 1);
    decoder->Decode(frame, mode, static_cast<unsigned>(length * 8), pcm, erased);
    pos += take;
  }
  return 0;
}
