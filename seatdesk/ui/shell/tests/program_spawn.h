// Running another program from a window test: started with its arguments,
// additions to the environment and its output in files; its exit awaited
// with the usual generous limit; its files read.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/eventually.h"

extern char** environ;

namespace progtest {

// Starts `program` with `args` and the environment plus `extra` ("NAME=value"
// entries, which replace inherited ones of the same name); stdout goes to
// `outFile` unless it is empty, stderr to `errFile`. -1 when it could not
// start.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra, const std::string& outFile, const std::string& errFile) {
  std::vector<std::string> envText(extra);
  const auto replaced = [&extra](const char* entry) {
    return std::any_of(extra.begin(), extra.end(), [entry](const std::string& e) {
      const size_t name = e.find('=') + 1;
      return name > 0 && std::strncmp(entry, e.c_str(), name) == 0;
    });
  };
  for (char** e = environ; *e; ++e)
    if (!replaced(*e))
      envText.emplace_back(*e);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status (128 + the signal when a signal ended it), or -1 when it
// did not end within the limit.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit = testsupport::kWaitLimit) {
  int status = 0;
  const bool ended = testsupport::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace progtest
