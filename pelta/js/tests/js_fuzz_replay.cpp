// The fuzz target without libFuzzer: the seed inputs and a fixed number of
// deterministic mutations of each (bit flips, interesting bytes, inserted
// script punctuation, truncation, splices), so every build exercises the
// binding on damaged scripts and trees within a bounded time. With
// --write-seeds DIR it only writes the seeds as a corpus.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "js_fuzz.h"

namespace {

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  static const char kPunctuation[] = "{}()[];'\"\\\n\r,.+-*/=<>!?:`$";
  std::vector<uint8_t> m = seed;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && m.size() > 1; ++e) {
    const size_t at = 1 + rng() % (m.size() - 1);
    switch (rng() % 5) {
    case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
    case 1: m.insert(m.begin() + long(at), uint8_t(kPunctuation[rng() % (sizeof kPunctuation - 1)])); break;
    case 2: m.resize(at); break;
    case 3: m[at] = uint8_t(rng() % 2 ? 0xFF : 0x80 | (rng() & 0x3F)); break; // broken UTF-8
    default: {
      const size_t from = 1 + rng() % (m.size() - 1);
      const size_t n = std::min<size_t>(rng() % 16, std::min(m.size() - from, m.size() - at));
      std::memmove(m.data() + at, m.data() + from, n);
      break;
    }
    }
  }
  if (rng() % 8 == 0)
    m[0] = uint8_t(rng());
  return m;
}

} // namespace

int main(int argc, char** argv) {
  const auto seeds = jsfuzz::Seeds();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    for (size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream out(std::string(argv[2]) + "/seed" + std::to_string(i), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
    }
    return 0;
  }
  const int perSeed = argc > 1 ? std::atoi(argv[1]) : 100;
  std::mt19937 rng(20261214);
  size_t runs = 0;
  for (const auto& seed : seeds) {
    jsfuzz::RunOne(seed.data(), seed.size());
    ++runs;
    for (int i = 0; i < perSeed; ++i) {
      const auto input = Mutate(seed, rng);
      jsfuzz::RunOne(input.data(), input.size());
      ++runs;
    }
  }
  std::cout << runs << " inputs run\n";
  return 0;
}
