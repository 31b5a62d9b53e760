// A call recording whose program dies (SIGKILL, a child process here) in the
// middle: both files are under their own names and read back up to at
// least the last second written. A program of its own, so that the process
// it forks has no other threads (the recorders' jobs among them).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pelta/io/file_source.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/wave_file_render.h"
#include "pelta/io/yas_raw_file.h"
#include "testsupport/eventually.h"
#include "voice/voice_thread.h"
#include "voice/wave_recorder.h"
#include "voice/yas_recorder.h"

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kSamples = 160;               // 20 ms a buffer and a packet
constexpr uint32_t kRoundsPerSecond = 50;
constexpr uint32_t kRounds = 3 * kRoundsPerSecond; // recorded before the kill
constexpr uint32_t kBatch = 5;                    // fed before waiting: none dropped
constexpr uint32_t kStereoFrameBytes = 4;
constexpr uint32_t kRecordHead = 4;
constexpr size_t kWaveHeaderBytes = 46;

int16_t SentLevel(uint32_t round) { return int16_t(100 + round); }
int16_t HeardLevel(uint32_t round) { return int16_t(-100 - int(round)); }
uint8_t PacketByte(uint32_t round, int direction) { return uint8_t(2 * (round % 100) + direction + 1); }

std::vector<uint8_t> Constant(int16_t value) {
  std::vector<uint8_t> out(kSamples * 2);
  for (uint32_t i = 0; i < kSamples; ++i)
    std::memcpy(out.data() + 2 * i, &value, 2);
  return out;
}

int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// The child: records kRounds through both recorders, each round handed to
// the files before the next batch, then tells the parent and waits to be
// killed with the recorders running. Exit codes tell what failed.
[[noreturn]] void RecordUntilKilled(const std::string& folder, int ready) {
  using Cb = YPPChannel::YRTP_TR_Callback;
  auto wave = pelta::io::IWaveFileRender::New();
  auto raw = pelta::io::IYASRawFile::New();
  if (!wave->Open(folder + "/call.wav", pelta::Format(kRate, 16, 2)) || !raw->Open(folder + "/call.yas", true))
    ::_exit(2);
  auto render = std::dynamic_pointer_cast<pelta::io::IRender>(wave);
  VoiceThread::WaveRecorder waveRecorder;
  VoiceThread::YASRecorder yasRecorder;
  if (!waveRecorder.Attach(render) || !yasRecorder.Attach(raw))
    ::_exit(3);
  for (uint32_t round = 0; round < kRounds; ++round) {
    const std::vector<uint8_t> sent = Constant(SentLevel(round));
    const std::vector<uint8_t> heard = Constant(HeardLevel(round));
    waveRecorder.Put(sent.data(), uint32_t(sent.size()), VoiceThread::WaveRecorder::e_transmit);
    waveRecorder.Put(heard.data(), uint32_t(heard.size()), VoiceThread::WaveRecorder::e_receive);
    for (int direction : {Cb::e_outgoing, Cb::e_incoming}) {
      YRTPFrame frame;
      frame.SetPayloadSize(kSamples);
      std::memset(frame.GetPayload(), PacketByte(round, direction), kSamples);
      yasRecorder.OnFrame(direction, pelta::codec::e_g711u, &frame);
    }
    if ((round + 1) % kBatch != 0)
      continue;
    const uint32_t done = round + 1;
    if (!testsupport::Eventually([&] {
          return render->GetPosition() == done * kSamples * kStereoFrameBytes &&
                 raw->GetPosition() == done * 2 * (kRecordHead + kSamples);
        }))
      ::_exit(4);
  }
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1)
    ::_exit(5);
  for (;;)
    ::pause();
}

std::vector<uint8_t> ReadAll(pelta::io::ISource& source) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(4000);
  for (;;) {
    pelta::Buffer window(chunk.data(), uint32_t(chunk.size()));
    if (!source.Read(window))
      return {};
    out.insert(out.end(), chunk.begin(), chunk.end() - window.len);
    if (window.len > 0)
      return out;
  }
}

TEST(CallRecordingCrash, KilledMidCallLeavesFilesReadableToTheLastSecond) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("recording_crash_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(ThreadCount(), 1) << "the child needs a process of one thread";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    RecordUntilKilled(folder.string(), pipeFds[1]);
  }
  ::close(pipeFds[1]);
  char byte = 0;
  ssize_t got = 0;
  do
    got = ::read(pipeFds[0], &byte, 1);
  while (got < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(got, 1) << "the child ended before recording, exit status " << WEXITSTATUS(status);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // Under their own names, nothing else.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"call.wav", "call.yas"}));

  // The WAVE file: its header's sizes cover all but the last second, and our
  // reader takes every whole round on disk, sent left and heard right.
  const std::string wavPath = (folder / "call.wav").string();
  const uintmax_t wavBytes = std::filesystem::file_size(wavPath);
  const uint32_t roundBytes = kSamples * kStereoFrameBytes;
  EXPECT_GE(wavBytes, kWaveHeaderBytes + (kRounds - kRoundsPerSecond) * roundBytes);
  {
    auto file = pelta::io::IFileSource::New();
    ASSERT_TRUE(file->Open(wavPath, pelta::Format()));
    auto& source = dynamic_cast<pelta::io::ISource&>(*file);
    EXPECT_EQ(source.GetFormat(), pelta::Format(kRate, 16, 2));
    const std::vector<uint8_t> pcm = ReadAll(source);
    ASSERT_GE(pcm.size(), (kRounds - kRoundsPerSecond) * roundBytes);
    ASSERT_LE(pcm.size(), kRounds * roundBytes);
    for (size_t frame = 0; frame < pcm.size() / kStereoFrameBytes; ++frame) {
      const uint32_t round = uint32_t(frame / kSamples);
      int16_t pair[2];
      std::memcpy(pair, pcm.data() + frame * kStereoFrameBytes, sizeof pair);
      ASSERT_EQ(pair[0], SentLevel(round)) << frame;
      ASSERT_EQ(pair[1], HeardLevel(round)) << frame;
    }
  }

  // The container: the codec, two tracks, and every round's pair of records
  // whole; the file source decodes them.
  const std::string yasPath = (folder / "call.yas").string();
  auto raw = pelta::io::IYASRawFile::New();
  ASSERT_TRUE(raw->Open(yasPath, false));
  EXPECT_EQ(raw->GetType(), pelta::codec::e_g711u);
  EXPECT_EQ(raw->GetInterleave(), 2u);
  std::vector<uint8_t> record(1024);
  uint32_t records = 0;
  while (!raw->IsEof()) {
    pelta::Buffer window(record.data(), uint32_t(record.size()));
    ASSERT_TRUE(raw->Read(window)) << records;
    if (window.len == record.size())
      break; // the end, after a torn record
    ASSERT_EQ(record.size() - window.len, kSamples) << records;
    ASSERT_EQ(record[0], PacketByte(records / 2, records % 2 ? YPPChannel::YRTP_TR_Callback::e_incoming
                                                             : YPPChannel::YRTP_TR_Callback::e_outgoing))
        << records;
    ++records;
  }
  raw->Close();
  EXPECT_GE(records, 2 * (kRounds - kRoundsPerSecond));
  auto file = pelta::io::IFileSource::New();
  ASSERT_TRUE(file->Open(yasPath, pelta::Format(kRate, 16, 1)));
  EXPECT_GE(ReadAll(dynamic_cast<pelta::io::ISource&>(*file)).size(), (records / 2) * kSamples * 2);

  std::filesystem::remove_all(folder);
}

} // namespace
