// Wave devices and the device list on the virtual backend: lookup by name,
// open failures, blocking reads and writes on the device clock, Abort, the
// level meter, trace lines and allocation-free streaming.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "pelta/io/device.h"
#include "pelta/io/device_enum.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/string.h"
#include "runtime/settings.h"
#include "runtime/trace.h"
#include "tools/internal_device_enum.h"
#include "tools/signal_level.h"
#include "wave/virtual_backend.h"

// Counts heap allocations made by the thread that armed the counter. The
// replacement pair is malloc/free underneath, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Being thread_local, the flag lets only the test thread count: allocations on any other thread
// leave the counter alone even while this thread has it armed.
thread_local bool t_counting = false;
// Zeroed just before the measured loop and read once after it; only threads whose flag is set add
// to it.
std::atomic<int> g_allocations{0};
} // namespace

// Replaces the global allocator for the whole test binary, so every plain new in the program
// passes through here and is counted only while the calling thread has set its flag.
void* operator new(std::size_t n) {
  if (t_counting)
    ++g_allocations;
  // A zero-byte request is turned into one byte because malloc(0) may return null, which would be
  // taken for failure and thrown as bad_alloc.
  if (void* p = std::malloc(n ? n : 1))
    return p;
  throw std::bad_alloc();
}
// Both deletes go to free so that they pair with the malloc inside the replaced new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace pelta;
using namespace pelta::io;
namespace fs = std::filesystem;

namespace {

// 8000 Hz, 16 bits, mono: 16000 bytes a second, so a 320-byte buffer holds 160 samples, or 20 ms.
// This is why the tests step the clock by 20 for each buffer.
const Format k8k16(8000, 16, 1);

// Polls a condition that another thread makes true; real time, generous.
template <typename Pred>
bool WaitFor(Pred pred) {
  // The deadline is ten seconds of real time, so a condition that never comes true ends the test
  // with false rather than hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    // Polling at 200 µs lets the other thread run between checks.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Builds total samples of little-endian 16-bit PCM: the given samples come first and the rest are
// zero. The list must not be longer than total. Example: {0, 0, -32768} with total 160 gives 320
// bytes, where bytes 4 and 5 are 0x00 and 0x80.
std::vector<uint8_t> Block16(std::initializer_list<int16_t> samples, size_t total) {
  std::vector<uint8_t> out(total * 2, 0);
  size_t i = 0;
  for (int16_t s : samples) {
    // The cast to uint16_t keeps the two's-complement bits, so -32768 becomes 0x8000: the low byte
    // is 0x00 and the high byte 0x80.
    out[2 * i] = uint8_t(uint16_t(s) & 0xFF);
    out[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
    ++i;
  }
  return out;
}

// Each test gets a per-process config directory as XDG_CONFIG_HOME, so the preferences written by
// SetPreferred land there and are removed in TearDown. The virtual backend holds two capture
// devices and two playback devices, and "USB Headset" is at index 1 on both sides.
class WaveDevice : public ::testing::Test {
protected:
  void SetUp() override {
    configDir = fs::temp_directory_path() / ("pelta_wave_" + std::to_string(getpid()));
    fs::create_directories(configDir);
    setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
    // With the manual clock, device time moves only when Advance is called, so every buffer
    // completion in these tests happens at a step the test chooses.
    vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Manual);
    vb->AddDevice(wave::Direction::Capture, "Mic A");
    vb->AddDevice(wave::Direction::Capture, "USB Headset");
    vb->AddDevice(wave::Direction::Playback, "Speaker");
    vb->AddDevice(wave::Direction::Playback, "USB Headset");
    wave::SetBackend(vb);
  }
  void TearDown() override {
    // Unset before the directory is removed so that no later test sees this fixture's backend.
    wave::SetBackend(nullptr);
    fs::remove_all(configDir);
  }

  // Writes a preferred device name under the sound-mapper settings key. The tests use "Record" for
  // the capture side and "Playback" for the playback side.
  static void SetPreferred(const char* which, const char* name) {
    rt::Settings(tools::InternalDeviceEnum::kSoundMapperKey).Set(which, name);
  }

  // Uses EXPECT rather than ASSERT because the helper returns a value; a failed open is recorded
  // and the closed device is still returned.
  std::shared_ptr<IDevice> OpenCapture(const BufferParam& p = BufferParam(320, 4)) {
    auto dev = IDevice::New(true);
    EXPECT_TRUE(dev->Open("Mic A", k8k16, p));
    return dev;
  }
  std::shared_ptr<IDevice> OpenPlayback(const Format& f = k8k16,
                                        const BufferParam& p = BufferParam(320, 4)) {
    auto dev = IDevice::New(false);
    EXPECT_TRUE(dev->Open("Speaker", f, p));
    return dev;
  }

  fs::path configDir;
  std::shared_ptr<wave::VirtualBackend> vb;
};

} // namespace

TEST_F(WaveDevice, StreamSidesByCast) {
  auto cap = IDevice::New(true);
  auto play = IDevice::New(false);
  EXPECT_NE(std::dynamic_pointer_cast<ISource>(cap), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<IRender>(cap), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IRender>(play), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<ISource>(play), nullptr);
  EXPECT_FALSE(cap->IsOpen());
  // An unopened source reports the null format.
  EXPECT_EQ(std::dynamic_pointer_cast<ISource>(cap)->GetFormat(), Format::afnull);
}

// Each row sets or clears the capture preference and then looks a name up. A result of -1 means
// not found, and "#n" selects by index. For example, "#2" gives -1 because there are only two
// capture devices.
TEST_F(WaveDevice, FindCases) {
  struct Row { const char* preferred; const char* name; int index; };
  const Row rows[] = {
      {nullptr, "", 0},                  // no preference: the first device
      {nullptr, "  usb HEADSET\t", 1},   // case and blanks do not matter
      {nullptr, "Mic A", 0},
      {nullptr, "#1", 1},
      {nullptr, "#0", 0},
      {nullptr, "#2", -1},               // beyond the table
      {nullptr, "#9", -1},
      {nullptr, "#", -1},                // "#" with no number
      {nullptr, "#x", -1},               // non-digits find nothing
      {nullptr, "#1x", -1},
      {nullptr, "#99999999999999", -1},
      {nullptr, "Nope", -1},
      {"USB Headset", "", 1},            // the preferred device
      {" usb headset ", "", 1},
      {"#1", "", 1},
      {"Gone Device", "", 0},            // unknown preference: none, so index 0
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.preferred ? r.preferred : "(none)") << " / '" << r.name
                                    << "'");
    // The preference is removed for rows without one so that the previous row's preference does
    // not carry over.
    if (r.preferred)
      SetPreferred("Record", r.preferred);
    else
      rt::Settings(tools::InternalDeviceEnum::kSoundMapperKey).Remove("Record");
    auto e = IDeviceEnum::New(true);
    EXPECT_EQ(e->Find(r.name), r.index);
  }
}

TEST_F(WaveDevice, ListAndDefault) {
  // The preference is stored in lower case, but GetDefault returns the spelling from the device
  // table.
  SetPreferred("Playback", "usb headset");
  auto e = IDeviceEnum::New(false);
  auto list = e->List();
  ASSERT_EQ(list->Count(), 2u);
  EXPECT_STREQ(std::dynamic_pointer_cast<IString>(list->At(0))->c_str(), "Speaker");
  EXPECT_STREQ(std::dynamic_pointer_cast<IString>(list->At(1))->c_str(), "USB Headset");
  EXPECT_STREQ(e->GetDefault(), "USB Headset");
  // The capture side has no preference: its first device.
  EXPECT_STREQ(IDeviceEnum::New(true)->GetDefault(), "Mic A");
  // Swapping in an empty backend leaves no devices, so the default is an empty string and the list
  // has no entries.
  wave::SetBackend(wave::VirtualBackend::New()); // no devices at all
  EXPECT_STREQ(IDeviceEnum::New(true)->GetDefault(), "");
  EXPECT_EQ(IDeviceEnum::New(true)->List()->Count(), 0u);
}

TEST_F(WaveDevice, OpenByPreferenceAndIndex) {
  SetPreferred("Record", "USB Headset");
  auto dev = IDevice::New(true);
  // An empty name opens the preferred "Record" device.
  ASSERT_TRUE(dev->Open("", k8k16, BufferParam(320, 2)));
  EXPECT_TRUE(vb->IsOpen("USB Headset"));
  ASSERT_TRUE(dev->Open("#0", k8k16, BufferParam(320, 2))); // reopening closes first
  // Opening "#0" on the same object released "USB Headset" before "Mic A" was opened.
  EXPECT_FALSE(vb->IsOpen("USB Headset"));
  EXPECT_TRUE(vb->IsOpen("Mic A"));
  EXPECT_EQ(dev->GetBufferParam().bytesPerBuffer, 320u);
  EXPECT_EQ(dev->GetBufferParam().bufferCount, 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<ISource>(dev)->GetFormat(), k8k16);
  dev.reset(); // destruction closes
  EXPECT_FALSE(vb->IsOpen("Mic A"));
}

// Each row fails Open in one of two ways: through a bad name, format or buffer parameter, or
// through a backend failure injected at one step of opening. The expected trace text carries the
// numeric code the backend reported.
TEST_F(WaveDevice, OpenFailuresLeaveTheDeviceClosed) {
  using Op = wave::VirtualBackend::Op;
  struct Row { bool capture; const char* name; Format format; BufferParam param;
               Op op; int code; const char* trace; };
  const Row rows[] = {
      {true, "#9", k8k16, {320, 4}, Op::Position, 0, "ERR \tclass pelta::io::impl::WaveIOSource\tdev name '#9' not exist"},
      {false, "Nowhere", k8k16, {320, 4}, Op::Position, 0, "dev name 'Nowhere' not exist"},
      {true, "Mic A", k8k16, {320, 4}, Op::Open, wave::kAllocated, "ERR \tclass pelta::io::impl::WaveIOSource\twaveInOpen err = 4"},
      {false, "Speaker", k8k16, {320, 4}, Op::Open, wave::kNoMemory, "waveOutOpen err=7"},
      {true, "Mic A", k8k16, {320, 4}, Op::Prepare, wave::kNoMemory, "waveInPrepareHeader err = 7"},
      {true, "Mic A", k8k16, {320, 4}, Op::AddBuffer, wave::kError, "waveInAddBuffer err=1"},
      {false, "Speaker", k8k16, {320, 4}, Op::Prepare, wave::kError, "waveOutPrepareHeader err=1"},
      {true, "Mic A", Format(8000, 12, 1), {320, 4}, Op::Position, 0, "waveInOpen err = 32"},
      {true, "Mic A", Format(0, 16, 1), {320, 4}, Op::Position, 0, "waveInOpen err = 32"},
      {false, "Speaker", Format(8000, 16, 0), {320, 4}, Op::Position, 0, "waveOutOpen err=32"},
      {true, "Mic A", k8k16, {320, 0}, Op::Position, 0, "invalid buffer param"},
      {false, "Speaker", k8k16, {0, 4}, Op::Position, 0, "invalid buffer param"},
      {false, "Speaker", Format(8000, 16, 2), {3, 4}, Op::Position, 0, "invalid buffer param"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.trace);
    PTrace::Capture trace(4);
    // Rows with code 0 inject nothing, so their failure comes from the name, format or parameters
    // alone.
    if (r.code)
      vb->InjectFailure(r.name, r.op, r.code);
    auto dev = IDevice::New(r.capture);
    EXPECT_FALSE(dev->Open(r.name, r.format, r.param));
    EXPECT_TRUE(trace.Contains(r.trace));
    EXPECT_FALSE(dev->IsOpen());
    // A failed open leaves the buffer parameters at zero, not at the rejected values.
    EXPECT_EQ(dev->GetBufferParam().bytesPerBuffer, 0u);
    EXPECT_EQ(dev->GetBufferParam().bufferCount, 0u);
    // Neither backend device stays open after a failure part-way through opening.
    EXPECT_FALSE(vb->IsOpen("Mic A"));
    EXPECT_FALSE(vb->IsOpen("Speaker"));
    // A later open of the same object still works.
    EXPECT_TRUE(dev->Open(r.capture ? "Mic A" : "Speaker", k8k16, BufferParam(320, 2)));
  }
}

// Every stream call on a device that was never opened fails: Read and Write return false and trace
// the reason, position and length read 0, and SetPosition returns false.
TEST_F(WaveDevice, ClosedDeviceCallsFail) {
  PTrace::Capture trace(0);
  auto cap = IDevice::New(true);
  auto play = IDevice::New(false);
  uint8_t bytes[4];
  Buffer w(bytes, 4);
  EXPECT_FALSE(std::dynamic_pointer_cast<ISource>(cap)->Read(w));
  EXPECT_FALSE(std::dynamic_pointer_cast<IRender>(play)->Write(w));
  EXPECT_EQ(std::dynamic_pointer_cast<ISource>(cap)->GetPosition(), 0u);
  EXPECT_TRUE(trace.Contains("ERR \tclass pelta::io::impl::WaveIOSource\tfailed to read , dev not opened"));
  EXPECT_TRUE(trace.Contains("ERR \tclass pelta::io::impl::WaveIORender\tfailed to write, dev not open"));
  EXPECT_TRUE(trace.Contains("failed to get position, dev not opened"));
  EXPECT_FALSE(std::dynamic_pointer_cast<ISource>(cap)->SetPosition(0));
  EXPECT_EQ(std::dynamic_pointer_cast<ISource>(cap)->GetLength(), 0u);
}

TEST_F(WaveDevice, NotificationTraces) {
  PTrace::Capture trace(4);
  auto cap = OpenCapture();
  auto play = OpenPlayback();
  cap->Close();
  play->Close();
  // Each event name must appear as a whole trace line, since std::find compares the lines for
  // equality.
  for (const char* name : {"WIM_OPEN", "WIM_CLOSE", "WOM_OPEN", "WOM_CLOSE"}) {
    auto lines = trace.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << name;
  }
}

TEST_F(WaveDevice, CaptureDeliversGeneratorSamples) {
  // A 1 kHz tone at 8 kHz repeats every 8 samples. At a quarter of full scale its peak is near
  // 8192, which is the check at the end.
  vb->SetGenerator("Mic A", wave::ToneGenerator(1000, 0.25));
  auto cap = OpenCapture();
  auto src = std::dynamic_pointer_cast<ISource>(cap);
  // These 40 ms pass before capture has started, so none of that data is delivered: the position
  // is still 0 after the priming read.
  vb->Advance(40);
  Buffer prime(nullptr, 0);
  ASSERT_TRUE(src->Read(prime)); // capture starts at the first Read
  EXPECT_EQ(src->GetPosition(), 0u);
  // 60 ms fills three 320-byte buffers, 960 bytes, which the next two reads of 500 and 460 use up
  // exactly.
  vb->Advance(60);
  std::vector<uint8_t> got(1280);
  Buffer w(got.data(), 500); // spans buffers: 320, then 180 of the next
  ASSERT_TRUE(src->Read(w));
  EXPECT_EQ(w.len, 0u);
  // 460 is the 140 bytes left in the second buffer plus all 320 of the third.
  Buffer w2(got.data() + 500, 460);
  ASSERT_TRUE(src->Read(w2));
  EXPECT_EQ(w2.len, 0u);
  vb->Advance(20);
  Buffer w3(got.data() + 960, 320);
  ASSERT_TRUE(src->Read(w3));
  EXPECT_EQ(w3.len, 0u);
  // A continuous 1 kHz tone: the pattern of 8 samples repeats throughout.
  auto s = [&](size_t i) { return int16_t(got[2 * i] | got[2 * i + 1] << 8); };
  for (size_t i = 8; i < got.size() / 2; ++i)
    ASSERT_EQ(s(i), s(i - 8)) << i;
  int16_t peak = 0;
  for (size_t i = 0; i < 8; ++i)
    peak = std::max(peak, s(i));
  EXPECT_NEAR(peak, 8192, 2);
  // The position counts the bytes delivered: 500 + 460 + 320 = 1280.
  EXPECT_EQ(src->GetPosition(), 1280u);
}

// A read with null data discards the bytes but still waits for the device clock like a normal
// read, and it still counts them in the position.
TEST_F(WaveDevice, NullReadDropsAndStillBlocks) {
  auto cap = OpenCapture();
  auto src = std::dynamic_pointer_cast<ISource>(cap);
  Buffer prime(nullptr, 0);
  src->Read(prime); // starts capture
  std::atomic<bool> done{false};
  Buffer w(nullptr, 640);
  std::thread reader([&] {
    EXPECT_TRUE(src->Read(w));
    done = true;
  });
  vb->Advance(20);
  // All four buffers queued again means the first 320 bytes were consumed and their buffer handed
  // back, while the reader still waits for its second 320.
  ASSERT_TRUE(WaitFor([&] { return vb->Queued("Mic A") == 4; })); // first 320 taken
  EXPECT_FALSE(done.load());
  vb->Advance(20);
  reader.join();
  EXPECT_EQ(w.len, 0u);
  // The data pointer stays null, and the 640 dropped bytes still advance the position.
  EXPECT_EQ(w.data, nullptr);
  EXPECT_EQ(src->GetPosition(), 640u);
}

TEST_F(WaveDevice, AbortReleasesABlockedRead) {
  auto cap = OpenCapture();
  auto src = std::dynamic_pointer_cast<ISource>(cap);
  Buffer prime(nullptr, 0);
  src->Read(prime); // starts capture
  std::vector<uint8_t> buf(640);
  Buffer w(buf.data(), 640);
  std::atomic<bool> done{false};
  bool result = false;
  std::thread reader([&] {
    result = src->Read(w);
    done = true;
  });
  // Only 320 of the 640 bytes asked for become available.
  vb->Advance(20); // half of what the reader wants
  ASSERT_TRUE(WaitFor([&] { return vb->Queued("Mic A") == 4; })); // it re-queued the buffer
  EXPECT_FALSE(done.load());
  cap->Abort();
  reader.join();
  // An aborted Read still returns true; len keeps the 320 bytes it never filled.
  EXPECT_TRUE(result);
  EXPECT_EQ(w.len, 320u);

  // The following Read blocks normally.
  done = false;
  Buffer w2(buf.data(), 320);
  std::thread again([&] {
    result = src->Read(w2);
    done = true;
  });
  // 19 ms is not enough for a 20 ms buffer, so this read must still be waiting; the abort did not
  // carry over to it.
  vb->Advance(19);
  EXPECT_FALSE(done.load());
  vb->Advance(1);
  again.join();
  EXPECT_EQ(w2.len, 0u);
}

// An Abort made while no call is blocked is kept. It ends the next Read at once without copying,
// even though a full buffer is ready, and then it is used up.
TEST_F(WaveDevice, PendingAbortEndsTheNextCallOnce) {
  auto cap = OpenCapture();
  auto src = std::dynamic_pointer_cast<ISource>(cap);
  vb->Advance(0);
  Buffer prime(nullptr, 0);
  src->Read(prime); // starts capture
  vb->Advance(20);
  cap->Abort();
  std::vector<uint8_t> buf(320);
  Buffer w(buf.data(), 320);
  EXPECT_TRUE(src->Read(w)); // returns at once, the abort consumed
  EXPECT_EQ(w.len, 320u);
  EXPECT_TRUE(src->Read(w)); // data was waiting: a normal read
  EXPECT_EQ(w.len, 0u);
}

TEST_F(WaveDevice, AbortReleasesABlockedWrite) {
  auto play = OpenPlayback(k8k16, BufferParam(320, 2));
  auto out = std::dynamic_pointer_cast<IRender>(play);
  Buffer w(nullptr, 320 * 4);
  bool result = false;
  std::thread writer([&] { result = out->Write(w); });
  // Two 320-byte buffers are in the device, so 640 of the 1280 bytes have been taken, and the
  // writer is blocked waiting for one of them to come back.
  ASSERT_TRUE(WaitFor([&] { return vb->Queued("Speaker") == 2; }));
  play->Abort();
  writer.join();
  EXPECT_TRUE(result);
  // The 640 bytes that were never queued are left in len.
  EXPECT_EQ(w.len, 640u);
}

// Ten buffers go through four slots. Four are queued at once, and each 20 ms step plays one buffer
// and lets the writer queue the next, so after five steps nine have been queued. The sixth step
// queues the tenth and Write returns. The last 80 ms plays the four still queued, so all 3200
// bytes are recorded in order.
TEST_F(WaveDevice, WritePacesToTheDeviceClock) {
  auto play = OpenPlayback(k8k16, BufferParam(320, 4));
  auto out = std::dynamic_pointer_cast<IRender>(play);
  std::vector<uint8_t> tenBuffers(3200);
  for (size_t i = 0; i < tenBuffers.size(); ++i)
    tenBuffers[i] = uint8_t(i / 320 + 1); // buffer k holds the byte k
  Buffer w(tenBuffers.data(), 3200);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    EXPECT_TRUE(out->Write(w));
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return vb->Queued("Speaker") == 4; }));
  for (int k = 1; k <= 5; ++k) {
    vb->Advance(20); // one buffer played frees one for the writer
    ASSERT_TRUE(WaitFor([&] { return vb->Queued("Speaker") == 4; })) << k;
    EXPECT_FALSE(done.load()) << k;
  }
  vb->Advance(20);
  writer.join();
  EXPECT_EQ(w.len, 0u);
  vb->Advance(80);
  auto rec = vb->Recorded("Speaker");
  ASSERT_EQ(rec.size(), 3200u);
  EXPECT_EQ(rec, tenBuffers);
  EXPECT_EQ(out->GetPosition(), 3200u);
}

// A null write plays silence, which is 0x00 bytes for 16-bit samples and 0x80 for 8-bit ones. 160
// bytes last 10 ms at 16 bits and 20 ms at 8 bits, so 40 ms plays both out.
TEST_F(WaveDevice, NullWriteIsSilence) {
  for (uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(bits);
    // Cleared each round so that the 8-bit round's bytes are not appended to the 16-bit round's.
    vb->ClearRecorded("Speaker");
    auto play = OpenPlayback(Format(8000, bits, 1), BufferParam(160, 2));
    Buffer w(nullptr, 160);
    ASSERT_TRUE(std::dynamic_pointer_cast<IRender>(play)->Write(w));
    vb->Advance(40);
    auto rec = vb->Recorded("Speaker");
    ASSERT_EQ(rec.size(), 160u);
    for (uint8_t b : rec)
      ASSERT_EQ(b, bits == 8 ? 0x80 : 0x00);
  }
}

// GetSignalLevel returns the last measured level and asks for the next write to be measured. A
// louder peak replaces the level at once, and a quieter block halves it, rounding down: 99 becomes
// 49.
TEST_F(WaveDevice, MeterRisesAtOnceAndFallsByHalves) {
  auto play = OpenPlayback(k8k16, BufferParam(320, 8));
  auto out = std::dynamic_pointer_cast<IRender>(play);
  auto write = [&](std::vector<uint8_t> block) {
    Buffer w(block.data(), uint32_t(block.size()));
    ASSERT_TRUE(out->Write(w));
  };
  // No measurement has been made yet, so the level is 0, but the call arms the meter for the next
  // write.
  EXPECT_EQ(play->GetSignalLevel(), 0u); // asks for a measurement
  write(Block16({0, 0, -32768}, 160));   // peak at sample 2
  // -32768 reads as 100.
  EXPECT_EQ(play->GetSignalLevel(), 100u);
  write(Block16({}, 160));
  EXPECT_EQ(play->GetSignalLevel(), 50u);
  write(Block16({}, 160));
  EXPECT_EQ(play->GetSignalLevel(), 25u);
  write(Block16({32767}, 160));
  // 32767 reads as 99.
  EXPECT_EQ(play->GetSignalLevel(), 99u);
  // Only the first write after a request is measured.
  write(Block16({}, 160));
  write(Block16({}, 160));
  EXPECT_EQ(play->GetSignalLevel(), 49u);
  // Odd samples are not looked at.
  play->Close();
  play = OpenPlayback(k8k16, BufferParam(320, 8));
  out = std::dynamic_pointer_cast<IRender>(play);
  play->GetSignalLevel();
  write(Block16({0, -32768, 0, 32767}, 160));
  // The full-scale samples sit at odd positions 1 and 3, which the meter skips, so the block
  // counts as silence.
  EXPECT_EQ(play->GetSignalLevel(), 0u);
  vb->Advance(200);
}

TEST_F(WaveDevice, CaptureMeterMeasuresWhatWasRead) {
  // The generator gives -1.0 for every sample, which the trailing comment shows arriving as
  // -32767.
  vb->SetGenerator("Mic A", [](uint64_t, uint32_t) { return -1.0; });
  auto cap = OpenCapture();
  auto src = std::dynamic_pointer_cast<ISource>(cap);
  Buffer prime(nullptr, 0);
  src->Read(prime);
  // The priming read was measured, so this call arms a new request, which the next Read answers.
  cap->GetSignalLevel(); // after the empty read, which was measured too
  vb->Advance(20);
  std::vector<uint8_t> buf(320);
  Buffer w(buf.data(), 320);
  ASSERT_TRUE(src->Read(w));
  EXPECT_EQ(cap->GetSignalLevel(), 99u); // -32767 of 32768
}

// Close goes on through each failed step, traces it, and still leaves both the object and the
// backend device closed.
TEST_F(WaveDevice, CloseTracesFailuresAndStillCloses) {
  using Op = wave::VirtualBackend::Op;
  PTrace::Capture trace(1);
  auto cap = OpenCapture();
  vb->InjectFailure("Mic A", Op::Stop, wave::kError);
  vb->InjectFailure("Mic A", Op::Unprepare, wave::kStillPlaying, 4);
  vb->InjectFailure("Mic A", Op::Close, wave::kError);
  cap->Close();
  EXPECT_TRUE(trace.Contains("ERR \tclass pelta::io::impl::WaveIOSource\twaveInStop err=1"));
  EXPECT_TRUE(trace.Contains("WARN\tclass pelta::io::impl::WaveIOSource\twaveInUnprepareHeader,err=33"));
  EXPECT_TRUE(trace.Contains("waveInClose err=1"));
  EXPECT_FALSE(cap->IsOpen());
  EXPECT_FALSE(vb->IsOpen("Mic A"));

  auto play = OpenPlayback();
  vb->InjectFailure("Speaker", Op::Stop, wave::kError);
  vb->InjectFailure("Speaker", Op::Reset, wave::kError);
  play->Close();
  // On the playback side, the failure injected at Stop shows up as waveOutPause in the trace.
  EXPECT_TRUE(trace.Contains("ERR \tclass pelta::io::impl::WaveIORender\twaveOutPause err=1"));
  EXPECT_TRUE(trace.Contains("waveOutReset err=1"));
  EXPECT_FALSE(vb->IsOpen("Speaker"));
}

// A failed start or a failed re-queue makes Read or Write return false with a trace line, and the
// device stays open.
TEST_F(WaveDevice, StartAndRequeueFailuresAreReported) {
  using Op = wave::VirtualBackend::Op;
  PTrace::Capture trace(0);
  auto cap = OpenCapture();
  auto src = std::dynamic_pointer_cast<ISource>(cap);
  vb->InjectFailure("Mic A", Op::Start, wave::kError);
  std::vector<uint8_t> buf(320);
  Buffer w(buf.data(), 320);
  EXPECT_FALSE(src->Read(w));
  EXPECT_TRUE(trace.Contains("waveInStart err=1"));
  EXPECT_TRUE(cap->IsOpen()); // a failed Read leaves the device open
  Buffer prime(nullptr, 0);
  // The injected start failure was used up by the previous Read, so this priming read starts
  // capture.
  EXPECT_TRUE(src->Read(prime)); // starts capture this time
  vb->Advance(20);
  vb->InjectFailure("Mic A", Op::AddBuffer, wave::kError);
  // The 20 ms step filled a buffer, but handing it back to the device fails, so the Read fails.
  EXPECT_FALSE(src->Read(w));
  EXPECT_TRUE(trace.Contains("waveInAddBuffer err=1"));

  auto play = OpenPlayback(k8k16, BufferParam(160, 2));
  vb->InjectFailure("Speaker", Op::AddBuffer, wave::kError);
  Buffer p(nullptr, 160);
  EXPECT_FALSE(std::dynamic_pointer_cast<IRender>(play)->Write(p));
  EXPECT_TRUE(trace.Contains("waveOutWrite err=1"));
}

// The priming read and the first meter request happen before counting starts, so any setup
// allocations fall outside the count. Each 20 ms step then fills one capture buffer and plays one
// playback buffer, so neither call in the loop should block.
TEST_F(WaveDevice, NoAllocationPerReadOrWrite) {
  auto cap = OpenCapture(BufferParam(320, 4));
  auto play = OpenPlayback(k8k16, BufferParam(320, 4));
  auto src = std::dynamic_pointer_cast<ISource>(cap);
  auto out = std::dynamic_pointer_cast<IRender>(play);
  std::vector<uint8_t> buf(320);
  vb->Advance(0);
  Buffer prime(nullptr, 0);
  src->Read(prime);
  cap->GetSignalLevel();
  g_allocations = 0;
  for (int i = 0; i < 50; ++i) {
    vb->Advance(20);
    Buffer r(buf.data(), 320);
    Buffer w(buf.data(), 320);
    t_counting = true;
    src->Read(r);
    out->Write(w);
    cap->GetSignalLevel();
    // Counting stops before the ASSERTs so that allocations made by gtest itself are not counted.
    t_counting = false;
    ASSERT_EQ(r.len, 0u);
    ASSERT_EQ(w.len, 0u);
  }
  EXPECT_EQ(g_allocations.load(), 0);
}

// Each row brings the meter to a starting level, arms it, measures one block of the given width
// and checks the new level. Rows with an empty block or less than one sample keep the old level.
TEST(SignalLevelMeter, Table) {
  struct Row { uint32_t bits; std::vector<uint8_t> bytes; unsigned before, after; };
  const Row rows[] = {
      {16, {0x00, 0x80}, 0, 100},             // -32768
      {16, {0xFF, 0x7F}, 0, 99},              // +32767
      {16, {0x00, 0x00, 0x00, 0x80}, 0, 0},   // the odd sample is not looked at
      {16, {0x00}, 40, 40},                   // under one sample: the old level stays
      {16, {}, 40, 40},
      {16, {0x00, 0x00}, 40, 20},             // silence halves
      {8, {0}, 0, 99},                        // |0 - 127| of 128
      {8, {255}, 0, 100},
      {8, {127, 0}, 0, 0},
      {8, {}, 30, 30},
      {24, {1, 2, 3}, 40, 20},                // other widths read as 0
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.bits << " bits, " << r.bytes.size() << " bytes");
    tools::SignalLevel meter;
    meter.SetBits(r.bits);
    // The starting level comes from a measured 16-bit peak; the rows use only the two levels 40
    // and 30.
    if (r.before) { // reach the starting level with a measured 16-bit peak
      const int16_t peak = r.before == 40 ? 5505 : 3624;
      const uint8_t loud[2] = {uint8_t(peak & 0xFF), uint8_t(peak >> 8)};
      meter.SetBits(16);
      // A measurement is taken only after a request, so the meter is armed before the loud block.
      meter.Get();
      meter.Update(loud, 2);
      // The width goes back to the row's own value, which leaves the starting level unchanged.
      meter.SetBits(r.bits);
      ASSERT_EQ(meter.Get(), r.before);
    } else {
      meter.Get();
    }
    meter.Update(r.bytes.data(), uint32_t(r.bytes.size()));
    EXPECT_EQ(meter.Get(), r.after);
  }
  // A null block is silence; without a request nothing is measured.
  tools::SignalLevel meter;
  meter.SetBits(16);
  meter.Get();
  const uint8_t loud[2] = {0x00, 0x80};
  meter.Update(loud, 2);
  // The first Update answered the request, so this second loud block is not measured.
  meter.Update(loud, 2);
  EXPECT_EQ(meter.Get(), 100u);
  // A null block counts as silence and halves the level from 100 to 50.
  meter.Update(nullptr, 320);
  EXPECT_EQ(meter.Get(), 50u);
}
