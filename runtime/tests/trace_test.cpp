/*
 * Tests PTrace, where PTRACE writes a line only when its level is not above the current level and
 * a sink (a Capture or an open file) exists. With the default options, file lines start with a
 * timestamp, the level, a further field and the module; with options 0, only the text is written.
 * FileTrace uses a per-process file and, after each test, closes the sink and restores the default
 * options and level 0, so later tests do not inherit them.
 */
#include "runtime/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + "." + std::to_string(getpid()))).string();
}

// getline drops the newlines, so the lines are compared without them.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

struct FileTrace : ::testing::Test {
  std::string path = TempPath("trace_test");
  void SetUp() override { std::remove(path.c_str()); }
  void TearDown() override {
    PTrace::Close();
    PTrace::SetOptions(PTrace::DefaultOptions);
    PTrace::SetLevel(0);
    std::remove(path.c_str());
  }
};

TEST(Trace, LevelsDecideWhatIsWritten) {
  PTrace::Capture capture(3);
  // A capture at level 3 takes levels 0 to 3; the level 4 line below is dropped.
  PTRACE(0, "t", "ERR\tCls error");
  PTRACE(1, "t", "WARN\tCls warning");
  PTRACE(3, "t", "INFO\tCls info " << 42);
  PTRACE(4, "t", "INFO\tCls too detailed");
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"ERR\tCls error", "WARN\tCls warning", "INFO\tCls info 42"}));
}

TEST(Trace, NothingIsBuiltWithoutASink) {
  PTrace::SetLevel(5);
  int built = 0;
  auto build = [&] { ++built; return "x"; };
  // Level 5 allows the line, but with no sink the message expression is never evaluated.
  PTRACE(0, "t", build());
  EXPECT_EQ(built, 0);
  PTrace::SetLevel(0);
}

TEST_F(FileTrace, LineCarriesLevelModuleAndText) {
  PTrace::SetLevel(3);
  ASSERT_TRUE(PTrace::Open(path));
  PTRACE(3, "osutils", "INFO\tTPWorker text");
  PTrace::SetOptions(0);
  PTRACE(1, "osutils", "WARN\tBare");
  PTrace::Close();
  auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\t3\t[^\t]+\tosutils\tINFO\tTPWorker text)")))
      << lines[0];
  // Options changed between lines affect only the lines written after the change.
  EXPECT_EQ(lines[1], "WARN\tBare");
}

TEST_F(FileTrace, OpeningTheSameFileTwiceKeepsEveryLineOnce) {
  PTrace::SetLevel(3);
  PTrace::SetOptions(0);
  ASSERT_TRUE(PTrace::Open(path));
  PTRACE(3, "t", "first");
  // Opening the file that is already open keeps it, and returning to it later appends: each line
  // appears once.
  ASSERT_TRUE(PTrace::Open(path));
  PTRACE(3, "t", "second");
  std::string other = path + ".other";
  ASSERT_TRUE(PTrace::Open(other));
  PTRACE(3, "t", "elsewhere");
  ASSERT_TRUE(PTrace::Open(path)); // back again: appends, never truncates
  PTRACE(3, "t", "third");
  PTrace::Close();
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(ReadLines(other), (std::vector<std::string>{"elsewhere"}));
  std::remove(other.c_str());
}

TEST_F(FileTrace, UnwritableFileIsRefused) {
  EXPECT_FALSE(PTrace::Open("/nonexistent-folder/trace.log"));
  // After the failed Open, no sink remains, even for level 0.
  EXPECT_FALSE(PTrace::CanTrace(0));
}

TEST_F(FileTrace, LinesFromManyThreadsNeverInterleave) {
  PTrace::SetLevel(3);
  ASSERT_TRUE(PTrace::Open(path));
  constexpr int kThreads = 8, kLines = 400;
  const std::string payload(300, 'x'); // long lines make torn writes likely if unguarded
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        PTRACE(3, "t", "INFO\tT" << t << " line " << i << " " << payload);
    });
  for (auto& th : threads)
    th.join();
  PTrace::Close();

  auto lines = ReadLines(path);
  // 8 threads times 400 lines gives 3200 whole lines; a torn write would break a match or the
  // count.
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  std::regex form(R"(.*\tt\tINFO\tT(\d) line (\d+) x{300})");
  std::map<int, int> nextLine;
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line.substr(0, 120);
    int t = std::stoi(m[1]), i = std::stoi(m[2]);
    // Each thread's counter must go 0, 1, 2 and so on, so no line is lost or reordered within its
    // thread.
    EXPECT_EQ(nextLine[t]++, i); // each thread's lines in its own order
  }
}

} // namespace
