// Per-thread CPU time and wake-ups of this process (or of a child), summed
// by thread name, for benchmarks that share one call's cost out among its
// threads. Reads /proc/<pid>/task: run time in nanoseconds from schedstat,
// wake-ups as the voluntary context switches (each is a block that a
// wake-up ends).
#pragma once

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace benchthreads {

struct Usage {
  double cpuSeconds = 0;
  uint64_t wakeups = 0;
};

// Threads by id: name and what each has used so far.
struct Snapshot {
  std::map<int, std::string> names;
  std::map<int, Usage> usage;
};

// Of this process, or of process `pid` (a child the benchmark runs beside it).
inline Snapshot Take(int pid = 0) {
  Snapshot snap;
  const std::string tasks = "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir)
    return snap;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const std::string task = tasks + "/" + entry->d_name;
    const int tid = std::stoi(entry->d_name);
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    Usage usage;
    uint64_t runNs = 0;
    if (std::ifstream(task + "/schedstat") >> runNs)
      usage.cpuSeconds = double(runNs) * 1e-9;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        std::istringstream(line.substr(line.find(':') + 1)) >> usage.wakeups;
    }
    snap.names[tid] = name;
    snap.usage[tid] = usage;
  }
  closedir(dir);
  return snap;
}

// What each thread name used between two snapshots, under its name at the
// second (threads that ended in between are lost; threads that started count
// from zero). A pool worker renamed by the job it took or ended in between is
// still the same thread: only its use in between counts, never what it used
// before under other jobs.
inline std::map<std::string, Usage> ByName(const Snapshot& before, const Snapshot& after) {
  std::map<std::string, Usage> groups;
  for (const auto& [tid, now] : after.usage) {
    Usage was;
    const auto found = before.usage.find(tid);
    // Counters that went back: the id went to a new thread.
    if (found != before.usage.end() && found->second.cpuSeconds <= now.cpuSeconds &&
        found->second.wakeups <= now.wakeups)
      was = found->second;
    Usage& group = groups[after.names.at(tid)];
    group.cpuSeconds += now.cpuSeconds - was.cpuSeconds;
    group.wakeups += now.wakeups - was.wakeups;
  }
  return groups;
}

// CPU time used so far by the threads named `name`.
inline double CpuSecondsOf(const std::string& name) {
  const Snapshot now = Take();
  double seconds = 0;
  for (const auto& [tid, used] : now.usage)
    if (now.names.at(tid) == name)
      seconds += used.cpuSeconds;
  return seconds;
}

} // namespace benchthreads
