// Trace file and in-memory capture. One mutex guards the sinks; a line is
// fully formatted before it is taken, and written with a single call.
#include "runtime/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "runtime/thread.h"

namespace PTrace {
namespace {

// Both sinks, an append-mode file and a capture list, each optional and guarded by mutex.
struct State {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::string fileName;
  std::vector<std::string>* capture = nullptr;
};

State& TheState() {
  static State* state = new State; // never destroyed: static destructors may still trace
  return *state;
}

std::atomic<unsigned> g_level{0};
std::atomic<unsigned> g_options{DefaultOptions};
// Mirrors whether either sink is set, so CanTrace decides without taking the lock.
std::atomic<bool> g_anySink{false};

void UpdateAnySink(State& s) { g_anySink = s.file != nullptr || s.capture != nullptr; }

// Builds the tab-separated prefix in the order timestamp, level, thread, module, each only if its
// option is set; e.g. level 3 with only TraceLevel and FileAndLine gives "3\tsettings\t".
std::string Prefix(unsigned level, const char* module) {
  unsigned opts = g_options.load();
  std::string out;
  char buf[64];
  if (opts & Timestamp) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    std::tm tm;
    localtime_r(&tv.tv_sec, &tm);
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    out += buf;
    // Microseconds divided by 1000 give milliseconds, e.g. 123456 prints ".123".
    std::snprintf(buf, sizeof buf, ".%03d\t", int(tv.tv_usec / 1000));
    out += buf;
  }
  if (opts & TraceLevel) {
    std::snprintf(buf, sizeof buf, "%u\t", level);
    out += buf;
  }
  if (opts & Thread) {
    // Named PThreads show their name; any other thread shows its kernel thread id.
    PThread* t = PThread::Current();
    if (t && !t->GetThreadName().empty())
      out += t->GetThreadName();
    else
      out += std::to_string(PThread::CurrentThreadId());
    out += '\t';
  }
  if ((opts & FileAndLine) && module) {
    out += module;
    out += '\t';
  }
  return out;
}

} // namespace

bool Open(const std::string& fileName) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The same name keeps the file already open instead of closing and reopening it.
  if (s.file && fileName == s.fileName)
    return true;
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
    s.fileName.clear();
  }
  if (!fileName.empty()) {
    s.file = std::fopen(fileName.c_str(), "a");
    if (s.file)
      s.fileName = fileName;
  }
  UpdateAnySink(s);
  // An empty name only closes and counts as success; a failed fopen leaves no file and returns
  // false.
  return fileName.empty() || s.file != nullptr;
}

void Close() { Open(std::string()); }

std::string FileName() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.fileName;
}

void SetLevel(unsigned level) { g_level = level; }
unsigned GetLevel() { return g_level.load(); }
void SetOptions(unsigned options) { g_options = options; }
unsigned GetOptions() { return g_options.load(); }

bool CanTrace(unsigned level) { return g_anySink.load() && level <= g_level.load(); }

void Write(unsigned level, const char* module, const std::string& text) {
  if (!CanTrace(level))
    return;
  State& s = TheState();
  std::string line;
  if (s.file) // racy peek only decides whether to pay for the prefix
    line = Prefix(level, module) + text + '\n';
  std::lock_guard<std::mutex> lock(s.mutex);
  // The capture keeps the bare text without the prefix, so Contains matches message text only.
  if (s.capture)
    s.capture->push_back(text);
  if (s.file) {
    if (line.empty())
      line = Prefix(level, module) + text + '\n';
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
  }
}

// Replaces any active capture, dropping its lines, and sets the level until the destructor
// restores the saved one.
Capture::Capture(unsigned level) : m_savedLevel(GetLevel()) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  delete s.capture;
  s.capture = new std::vector<std::string>;
  UpdateAnySink(s);
  SetLevel(level);
}

Capture::~Capture() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  delete s.capture;
  s.capture = nullptr;
  UpdateAnySink(s);
  SetLevel(m_savedLevel);
}

std::vector<std::string> Capture::Lines() const {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A copy, so callers read the lines without holding the trace lock.
  return s.capture ? *s.capture : std::vector<std::string>{};
}

bool Capture::Contains(const std::string& fragment) const {
  auto lines = Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void Capture::Clear() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.capture)
    s.capture->clear();
}

} // namespace PTrace
