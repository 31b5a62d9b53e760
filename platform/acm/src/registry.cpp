// The process-wide driver list and the stream-open and format-suggest calls
// that search it.
#include <mutex>

#include "acm/acm.h"
#include "drivers.h"

namespace acm {

// Keeps the process-wide driver list behind a mutex: built-in PCM, then MP3, then any added
// driver. StreamOpen and FormatSuggestPcm ask each driver in that order until one accepts. The
// search runs on a copy of the list, so no driver is called with the lock held.
Converter::~Converter() = default;
Driver::~Driver() = default;

WaveFormat WaveFormat::Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
  WaveFormat f;
  f.formatTag = kTagPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  // Example: 16 bits and 2 channels at 44100 Hz give a block align of 4 and 176400 bytes per
  // second.
  f.blockAlign = uint16_t(bits * channels / 8);
  f.avgBytesPerSec = uint32_t(f.blockAlign) * rate;
  return f;
}

namespace {

struct DriverList {
  std::mutex lock;
  std::vector<std::shared_ptr<Driver>> drivers{detail::MakePcmDriver(), detail::MakeMp3Driver()};
};

DriverList& List() {
  static DriverList list;
  return list;
}

std::vector<std::shared_ptr<Driver>> Snapshot() {
  DriverList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  // Copying the shared pointers lets a search go on while AddDriver appends.
  return list.drivers;
}

} // namespace

void AddDriver(std::shared_ptr<Driver> driver) {
  if (!driver)
    return;
  DriverList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  list.drivers.push_back(std::move(driver));
}

int StreamOpen(std::unique_ptr<Converter>& stream, Driver* driver, const WaveFormat& src,
               const WaveFormat& dst) {
  // Cleared first, so a bad format or a refusal from every driver leaves the stream null; the
  // format check runs before any driver is asked.
  stream.reset();
  if (src.blockAlign == 0 || dst.blockAlign == 0 || src.channels == 0 || dst.channels == 0 ||
      src.samplesPerSec == 0 || dst.samplesPerSec == 0)
    return kInvalidParam;
  if (driver) {
    stream = driver->Open(src, dst);
    return stream ? kOk : kNotPossible;
  }
  // A failed Open assigns null, so only the accepting driver's converter is kept.
  for (const auto& d : Snapshot()) {
    stream = d->Open(src, dst);
    if (stream)
      return kOk;
  }
  return kNotPossible;
}

int FormatSuggestPcm(Driver* driver, const WaveFormat& format, WaveFormat& pcm) {
  if (driver)
    return driver->SuggestPcm(format, pcm) ? kOk : kNotPossible;
  for (const auto& d : Snapshot()) {
    if (d->SuggestPcm(format, pcm))
      return kOk;
  }
  return kNotPossible;
}

} // namespace acm
