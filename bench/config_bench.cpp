// The settings file: Load plus Save of a typical "syscfg.ucf" against a plain
// read and atomic write of the same bytes (the cost of the XML and of the
// device checks is the ratio of the two).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdlib.h>
#include <string>

#include "config/config.h"
#include "config/config_run_time.h"
#include "config/config_user.h"
#include "config/config_voice.h"
#include "runtime/files.h"
#include "wave/virtual_backend.h"

namespace {

// Built once: a temporary folder holding a settings file saved with two virtual devices. Its bytes
// set the byte counters. The destructor removes the backend and the folder.
struct Rig {
  Rig() {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/syscfg_bench_XXXXXX";
    folder = mkdtemp(pattern);
    path = rt::JoinPath(folder, "syscfg.ucf");
    devices = wave::VirtualBackend::New();
    // The saved settings name this device for input and output, and the virtual backend lists it
    // for both directions.
    devices->AddDevice(wave::Direction::Capture, "USB 耳机");
    devices->AddDevice(wave::Direction::Playback, "USB 耳机");
    wave::SetBackend(devices);
    auto cfg = config::IConfig::New();
    cfg->SetPath(path);
    dynamic_cast<config::IConfigVoice&>(*cfg).SetInputDevice("USB 耳机");
    dynamic_cast<config::IConfigVoice&>(*cfg).SetOutputDevice("USB 耳机");
    dynamic_cast<config::IConfigRunTime&>(*cfg).SetCallOutList(std::vector<std::string>(20, "013800138000"));
    dynamic_cast<config::IConfigUser&>(*cfg).SetMainAccount("enterprise");
    dynamic_cast<config::IConfigUser&>(*cfg).SetSubAccount("8001");
    cfg->Save();
    bytes = *rt::ReadFile(path);
  }
  ~Rig() {
    wave::SetBackend(nullptr);
    std::filesystem::remove_all(folder);
  }
  std::string folder, path, bytes;
  std::shared_ptr<wave::VirtualBackend> devices;
};

Rig& TheRig() {
  // A function-local static, so it is built at the first benchmark that asks for it, shared by
  // both benchmarks, and destroyed at exit.
  static Rig rig;
  return rig;
}

void BM_ConfigLoadSave(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    auto cfg = config::IConfig::New();
    cfg->SetPath(rig.path);
    benchmark::DoNotOptimize(cfg->Load());
    benchmark::DoNotOptimize(cfg->Save());
  }
  // Times two, because each iteration reads the file once and writes it once.
  state.SetBytesProcessed(int64_t(state.iterations() * rig.bytes.size() * 2));
}
BENCHMARK(BM_ConfigLoadSave);

void BM_PlainReadWrite(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    auto text = rt::ReadFile(rig.path);
    // Writes back the bytes it just read, so every iteration finds the same file.
    benchmark::DoNotOptimize(rt::WriteFileAtomic(rig.path, *text, rt::kPrivateFileMode));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * rig.bytes.size() * 2));
}
BENCHMARK(BM_PlainReadWrite);

} // namespace

BENCHMARK_MAIN();
