// Runs a libFuzzer target without libFuzzer: every file named on the
// command line, or found directly in a folder named there, is one input.
// So every build replays a target's seed corpus (and any input saved from a
// fuzzing run), under the sanitizers in theirs. Fails when nothing was run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An allocation of exactly the input's size, so reads past it are caught.
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

} // namespace

int main(int argc, char** argv) {
  size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) {
          RunFile(entry.path());
          ++runs;
        }
    } else if (std::filesystem::is_regular_file(path)) {
      RunFile(path);
      ++runs;
    }
  }
  std::cout << runs << " inputs run\n";
  return runs > 0 ? 0 : 1;
}
