// The process object, its arguments and environment, the default process of a
// library, and the ordered shutdown.
#include "runtime/process.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "runtime/startup.h"
#include "runtime/sync_point.h"
#include "runtime/thread.h"
#include "runtime/thread_pool.h"
#include "runtime/trace.h"

// The process environment, used when no envp is handed over.
extern char** environ;

namespace {
constexpr const char* kModule = "win32";
// Poll interval while Shutdown waits for other threads to end.
constexpr int kThreadWaitMs = 10;
// Longest sleep of the housekeeper between reaps.
constexpr uint32_t kHousekeepingMs = 100;
// The process's own threads: the main thread and the housekeeper.
constexpr int kOwnThreads = 2;

// The program's arguments and environment, read from the operating system
// when nobody handed them over. /proc/self/cmdline keeps every argument as
// the program received it, blanks included.
struct CommandLineArguments {
  std::vector<std::string> args;
  std::vector<std::string> env;

  // Each argument ends in a NUL. Example: "prog\0-v\0\0x\0" gives "prog", "-v", "" and "x", so
  // empty arguments are kept. A missing final NUL still yields the last argument, and an
  // unreadable file gives no arguments.
  CommandLineArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\0', start);
      if (end == std::string::npos)
        end = all.size();
      args.emplace_back(all, start, end - start);
      start = end + 1;
    }
    for (char** e = environ; e && *e; ++e)
      env.emplace_back(*e);
  }

  static const CommandLineArguments& Get() {
    // Built once and never freed, so the environment is captured at first use.
    static const CommandLineArguments* instance = new CommandLineArguments;
    return *instance;
  }
};

// `current` is the first live process object. args and env are shared by every process object.
struct Globals {
  std::mutex mutex;
  PProcess* current = nullptr;
  bool argumentsStored = false;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

Globals& G() {
  static Globals* g = new Globals; // outlives every static destructor
  return *g;
}

// Default process object of a program (or library) that made none.
class P : public PProcess {
public:
  // Empty names, version 1.0, build 1.
  P() : PProcess({}, {}, 1, 0, ReleaseCode, 1) {}
};
} // namespace

// Deletes auto-deleting threads once they have ended.
class PProcess::Housekeeper : public PThread {
public:
  Housekeeper() : PThread(NoAutoDelete, NormalPriority, "Housekeeper") { Resume(); }

  // Order matters: the flag and signal end Main's loop, the wait lets it exit, and only then is
  // every remaining thread deleted, waiting for those still running.
  ~Housekeeper() override {
    m_stop = true;
    m_wake.Signal();
    WaitForTermination();
    Reap(true);
  }

  void Append(PThread* thread) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_autoDelete.push_back(thread);
  }

protected:
  void Main() override {
    while (!m_stop.load()) {
      m_wake.Wait(kHousekeepingMs);
      Reap(false);
    }
  }

private:
  // Deletion happens outside the lock, so Append is not blocked while a destructor waits for its
  // thread.
  void Reap(bool all) {
    std::vector<PThread*> ended;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_autoDelete.begin(); it != m_autoDelete.end();) {
        if ((*it)->IsTerminated() || all) {
          ended.push_back(*it);
          it = m_autoDelete.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (PThread* t : ended)
      delete t; // waits for a thread still running (only at the very end)
  }

  std::atomic<bool> m_stop{false};
  rt::SyncPoint m_wake;
  std::mutex m_mutex;
  std::vector<PThread*> m_autoDelete;
};

PProcess::PProcess(std::string manufacturer, std::string productName, unsigned majorVersion,
                   unsigned minorVersion, CodeStatus status, unsigned buildNumber)
    : m_manufacturer(std::move(manufacturer)), m_productName(std::move(productName)),
      m_major(majorVersion), m_minor(minorVersion), m_build(buildNumber), m_status(status) {
  ThreadPoolKeeper::Instance(); // built first, so destroyed after any static process
  Globals& g = G();
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    // Arguments are taken from the system only if InitialiseArguments has not run first.
    if (!g.argumentsStored) {
      g.args = CommandLineArguments::Get().args;
      g.env = CommandLineArguments::Get().env;
      g.argumentsStored = true;
    }
    // Only the first process object becomes current; later ones still get their own housekeeper.
    if (!g.current)
      g.current = this;
  }
  m_housekeeper = std::make_unique<Housekeeper>();
}

PProcess::~PProcess() {
  Shutdown();
  Globals& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  if (g.current == this)
    g.current = nullptr;
}

// argc 0 with null argv and envp means "read from the system". Otherwise argv is copied up to argc
// or its first null entry, and a null envp falls back to environ.
void PProcess::InitialiseArguments(int argc, char** argv, char** envp) {
  Globals& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  if (argc == 0 && !argv && !envp) {
    g.args = CommandLineArguments::Get().args;
    g.env = CommandLineArguments::Get().env;
  } else {
    g.args.clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i)
      g.args.emplace_back(argv[i]);
    g.env.clear();
    for (char** e = envp ? envp : environ; e && *e; ++e)
      g.env.emplace_back(*e);
  }
  g.argumentsStored = true;
}

// `creation` serialises callers so that at most one default process is built. g.mutex is released
// before it is built, because its constructor locks g.mutex itself and registers it as current.
PProcess& PProcess::Current() {
  static std::mutex creation;
  std::lock_guard<std::mutex> once(creation);
  {
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.current)
      return *g.current;
  }
  ThreadPoolKeeper::Instance();
  static P defaultProcess;
  return defaultProcess;
}

bool PProcess::HasCurrent() {
  Globals& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.current != nullptr;
}

const std::vector<std::string>& PProcess::GetArguments() const { return G().args; }
const std::vector<std::string>& PProcess::GetEnvironment() const { return G().env; }

std::string PProcess::GetVersion() const {
  // m_status indexes this table: version 2.3 build 7 gives "2.3alpha7" for status 0 and "2.3.7"
  // for status 2.
  static const char* const kStatus[] = {"alpha", "beta", "."};
  return std::to_string(m_major) + "." + std::to_string(m_minor) + kStatus[m_status] +
         std::to_string(m_build);
}

// After Shutdown there is no housekeeper, so the thread is not recorded here and nothing here
// deletes it.
void PProcess::AppendAutoDelete(PThread* thread) {
  if (m_housekeeper)
    m_housekeeper->Append(thread);
}

// Runs only once. Startups end first, then the pool, then the wait for other threads (it has no
// time limit). Last, the housekeeper goes, deleting any auto-delete threads left.
void PProcess::Shutdown() {
  std::lock_guard<std::mutex> lock(m_shutdownMutex);
  if (m_shutdownDone)
    return;
  m_shutdownDone = true;
  rt::ShutdownStartups();
  ThreadPoolKeeper::Instance().Shutdown();
  PTRACE(1, kModule, "INFO\t" << PThread::RegisteredCount() << " active thread left");
  // Waits until only the main thread and the housekeeper remain registered.
  while (PThread::RegisteredCount() > kOwnThreads)
    std::this_thread::sleep_for(std::chrono::milliseconds(kThreadWaitMs));
  m_housekeeper.reset();
}
