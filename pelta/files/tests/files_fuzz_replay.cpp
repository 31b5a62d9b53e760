// The fuzz target without libFuzzer: the seed inputs and a fixed number of
// deterministic mutations of each (bit flips, interesting bytes, overwritten
// length fields, truncation, splices), so every build exercises the readers
// on damaged files within a bounded time. With --write-seeds DIR it only
// writes the seeds as a corpus for the libFuzzer build.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>

#include "files_fuzz.h"
#include "fixtures.h"

namespace {

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> m = seed;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && m.size() > 1; ++e) {
    const size_t at = 1 + rng() % (m.size() - 1);
    switch (rng() % 6) {
    case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
    case 1: {
      static const uint8_t interesting[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
      m[at] = interesting[rng() % sizeof interesting];
      break;
    }
    case 2: // a 32-bit field (a size or length) made large, either byte order
      for (size_t i = 0; i < 4 && at + i < m.size(); ++i)
        m[at + i] = uint8_t(rng() % 2 ? 0xFF : rng());
      break;
    case 3: m.resize(at); break;
    case 4: m.insert(m.begin() + long(at), size_t(rng() % 64), uint8_t(rng())); break;
    default: { // copy a stretch from elsewhere in the input
      const size_t from = 1 + rng() % (m.size() - 1);
      const size_t n = std::min<size_t>(rng() % 32, std::min(m.size() - from, m.size() - at));
      std::memmove(m.data() + at, m.data() + from, n);
      break;
    }
    }
  }
  m[0] = uint8_t(rng() % 2 ? m[0] : rng());
  return m;
}

} // namespace

int main(int argc, char** argv) {
  const auto seeds = filefuzz::Seeds();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    for (size_t i = 0; i < seeds.size(); ++i)
      filetest::WriteBytes(std::string(argv[2]) + "/seed" + std::to_string(i), seeds[i]);
    return 0;
  }
  const int perSeed = argc > 1 ? std::atoi(argv[1]) : 200;
  std::mt19937 rng(20261214);
  size_t runs = 0;
  for (const auto& seed : seeds) {
    filefuzz::RunOne(seed.data(), seed.size());
    ++runs;
    for (int i = 0; i < perSeed; ++i) {
      const auto input = Mutate(seed, rng);
      filefuzz::RunOne(input.data(), input.size());
      ++runs;
    }
  }
  std::cout << runs << " inputs run\n";
  return 0;
}
