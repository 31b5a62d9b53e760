// Recording end to end: "1s", "10s" and "500" maximum times, "dtmfterm",
// digits that do not end it, the file holding exactly the audio fed,
// "$.size", codec sessions, a write that fails, and the files gone after
// Close.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_fixture.h"

namespace {

using namespace vxmltest;

constexpr int16_t kCaptured = 1234;
constexpr size_t kWaveHeaderBytes = 46; // with the format's extra-size field
// The recording starts on the step after the prompt (packet 7, clock 140).
constexpr size_t kFirstRecordPacket = 7;

std::string LogOf(const Host& host, const std::string& label) {
  for (const auto& call : host.handler->Calls("OnLog"))
    if (call.args[0] == label)
      return call.args[1];
  return "<none>";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Record : public ::testing::Test {
protected:
  void SetUp() override {
    folder = vxmlhost::MakeTempFolder("vxml_rec_");
    host.interpreter->SetRecordPath(folder);
    ASSERT_TRUE(host.Open());
  }
  void TearDown() override { vxmlhost::RemoveTree(folder); }
  std::string folder;
  Host host;
};

TEST_F(Record, MaximumTimeAndTheFileHoldsWhatWasFed) {
  host.driver.RecordAt(0, 1000, kCaptured);
  ASSERT_TRUE(host.Start("record.vxml#max"));
  host.driver.RunUntilIdle(500);
  // Packets 7 to 56 are fed (the step of packet 57 ends it): 1000 ms.
  const std::string path = LogOf(host, "path");
  const std::string size = std::to_string(kWaveHeaderBytes + 50 * Host::kPacketBytes);
  EXPECT_EQ(LogOf(host, "rec"), "1000,1000,undefined," + size);
  EXPECT_EQ(std::filesystem::path(path).parent_path().string() + "/", folder);
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("rec", 0), 0u);
  const std::vector<uint8_t> bytes = ReadFile(path);
  ASSERT_EQ(std::to_string(bytes.size()), size);
  for (size_t i = kWaveHeaderBytes; i + 1 < bytes.size(); i += 2)
    ASSERT_EQ(int16_t(bytes[i] | (bytes[i + 1] << 8)), kCaptured) << i;
  host.interpreter->Close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Record, DigitEndsItWithDtmfterm) {
  host.driver.RecordAt(0, 1000, kCaptured);
  // The digit cuts the barge-in prompt: the recording starts and ends in
  // that same step.
  host.driver.DigitsAt(2, "7");
  ASSERT_TRUE(host.Start("record.vxml#term"));
  host.driver.RunUntilIdle(500);
  EXPECT_EQ(LogOf(host, "rec"), "0,10000,7," + std::to_string(kWaveHeaderBytes));
}

TEST_F(Record, DigitEndsItLaterWithDtmfterm) {
  host.driver.RecordAt(0, 1000, kCaptured);
  host.driver.DigitsAt(30, "#");
  ASSERT_TRUE(host.Start("record.vxml#term"));
  host.driver.RunUntilIdle(500);
  // Packets 7 to 29 are fed; the digit comes before packet 30's audio.
  const size_t packets = 30 - kFirstRecordPacket;
  EXPECT_EQ(LogOf(host, "rec"), std::to_string(packets * Host::kPacketMs) + ",10000,#," +
                                    std::to_string(kWaveHeaderBytes + packets * Host::kPacketBytes));
}

TEST_F(Record, DigitsDoNotEndItWithoutDtmfterm) {
  host.driver.DigitsAt(10, "1");
  ASSERT_TRUE(host.Start("record.vxml#noterm"));
  host.driver.RunUntilIdle(500);
  // "500" is raised to 1000 ms.
  EXPECT_EQ(LogOf(host, "rec"), "1000,1000,undefined");
}

TEST_F(Record, CodecSession) {
  ASSERT_TRUE(host.interpreter->Open(pelta::codec::e_g711u, 8000, host.runtime, "", 0, 100000, 8));
  vxmlhost::Driver codec(host.interpreter, 240, 30);
  codec.RecordAt(0, 1000, 0x5555);
  ASSERT_TRUE(host.Start("record.vxml#noterm"));
  codec.RunUntilIdle(500);
  const std::string path = LogOf(host, "path");
  EXPECT_EQ(LogOf(host, "rec"), "1000,1000,undefined");
  EXPECT_EQ(path.substr(path.size() - 6), ".g711u");
  // The container's 12-byte header, then a record (a 4-byte head and the
  // packet) for each packet fed from the step after the empty prompt
  // selection (packet 2, clock 60) to the last before the end (clock 1060).
  constexpr size_t kFileHeader = 12, kRecordHead = 4, kPacket = 240, kPackets = 34;
  const std::vector<uint8_t> bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), kFileHeader + kPackets * (kRecordHead + kPacket));
  for (size_t r = 0; r < kPackets; ++r)
    for (size_t i = 0; i < kPacket; ++i)
      ASSERT_EQ(bytes[kFileHeader + r * (kRecordHead + kPacket) + kRecordHead + i], 0x55) << r << " " << i;
}

// In a child process whose file-size limit makes the recording's writes
// fail: without "dtmfterm" the next digit then ends the item.
TEST(RecordLimits, FailingWriteEndsAtTheNextDigit) {
  constexpr rlim_t kFileLimit = 1000;
  constexpr size_t kDigitPacket = 40;
  const std::string folder = vxmlhost::MakeTempFolder("vxml_rec_");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {kFileLimit, kFileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Host inner;
    inner.interpreter->SetRecordPath(folder);
    if (!inner.Open() || !inner.Start("record.vxml#noterm"))
      ::_exit(2);
    inner.driver.RecordAt(0, 1000, kCaptured);
    inner.driver.DigitsAt(kDigitPacket, "3");
    inner.driver.RunUntilIdle(500);
    // Recording from clock 40 to the digit at 800, before the maximum time;
    // the digit is its termination character.
    ::_exit(LogOf(inner, "rec") == "760,1000,string" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  vxmlhost::RemoveTree(folder);
}

} // namespace
