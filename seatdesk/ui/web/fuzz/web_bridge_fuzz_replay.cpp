// The bridge fuzz target without libFuzzer: the seeds and a fixed number of
// deterministic mutations of each. With --write-seeds DIR it only writes the
// seeds as a corpus for the libFuzzer build.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "web_bridge_fuzz.h"

namespace {

std::string Mutate(const std::string& seed, std::mt19937& rng) {
  std::string m = seed;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = m.empty() ? 0 : rng() % m.size();
    switch (rng() % 4) {
    case 0:
      if (!m.empty())
        m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8)));
      break;
    case 1: {
      static const char marks[] = {'%', ' ', '/', '\\', '"', '\0', '\xFF', '\xE5', ':'};
      m.insert(m.begin() + long(at), marks[rng() % sizeof marks]);
      break;
    }
    case 2:
      m.resize(at);
      break;
    default:
      m.insert(at, m.substr(0, rng() % (m.size() + 1)));
      break;
    }
  }
  return m;
}

} // namespace

int main(int argc, char** argv) {
  const auto seeds = bridgefuzz::Seeds();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    for (size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(std::string(argv[2]) + "/seed" + std::to_string(i), std::ios::binary) << seeds[i];
    return 0;
  }
  const int perSeed = argc > 1 ? std::atoi(argv[1]) : 500;
  std::mt19937 rng(20261214);
  size_t runs = 0;
  for (const auto& seed : seeds) {
    bridgefuzz::RunOne(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    ++runs;
    for (int i = 0; i < perSeed; ++i) {
      const std::string input = Mutate(seed, rng);
      bridgefuzz::RunOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
      ++runs;
    }
  }
  std::cout << runs << " inputs run\n";
  return 0;
}
