// Start-up and shutdown of real processes: the probe program runs each case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Spawns the probe with args, collects its stdout into out and reaps it; if the pipe or the spawn
// fails, status stays -1. The arguments are copied because posix_spawn takes non-const char
// pointers.
Result RunProbe(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = PROCESS_PROBE;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The child keeps only the write end, as its stdout.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end first; otherwise read would never see end of file.
  close(fds[1]);
  Result r;
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    r.out.append(buf, size_t(n));
  close(fds[0]);
  // Reaping only after all output is read means a child that fills the pipe is never left blocked.
  waitpid(pid, &r.status, 0);
  return r;
}

// The process id in the name keeps runs in parallel from sharing a file.
std::string TraceFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()))).string();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Process, DefaultProcessTakesTheProgramsCommandLine) {
  // The empty argument and the one with spaces must arrive as separate entries; the program path
  // comes first.
  Result r = RunProbe({"args", "", "a b  c", "--flag", "\"quoted\""});
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.out;
  EXPECT_EQ(r.out, std::string("[") + PROCESS_PROBE + "]\n[args]\n[]\n[a b  c]\n[--flag]\n[\"quoted\"]\n");
}

TEST(Process, StartupWorkersShutDownBeforeThePool) {
  std::string trace = TraceFile("probe_order");
  Result r = RunProbe({"shutdown-order", trace});
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.out;
  EXPECT_EQ(r.out, "job ran in startup shutdown\nshutdown done\n");
  // "already shutdown" is the pool's warning for a job refused after shutdown.
  EXPECT_EQ(Slurp(trace).find("already shutdown"), std::string::npos);
  std::remove(trace.c_str());
}

TEST(Process, ShutdownReportsAndWaitsForThreadsStillRunning) {
  std::string trace = TraceFile("probe_wait");
  Result r = RunProbe({"thread-wait", trace});
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.out;
  EXPECT_EQ(r.out, "extra thread ended\nshutdown done\n");
  // The main thread, the housekeeper and the extra thread.
  EXPECT_NE(Slurp(trace).find("INFO\t3 active thread left\n"), std::string::npos) << Slurp(trace);
  std::remove(trace.c_str());
}

TEST(Process, AutoDeleteThreadIsTracedAndReaped) {
  std::string trace = TraceFile("probe_auto");
  Result r = RunProbe({"autodelete", trace});
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.out;
  EXPECT_EQ(r.out, "auto thread ran\nshutdown done\n");
  EXPECT_NE(Slurp(trace).find("INFO\tAppend PThread to auto delete list\n"), std::string::npos);
  std::remove(trace.c_str());
}

} // namespace
