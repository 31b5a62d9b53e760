// SinTableMaker: the process-wide cache of sine tables, one per sample rate,
// each sampleRate / 20 entries of one period. Any thread; locked per lookup.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pelta::dsp::impl {

using SinTable = std::vector<int16_t>;

class SinTableMaker {
public:
  static SinTableMaker& Instance();

  // The table of `sampleRate` (>= 20), built on first request and kept.
  std::shared_ptr<const SinTable> Get(uint32_t sampleRate);

private:
  std::mutex m_lock;
  std::map<uint32_t, std::shared_ptr<const SinTable>> m_tables;
};

} // namespace pelta::dsp::impl
