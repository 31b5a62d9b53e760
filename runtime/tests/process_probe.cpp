// A program whose start-up and shutdown the process tests observe from outside.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "runtime/process.h"
#include "runtime/startup.h"
#include "runtime/sync_point.h"
#include "runtime/thread.h"
#include "runtime/thread_pool.h"
#include "runtime/trace.h"

namespace {

// Writes straight to descriptor 1 with a single write() per line, bypassing stdio buffers, so the
// parent's pipe receives each line whole; the result is deliberately discarded.
void Say(const std::string& text) {
  std::string line = text + "\n";
  (void)!write(1, line.data(), line.size());
}

// A pool job named "SayJob" with priority 2 that prints its text, then signals m_done when one was
// given.
class SayJob : public JobBase {
public:
  SayJob(std::string text, rt::SyncPoint* done) : JobBase("SayJob", 2), m_text(std::move(text)), m_done(done) {}
  void Run() override {
    Say(m_text);
    if (m_done)
      m_done->Signal();
  }

private:
  std::string m_text;
  rt::SyncPoint* m_done;
};

class PoolUsingStartup : public PProcessStartup {
public:
  // The job can only print if the pool still accepts work while startup objects shut down;
  // Wait(5000) bounds how long this shutdown stays here.
  void OnShutdown() override {
    rt::SyncPoint done;
    PThreadPool::Execute(new SayJob("job ran in startup shutdown", &done));
    done.Wait(5000);
  }
};

class SleepyThread : public PThread {
public:
  SleepyThread(AutoDeleteFlag flag, uint32_t ms, std::string text)
      : PThread(flag, NormalPriority, "Sleepy"), m_ms(ms), m_text(std::move(text)) {}

protected:
  void Main() override {
    PThread::Sleep(m_ms);
    Say(m_text);
  }

private:
  uint32_t m_ms;
  std::string m_text;
};

class ProbeProcess : public PProcess {
public:
  ProbeProcess() : PProcess("test", "probe") {}
};

} // namespace

// argv[1] picks the mode; a non-empty argv[2] opens that trace file at level 5 with options 0, so
// it gets bare lines. An unknown mode exits with 2.
int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  std::string traceFile = argc > 2 ? argv[2] : "";
  if (!traceFile.empty()) {
    PTrace::SetOptions(0);
    PTrace::SetLevel(5);
    PTrace::Open(traceFile);
  }

  if (mode == "args") {
    // No process object made here: the default one reads the command line.
    for (const std::string& a : PProcess::Current().GetArguments())
      Say("[" + a + "]");
    PProcess::Current().Shutdown();
    return 0;
  }

  ProbeProcess process;
  if (mode == "shutdown-order") {
    rt::RegisterStartup("PoolUsingStartup", std::make_shared<PoolUsingStartup>());
  } else if (mode == "thread-wait") {
    // NoAutoDelete, so the probe deletes the thread itself; Shutdown must wait for its 200 sleep,
    // which is why its line comes before "shutdown done".
    auto* extra = new SleepyThread(PThread::NoAutoDelete, 200, "extra thread ended");
    extra->Resume();
    process.Shutdown();
    Say("shutdown done");
    delete extra;
    return 0;
  } else if (mode == "autodelete") {
    (new SleepyThread(PThread::AutoDeleteThread, 10, "auto thread ran"))->Resume();
  } else {
    return 2;
  }
  process.Shutdown();
  Say("shutdown done");
  return 0;
}
