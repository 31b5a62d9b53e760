// Signalling protocol: TEA enciphering against memcpy and against a plain
// four-block loop of the same cipher, and signal encoding and decoding for a
// typical login signal and for a 64 KB signal.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "protocol/ymp_signal.h"

namespace {

// This enciphers the whole buffer with the library TEA on a random key; the result is written to a
// separate output.
void BM_TeaEncrypt(benchmark::State& state) {
  std::vector<uint8_t> in(size_t(state.range(0)), 0x5A), out(in.size());
  YMPCypher::TEA tea(YMPCypher::RandomKey(4));
  for (auto _ : state) {
    tea.Encrypt(in.data(), in.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    // ClobberMemory makes the writes to out count as observable, so the encryption cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  // Bytes are iterations times buffer size.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TeaEncrypt)->Arg(1024)->Arg(64 * 1024);

// The reference the cipher is held to: plain C enciphering four independent
// blocks per pass, with the same byte order, on the same key words.
void FourBlockLoop(const uint8_t* in, size_t length, uint8_t* out, const uint32_t k[4]) {
  // The load is big-endian: byte 0 becomes the most significant byte of the word, and store
  // reverses it.
  auto load = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  auto store = [](uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
  };
  // Only whole 32-byte groups of four 8-byte blocks are processed. A 1024-byte buffer gives 32
  // groups; with 1000 bytes the last 8 would stay unwritten.
  for (size_t at = 0; at + 32 <= length; at += 32) {
    // The two halves of four blocks are kept side by side, so each round works on all four blocks
    // together.
    uint32_t v0[4], v1[4];
    for (int b = 0; b < 4; ++b) {
      v0[b] = load(in + at + 8 * b);
      v1[b] = load(in + at + 8 * b + 4);
    }
    uint32_t sum = 0;
    // There are 32 rounds. Sum grows by the same constant each round, and both halves use the
    // updated sum.
    for (int r = 0; r < 32; ++r) {
      sum += 0x9E3779B9u;
      for (int b = 0; b < 4; ++b)
        v0[b] += ((v1[b] << 4) + k[0]) ^ (v1[b] + sum) ^ ((v1[b] >> 5) + k[1]);
      for (int b = 0; b < 4; ++b)
        v1[b] += ((v0[b] << 4) + k[2]) ^ (v0[b] + sum) ^ ((v0[b] >> 5) + k[3]);
    }
    for (int b = 0; b < 4; ++b) {
      store(out + at + 8 * b, v0[b]);
      store(out + at + 8 * b + 4, v1[b]);
    }
  }
}

void BM_TeaFourBlockLoop(benchmark::State& state) {
  std::vector<uint8_t> in(size_t(state.range(0)), 0x5A), out(in.size());
  // The key words are the first 16 MD5 bytes copied in host byte order.
  const std::vector<uint8_t> d = YMPCypher::MD5Bytes(YMPCypher::RandomKey(4));
  uint32_t k[4];
  std::memcpy(k, d.data(), sizeof(k));
  for (auto _ : state) {
    FourBlockLoop(in.data(), in.size(), out.data(), k);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TeaFourBlockLoop)->Arg(1024)->Arg(64 * 1024);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> in(size_t(state.range(0)), 0x5A), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(64 * 1024);

YMPSignal LoginSignal() {
  YMPSignal s(e_sig_login);
  Sig::Login login(&s);
  login.SetUserRecord(BaseUserInfo(0, "", "8001"));
  login.SetVersion(4);
  login.SetEncryptFlag(true);
  login.SetClientType(5);
  login.SetCapabilities({20, 1, 2, 80, 81});
  return s;
}

YMPSignal BigSignal() {
  YMPSignal s(e_sig_userData);
  s.SetString(e_ele_dataBlock, std::string(65000, 'x')); // just under the 65519-byte limit
  s.SetUnsigned(e_ele_seqNumber, 7);
  return s;
}

void Encode(benchmark::State& state, const YMPSignal& s) {
  // The buffer is sized to the largest encoding so any signal fits.
  std::vector<uint8_t> out(YMPSignal::kMaxEncodedLength);
  for (auto _ : state) {
    // The length is reset to full capacity before every call, so each pass gives Encode the same
    // buffer size.
    size_t length = out.size();
    benchmark::DoNotOptimize(s.Encode(out.data(), length));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  // Encode counts bytes by the signal's GetLength, while Decode counts bytes by the encoded wire
  // size.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.GetLength()));
}

void Decode(benchmark::State& state, const YMPSignal& s) {
  std::vector<uint8_t> wire;
  // The signal is encoded once outside the loop, and each pass decodes the same bytes into the
  // reused object back.
  if (!s.Encode(wire)) state.SkipWithError("signal does not encode");
  YMPSignal back;
  for (auto _ : state) benchmark::DoNotOptimize(back.Decode(wire));
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
}

void BM_EncodeLogin(benchmark::State& state) { Encode(state, LoginSignal()); }
void BM_DecodeLogin(benchmark::State& state) { Decode(state, LoginSignal()); }
void BM_Encode64K(benchmark::State& state) { Encode(state, BigSignal()); }
void BM_Decode64K(benchmark::State& state) { Decode(state, BigSignal()); }
BENCHMARK(BM_EncodeLogin);
BENCHMARK(BM_DecodeLogin);
BENCHMARK(BM_Encode64K);
BENCHMARK(BM_Decode64K);

} // namespace

BENCHMARK_MAIN();
