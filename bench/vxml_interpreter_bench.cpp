// The interpreter driven as a host drives it: a small form (a field, "12#",
// filled, exit) run end to end per second and as a multiple of the real time
// it renders, against loading the document alone; script evaluations in a
// running document against plain Evaluate calls of the same expression in
// as deep a scope chain; resident bytes of interpreters waiting in a field
// on one 64 MiB runtime against bare script contexts; a dialogue of a menu,
// a subdialog and a recording end to end against the small form; bytes and
// time per subdialog level against a top-level run of the same dialog.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "pelta/pair.h"
#include "pelta/string.h"
#include "pelta/vxml/interpreter.h"
#include "vxml_document.h"

using namespace pelta;

namespace {

constexpr unsigned kRate = 8000;
constexpr uint32_t kPacketMs = 20;
constexpr uint32_t kPacketBytes = kRate / 1000 * kPacketMs * 2;
constexpr unsigned kMaxBranches = 100000;
constexpr unsigned kMaxStackDepth = 16; // above the deepest level measured
constexpr size_t kMaxPackets = 1000;
constexpr int kAssignsPerStep = 1000;
constexpr int kInterpreters = 100;
constexpr unsigned kRuntimeBytes = 64u * 1024 * 1024;
// A runtime's closed script contexts are not all given back to its heap, so
// long runs take a fresh runtime before this many were made on one.
constexpr size_t kContextsPerRuntime = 100;
constexpr size_t kRunsPerRuntime = kContextsPerRuntime / 2;
const std::string kSmallForm = std::string(VXML_TEST_DOCS) + "/small_form.vxml";
const std::string kDialogue = std::string(VXML_TEST_DOCS) + "/bench_dialogue.vxml";
constexpr int kLevelInterpreters = 20;

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

std::shared_ptr<vxml::IInterpreter> Open(const std::shared_ptr<js::IRuntime>& runtime) {
  auto interpreter = vxml::IInterpreter::New();
  interpreter->Open(codec::E_Type(0), kRate, runtime, "", 0, kMaxBranches, kMaxStackDepth);
  return interpreter;
}

// Renders until the dialogue ends; "12#" goes at the third packet. The
// packets rendered.
size_t RunSmallForm(vxml::IInterpreter& interpreter) {
  std::vector<uint8_t> packet(kPacketBytes);
  size_t packets = 0;
  while (interpreter.IsRunning() && packets < kMaxPackets) {
    if (packets == 2)
      for (char digit : std::string("12#"))
        interpreter.OnDTMF(digit);
    Buffer buffer(packet.data(), kPacketBytes);
    interpreter.Render(buffer);
    ++packets;
  }
  return packets;
}

void BM_SmallFormEndToEnd(benchmark::State& state) {
  std::shared_ptr<js::IRuntime> runtime;
  size_t packets = 0;
  size_t runs = 0;
  for (auto _ : state) {
    if (runs++ % kRunsPerRuntime == 0) {
      state.PauseTiming();
      runtime = js::IRuntime::New(0);
      state.ResumeTiming();
    }
    auto interpreter = Open(runtime);
    interpreter->Start(kSmallForm, nullptr);
    packets += RunSmallForm(*interpreter);
    if (!interpreter->GetResult()) {
      state.SkipWithError("the form did not exit with its result");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  // Seconds of audio rendered per second of wall time.
  state.counters["x_realtime"] = benchmark::Counter(double(packets) * kPacketMs / 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallFormEndToEnd)->UseRealTime();

void BM_SmallFormLoadOnly(benchmark::State& state) {
  for (auto _ : state) {
    vxml::impl::VXML doc;
    benchmark::DoNotOptimize(doc.Load(kSmallForm));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SmallFormLoadOnly);

// A block of assignments that goes back to its own form: every step runs
// them all.
std::string AssignDocument() {
  std::string doc = "<?xml version=\"1.0\"?>\n<vxml version=\"2.0\">\n<var name=\"n\" expr=\"0\"/>\n"
                    "<form id=\"f\"><block>\n";
  for (int i = 0; i < kAssignsPerStep; ++i)
    doc += "<assign name=\"n\" expr=\"n + 1\"/>\n";
  return doc + "<goto next=\"#f\"/></block></form>\n</vxml>\n";
}

void BM_EvaluationsInADocument(benchmark::State& state) {
  filetest::TempDir dir;
  const std::string path = dir.Path("assign.vxml");
  std::ofstream(path, std::ios::binary) << AssignDocument();
  auto runtime = js::IRuntime::New(0);
  auto interpreter = Open(runtime);
  interpreter->Start(path, nullptr);
  std::vector<uint8_t> packet(kPacketBytes);
  for (auto _ : state) {
    Buffer buffer(packet.data(), kPacketBytes);
    interpreter->Render(buffer);
  }
  if (!interpreter->IsRunning())
    state.SkipWithError("the document stopped");
  state.SetItemsProcessed(int64_t(state.iterations()) * kAssignsPerStep);
}
BENCHMARK(BM_EvaluationsInADocument)->UseRealTime();

void BM_EvaluationsPlain(benchmark::State& state) {
  auto runtime = js::IRuntime::New(0);
  auto context = runtime->NewContext(0);
  for (const char* scope : {"session", "application", "document", "dialog", "anonymous"})
    context->PushScope(scope);
  context->Evaluate("var n = 0");
  for (auto _ : state)
    for (int i = 0; i < kAssignsPerStep; ++i)
      benchmark::DoNotOptimize(context->Evaluate("n=n + 1"));
  state.SetItemsProcessed(int64_t(state.iterations()) * kAssignsPerStep);
}
BENCHMARK(BM_EvaluationsPlain)->UseRealTime();

void BM_InterpreterBytes(benchmark::State& state) {
  auto runtime = js::IRuntime::New(kRuntimeBytes);
  Open(runtime); // the engine's first global also builds shared state
  std::vector<std::shared_ptr<vxml::IInterpreter>> kept;
  std::vector<uint8_t> packet(kPacketBytes);
  const size_t before = ResidentBytes();
  for (int i = 0; i < kInterpreters; ++i) {
    auto interpreter = Open(runtime);
    interpreter->Start(kSmallForm, nullptr);
    Buffer buffer(packet.data(), kPacketBytes);
    interpreter->Render(buffer); // now waiting in the field
    kept.push_back(std::move(interpreter));
  }
  state.counters["resident_bytes_each"] = double(ResidentBytes() - before) / kInterpreters;
  for (auto _ : state)
    benchmark::DoNotOptimize(kept.size());
}
BENCHMARK(BM_InterpreterBytes)->Iterations(1);

void BM_BareContextBytes(benchmark::State& state) {
  auto runtime = js::IRuntime::New(kRuntimeBytes);
  runtime->NewContext(0);
  std::vector<std::shared_ptr<js::IContext>> kept;
  const size_t before = ResidentBytes();
  for (int i = 0; i < kInterpreters; ++i)
    kept.push_back(runtime->NewContext(0));
  state.counters["resident_bytes_each"] = double(ResidentBytes() - before) / kInterpreters;
  for (auto _ : state)
    benchmark::DoNotOptimize(kept.size());
}
BENCHMARK(BM_BareContextBytes)->Iterations(1);

// Menu "1", the subdialog's field "5#", then a one-second recording.
size_t RunDialogue(vxml::IInterpreter& interpreter) {
  std::vector<uint8_t> packet(kPacketBytes);
  std::vector<uint8_t> captured(kPacketBytes, 0x11);
  size_t packets = 0;
  while (interpreter.IsRunning() && packets < kMaxPackets) {
    if (packets == 1)
      interpreter.OnDTMF('1');
    if (packets == 4)
      for (char digit : std::string("5#"))
        interpreter.OnDTMF(digit);
    Buffer in(captured.data(), kPacketBytes);
    interpreter.Record(in);
    Buffer buffer(packet.data(), kPacketBytes);
    interpreter.Render(buffer);
    ++packets;
  }
  return packets;
}

void BM_DialogueEndToEnd(benchmark::State& state) {
  filetest::TempDir records;
  std::shared_ptr<js::IRuntime> runtime;
  size_t packets = 0;
  size_t runs = 0;
  for (auto _ : state) {
    if (runs++ % kRunsPerRuntime == 0) {
      state.PauseTiming();
      runtime = js::IRuntime::New(0);
      state.ResumeTiming();
    }
    auto interpreter = vxml::IInterpreter::New();
    interpreter->SetRecordPath(records.Path(""));
    interpreter->Open(codec::E_Type(0), kRate, runtime, "", 0, kMaxBranches, kMaxStackDepth);
    interpreter->Start(kDialogue, nullptr);
    packets += RunDialogue(*interpreter);
    if (!interpreter->GetResult()) {
      state.SkipWithError("the dialogue did not exit with its result");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["x_realtime"] = benchmark::Counter(double(packets) * kPacketMs / 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DialogueEndToEnd)->UseRealTime();

std::shared_ptr<IArray> LevelParams(int depth) {
  auto params = IArray::New();
  for (const auto& [name, value] : {std::pair{"depth", std::to_string(depth)}, std::pair{"top", std::string("1")}}) {
    auto pair = IPair::New();
    pair->SetFirst(IString::New(name));
    pair->SetSecond(IString::New(value));
    params->Append(pair);
  }
  return params;
}

// Steps enough for every level to start and the deepest to wait in its field.
void ReachDeepest(vxml::IInterpreter& interpreter, int depth) {
  std::vector<uint8_t> packet(kPacketBytes);
  for (int i = 0; i < 2 * depth + 4; ++i) {
    Buffer buffer(packet.data(), kPacketBytes);
    interpreter.Render(buffer);
  }
}

// Range: the subdialog levels. Time is a whole run (the deepest level gets
// "1#"); bytes are what interpreters waiting at the deepest level hold.
void BM_SubdialogLevels(benchmark::State& state) {
  const int depth = int(state.range(0));
  auto runtime = js::IRuntime::New(kRuntimeBytes);
  {
    std::vector<std::shared_ptr<vxml::IInterpreter>> kept;
    const size_t before = ResidentBytes();
    for (int i = 0; i < kLevelInterpreters; ++i) {
      auto interpreter = Open(runtime);
      interpreter->Start(kDialogue + "#level", LevelParams(depth));
      ReachDeepest(*interpreter, depth);
      kept.push_back(std::move(interpreter));
    }
    state.counters["resident_bytes_each"] = double(ResidentBytes() - before) / kLevelInterpreters;
  }
  const size_t runsPerRuntime = std::max<size_t>(1, kContextsPerRuntime / size_t(depth + 1));
  size_t runs = 0;
  std::vector<uint8_t> packet(kPacketBytes);
  for (auto _ : state) {
    if (runs++ % runsPerRuntime == 0) {
      state.PauseTiming();
      runtime = js::IRuntime::New(0);
      state.ResumeTiming();
    }
    auto interpreter = Open(runtime);
    interpreter->Start(kDialogue + "#level", LevelParams(depth));
    ReachDeepest(*interpreter, depth);
    for (char digit : std::string("1#"))
      interpreter->OnDTMF(digit);
    while (interpreter->IsRunning()) {
      Buffer buffer(packet.data(), kPacketBytes);
      interpreter->Render(buffer);
    }
    if (!interpreter->GetResult()) {
      state.SkipWithError("the levels did not come back");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SubdialogLevels)->Arg(0)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
