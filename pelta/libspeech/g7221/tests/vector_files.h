// Reads the reference vectors shipped beside the tests (raw little-endian
// PCM and coded frames). Test helper; any thread.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace g7221_test {

inline std::string VectorPath(const std::string& name)
{
  return std::string(G7221_VECTOR_DIR) + "/" + name;
}

inline std::vector<uint8_t> ReadBytes(const std::string& name)
{
  std::ifstream f(VectorPath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::vector<int16_t> ReadPcm(const std::string& name)
{
  const std::vector<uint8_t> bytes = ReadBytes(name);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return pcm;
}

} // namespace g7221_test
