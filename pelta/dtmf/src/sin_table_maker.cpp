// Sine tables: entry i = sin(2 * pi * i / T) * 32767, truncated, T = rate / 20.
#include "sin_table_maker.h"

#include <cmath>
#include <numbers>

namespace pelta::dsp::impl {

SinTableMaker& SinTableMaker::Instance() {
  static SinTableMaker maker;
  return maker;
}

std::shared_ptr<const SinTable> SinTableMaker::Get(uint32_t sampleRate) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto& slot = m_tables[sampleRate];
  if (!slot) {
    const uint32_t size = sampleRate / 20;
    auto table = std::make_shared<SinTable>(size);
    for (uint32_t i = 0; i < size; ++i)
      (*table)[i] = int16_t(std::sin(2.0 * std::numbers::pi * i / size) * 32767.0);
    slot = std::move(table);
  }
  return slot;
}

namespace {
// Loading the library builds the cache, so it outlives every encoder.
const bool g_cacheBuilt = (SinTableMaker::Instance(), true);
} // namespace

} // namespace pelta::dsp::impl
