// The client stream fuzz target without libFuzzer: every seed of the corpus
// and a fixed number of deterministic mutations of each (bit flips, bytes
// changed, cut short, stretches repeated), so every build runs the session's
// receive path on damaged streams within a bounded time.
// Usage: client_fuzz_replay <mutations per seed> <corpus dir>...
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <vector>

#include "client_stream_fuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes m = seed;
  const int edits = 1 + int(rng() % 3);
  for (int e = 0; e < edits && m.size() > 1; ++e) {
    const size_t at = 1 + rng() % (m.size() - 1); // byte 0 is the mode
    switch (rng() % 4) {
    case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
    case 1: m[at] = uint8_t(rng()); break;
    case 2: m.resize(at); break;
    default: {
      const size_t n = std::min<size_t>(1 + rng() % 16, m.size() - at);
      Bytes stretch(m.begin() + long(at), m.begin() + long(at + n));
      m.insert(m.begin() + long(at), stretch.begin(), stretch.end());
      break;
    }
    }
  }
  return m;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: client_fuzz_replay <mutations per seed> <corpus dir>...\n";
    return 2;
  }
  const int perSeed = std::atoi(argv[1]);
  std::vector<Bytes> seeds;
  for (int i = 2; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
      if (entry.is_regular_file())
        files.push_back(entry.path());
    std::sort(files.begin(), files.end()); // the same order on every machine
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) {
    std::cerr << "no seeds\n";
    return 1;
  }
  std::mt19937 rng(20261214);
  size_t runs = 0;
  for (const auto& seed : seeds) {
    clientfuzz::RunOne(seed.data(), seed.size());
    ++runs;
    for (int i = 0; i < perSeed; ++i) {
      const Bytes input = Mutate(seed, rng);
      clientfuzz::RunOne(input.data(), input.size());
      ++runs;
    }
  }
  std::cout << runs << " inputs run\n";
  return 0;
}
