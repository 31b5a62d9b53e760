// Signalling protocol: TEA enciphering against memcpy, and signal encoding
// and decoding for a typical login signal and for a 64 KB signal.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "protocol/ymp_signal.h"

namespace {

void BM_TeaEncrypt(benchmark::State& state) {
  std::vector<uint8_t> in(size_t(state.range(0)), 0x5A), out(in.size());
  YMPCypher::TEA tea(YMPCypher::RandomKey(4));
  for (auto _ : state) {
    tea.Encrypt(in.data(), in.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TeaEncrypt)->Arg(1024)->Arg(64 * 1024);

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
  std::vector<uint8_t> out(YMPSignal::kMaxEncodedLength);
  for (auto _ : state) {
    size_t length = out.size();
    benchmark::DoNotOptimize(s.Encode(out.data(), length));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.GetLength()));
}

void Decode(benchmark::State& state, const YMPSignal& s) {
  std::vector<uint8_t> wire;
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
