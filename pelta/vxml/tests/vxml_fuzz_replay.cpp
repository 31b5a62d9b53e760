// The loader's fuzz target without libFuzzer: the seeds and a fixed number
// of deterministic mutations of each (flipped and replaced bytes, cuts,
// repeated and spliced stretches), so every build loads damaged documents
// within a bounded time. With --write-seeds DIR it only writes the seeds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "vxml_fuzz.h"

namespace {

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> m = seed;
  if (m.empty())
    m.push_back('<');
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !m.empty(); ++e) {
    const size_t at = rng() % m.size();
    switch (rng() % 5) {
    case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
    case 1: {
      static const uint8_t markup[] = {'<', '>', '/', '&', ';', '"', '\'', '#', '=', 0x00, 0xFF, 0xC3};
      m[at] = markup[rng() % sizeof markup];
      break;
    }
    case 2: m.resize(at); break;
    case 3: { // a stretch repeated: deep nesting, long names
      const size_t n = std::min<size_t>(1 + rng() % 16, m.size() - at);
      const std::vector<uint8_t> stretch(m.begin() + long(at), m.begin() + long(at + n));
      for (unsigned r = rng() % 64; r > 0; --r)
        m.insert(m.begin() + long(at), stretch.begin(), stretch.end());
      break;
    }
    default: {
      const size_t from = rng() % m.size();
      const size_t n = std::min<size_t>(rng() % 32, std::min(m.size() - from, m.size() - at));
      std::memmove(m.data() + at, m.data() + from, n);
      break;
    }
    }
  }
  return m;
}

} // namespace

int main(int argc, char** argv) {
  const auto seeds = vxmlfuzz::Seeds(VXML_TEST_DOCS);
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    for (size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream out(std::string(argv[2]) + "/seed" + std::to_string(i), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
    }
    return 0;
  }
  const int perSeed = argc > 1 ? std::atoi(argv[1]) : 200;
  std::mt19937 rng(20261214);
  size_t runs = 0;
  for (const auto& seed : seeds) {
    vxmlfuzz::RunOne(seed.data(), seed.size());
    ++runs;
    for (int i = 0; i < perSeed; ++i) {
      const auto input = Mutate(seed, rng);
      vxmlfuzz::RunOne(input.data(), input.size());
      ++runs;
    }
  }
  std::cout << runs << " inputs run\n";
  return 0;
}
