// The interpreter's documents and contexts: loading a 20 KB document against
// Expat parsing the same bytes with no handlers; making a document run
// against a bare script context (rate and resident bytes each); and a
// G.711 WAVE prompt through the media queue's playable, as a multiple of
// real time, against a file source and an encoder used directly.
#include <benchmark/benchmark.h>

#include <expat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "execute_context.h"
#include "fixtures.h"
#include "pelta/codec/speech.h"
#include "pelta/io/file_source.h"
#include "pelta/io/source.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "playable.h"
#include "session_context.h"
#include "vxml_document.h"

using namespace pelta;
using namespace pelta::vxml::impl;

namespace {

// MakeDocument stops adding forms once the text reaches this size, so the result is slightly
// larger.
constexpr size_t kDocumentBytes = 20 * 1024;
// Number of contexts kept alive at once for each resident-size sample.
constexpr int kMemorySamples = 200;
constexpr uint32_t kPromptSeconds = 10;
constexpr uint32_t kRate = 8000;
// Capacity in bytes of each output buffer passed to Read and Process.
constexpr uint32_t kRoom = 1024;

std::string MakeDocument() {
  std::string doc = "<?xml version=\"1.0\"?>\n<vxml version=\"2.0\">\n  <catch event=\"error\">sorry</catch>\n";
  // Each form holds a var, a field with a prompt and a noinput, and a block whose goto names the
  // next form's id.
  for (int i = 0; doc.size() < kDocumentBytes; ++i) {
    const std::string n = std::to_string(i);
    doc += "  <form id=\"f" + n + "\">\n    <var name=\"v" + n + "\" expr=\"'" + n + "'\"/>\n"
           "    <field name=\"item" + n + "\">\n      <prompt bargein=\"true\">Say <value expr=\"v" + n +
           "\"/> now</prompt>\n      <noinput count=\"2\">Again</noinput>\n    </field>\n"
           "    <block><goto next=\"#f" + std::to_string(i + 1) + "\"/></block>\n  </form>\n";
  }
  return doc + "</vxml>\n";
}

struct DocumentFile {
  // dir is declared before path, so it is built first and dir.Path can be called in path's
  // initializer. Members are initialized in declaration order, not in the order the list shows.
  DocumentFile() : text(MakeDocument()), path(dir.Path("bench.vxml")) {
    std::ofstream(path, std::ios::binary) << text;
  }
  filetest::TempDir dir;
  std::string text;
  std::string path;
};

void BM_VXMLLoad(benchmark::State& state) {
  DocumentFile file;
  for (auto _ : state) {
    VXML doc;
    // A fresh VXML each iteration, so every load starts from an empty document.
    benchmark::DoNotOptimize(doc.Load(file.path));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.text.size()));
}
BENCHMARK(BM_VXMLLoad);

void BM_ExpatNoHandlers(benchmark::State& state) {
  DocumentFile file;
  for (auto _ : state) {
    // The file is read inside the loop, so the bare parse pays for the same file read that Load
    // does.
    std::ifstream in(file.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XML_Parser parser = XML_ParserCreate(nullptr);
    // XML_TRUE marks the buffer as the final piece. With no handlers set, Expat only tokenizes and
    // checks well-formedness.
    benchmark::DoNotOptimize(XML_Parse(parser, bytes.data(), int(bytes.size()), XML_TRUE));
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.text.size()));
}
BENCHMARK(BM_ExpatNoHandlers);

std::shared_ptr<SessionContext> Session(std::shared_ptr<pelta::js::IRuntime> runtime) {
  SessionSettings settings;
  settings.codec = codec::e_g711u;
  settings.runtime = std::move(runtime);
  settings.maxBranches = 100000;
  settings.maxStackDepth = 16;
  return std::make_shared<SessionContext>(settings);
}

// The process's resident bytes: the engine's heap grows in chunks of its
// own, so what many live contexts add is read from the process.
size_t ResidentBytes() {
  // The first two fields of statm are total pages and resident pages: 1000 resident pages at 4096
  // bytes give 4096000.
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

void BM_CreateExecuteContext(benchmark::State& state) {
  auto runtime = pelta::js::IRuntime::New(0);
  auto session = Session(runtime);
  session->CreateExecuteContext(); // the engine's first global also builds shared state
  {
    // Scoped so the kept contexts are released before the timed loop. The counter divides the
    // resident growth, measured while all of them are alive, by kMemorySamples.
    std::vector<std::shared_ptr<ExecuteContext>> kept;
    const size_t before = ResidentBytes();
    for (int i = 0; i < kMemorySamples; ++i)
      kept.push_back(session->CreateExecuteContext());
    state.counters["resident_bytes_each"] = double(ResidentBytes() - before) / kMemorySamples;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(session->CreateExecuteContext());
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CreateExecuteContext)->UseRealTime();

void BM_BareContext(benchmark::State& state) {
  auto runtime = pelta::js::IRuntime::New(0);
  // A warm-up context, as in BM_CreateExecuteContext, so that shared state is not charged to the
  // samples.
  runtime->NewContext(0);
  {
    std::vector<std::shared_ptr<pelta::js::IContext>> kept;
    const size_t before = ResidentBytes();
    for (int i = 0; i < kMemorySamples; ++i)
      kept.push_back(runtime->NewContext(0));
    state.counters["resident_bytes_each"] = double(ResidentBytes() - before) / kMemorySamples;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(runtime->NewContext(0));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BareContext)->UseRealTime();

struct PromptFile {
  PromptFile() : path(dir.Path("prompt.wav")) {
    // kRate * kPromptSeconds is 80000, the length that ReportRealTime counts as kPromptSeconds of
    // audio at kRate.
    filetest::WriteBytes(path, filetest::WavFile(filetest::FmtBody(1, 1, kRate, 16, false),
                                                 filetest::AsBytes(filetest::Sine(440, kRate, kRate * kPromptSeconds, 8000))));
  }
  filetest::TempDir dir;
  std::string path;
};

// Seconds of audio made per second of run time.
void ReportRealTime(benchmark::State& state) {
  // kIsRate divides by elapsed seconds: 50 runs of the 10-second prompt in 0.25 s report 2000.
  state.counters["x_real_time"] =
      benchmark::Counter(double(kPromptSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlayableYASFileWav(benchmark::State& state) {
  PromptFile prompt;
  std::vector<uint8_t> out(kRoom);
  for (auto _ : state) {
    // Built each iteration, so opening the file and setting up the codec are part of the timing.
    PlayableYASFile playable(prompt.path, codec::e_g711u);
    Buffer b(out.data(), kRoom);
    // Reads until Read returns false; each further read gets a fresh kRoom-byte Buffer over the
    // same storage.
    while (playable.Read(b))
      b = Buffer(out.data(), kRoom);
  }
  ReportRealTime(state);
}
BENCHMARK(BM_PlayableYASFileWav)->Unit(benchmark::kMillisecond);

void BM_FileSourceAndEncoder(benchmark::State& state) {
  PromptFile prompt;
  const codec::SpeechInfo info = codec::ISpeech::QueryInfo(codec::e_g711u);
  // Bytes of PCM in one codec packet: sample size × samples per frame × frames per packet.
  const uint32_t packet = info.format.GetSampleSize() * info.frameSamples * info.framesPerPacket;
  std::vector<uint8_t> pcm(packet), out(kRoom);
  for (auto _ : state) {
    auto file = io::IFileSource::New();
    file->Open(prompt.path, info.format);
    // Read is reached through the ISource interface, so the file source is cast to it.
    auto source = std::dynamic_pointer_cast<io::ISource>(file);
    auto encoder = codec::ISpeech::New(codec::e_g711u, true);
    while (true) {
      Buffer in(pcm.data(), packet);
      if (!source->Read(in) || in.len == packet)
        break;
      Buffer all(pcm.data(), packet);
      Buffer coded(out.data(), kRoom);
      // Encodes one full packet from pcm into out; the coded bytes are discarded.
      encoder->Process(all, coded);
    }
  }
  ReportRealTime(state);
}
BENCHMARK(BM_FileSourceAndEncoder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
