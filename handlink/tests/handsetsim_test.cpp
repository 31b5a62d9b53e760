// The simulated handset library: registration, events on its own thread in
// order, an unregistration that waits out a running callback, and what the
// control calls write and show.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "handsetsim/test_side.h"
#include "testsupport/eventually.h"

namespace {

// Filled on the library's thread and read by the test after WaitIdle; the mutex guards both the
// events and the thread id.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<int, int>> events;
  std::thread::id thread;
};

void Record(int event, int value, void* context) {
  auto* r = static_cast<Recorder*>(context);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->events.emplace_back(event, value);
  r->thread = std::this_thread::get_id();
}

// Sends code 0 with the function and context as the first two arguments; the reserved ones are 0.
int Register(YL_DeviceCallback callback, void* context) {
  return YL_DeviceIoControl(YL_REGISTER_CALLBACK, reinterpret_cast<intptr_t>(callback),
                            reinterpret_cast<intptr_t>(context), 0, 0, 0);
}

class HandsetSimTest : public ::testing::Test {
protected:
  // Resetting on both sides removes any callback that points at a test-local object before the
  // next test runs.
  void SetUp() override { handsetsim::Reset(); }
  void TearDown() override { handsetsim::Reset(); }
};

TEST_F(HandsetSimTest, RegistrationIsTakenOrRefusedOnRequest) {
  Recorder r;
  handsetsim::RefuseRegistrations(true);
  // Refused: the answer is 0 and no callback is left. After refusal is lifted, the same
  // registration returns 1, and a null function then unregisters.
  EXPECT_EQ(Register(&Record, &r), 0);
  EXPECT_FALSE(handsetsim::HasCallback());
  handsetsim::RefuseRegistrations(false);
  EXPECT_EQ(Register(&Record, &r), 1);
  EXPECT_TRUE(handsetsim::HasCallback());
  EXPECT_EQ(Register(nullptr, nullptr), 1);
  EXPECT_FALSE(handsetsim::HasCallback());
}

TEST_F(HandsetSimTest, EventsArriveInOrderOnTheLibrarysThread) {
  Recorder r;
  ASSERT_EQ(Register(&Record, &r), 1);
  // One event of each kind, compared as (event, value) pairs in queue order. The hook and model
  // events carry value 0.
  handsetsim::PressKey(129);
  handsetsim::Hook(true);
  handsetsim::Hook(false);
  handsetsim::ModelEvent();
  handsetsim::Speaker(3);
  handsetsim::WaitIdle();
  const std::vector<std::pair<int, int>> expected = {{11, 129}, {12, 0}, {13, 0}, {16, 0}, {19, 3}};
  EXPECT_EQ(r.events, expected);
  // The id recorded is the thread of the last callback, which must not be the test thread.
  EXPECT_NE(r.thread, std::this_thread::get_id());
}

// A callback that holds until told, to stage an unregistration against it.
struct Blocking {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
};

// Spins on atomics and not on a mutex, so the test thread can release it while it runs. done is
// set only after the release.
void Block(int, int, void* context) {
  auto* b = static_cast<Blocking*>(context);
  b->entered = true;
  while (!b->release)
    std::this_thread::yield();
  b->done = true;
}

TEST_F(HandsetSimTest, UnregisteringWaitsOutARunningCallback) {
  Blocking b;
  ASSERT_EQ(Register(&Block, &b), 1);
  handsetsim::PressKey(129);
  ASSERT_TRUE(testsupport::Eventually([&] { return bool(b.entered); }));
  std::atomic<bool> unregistered{false};
  // Unregistering runs on its own thread because it blocks until the callback ends.
  auto waiter = std::async(std::launch::async, [&] {
    Register(nullptr, nullptr);
    unregistered = true;
    return bool(b.done);
  });
  // After 20 ms unregistered is still false, which shows that Register is waiting on the running
  // callback.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(unregistered);
  b.release = true;
  EXPECT_TRUE(waiter.get()); // it returned only after the callback had ended
}

// Unregisters from the library's own thread. Register must skip its wait there, because m_running
// is true for this very callback and it would wait on itself.
void UnregisterFromInside(int, int, void* context) {
  Register(nullptr, nullptr);
  *static_cast<std::atomic<bool>*>(context) = true;
}

TEST_F(HandsetSimTest, ACallbackMayUnregisterItself) {
  std::atomic<bool> returned{false};
  ASSERT_EQ(Register(&UnregisterFromInside, &returned), 1);
  handsetsim::PressKey(129);
  // WaitIdle returns only once this callback, having unregistered, has returned.
  handsetsim::WaitIdle();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(handsetsim::HasCallback());
}

TEST_F(HandsetSimTest, ControlCallsWriteShowAndAreLogged) {
  // The model is written in 4 bytes and the key answer in 2, so the two reads below show different
  // widths.
  handsetsim::SetModel(1320);
  handsetsim::SetKeyQueryAnswer(1);
  uint32_t model = 0;
  YL_DeviceIoControl(handsetsim::kCodeReadModel, reinterpret_cast<intptr_t>(&model), 0, 0, 0, 0);
  EXPECT_EQ(model, 1320u);
  // The query writes 16 bits: the upper half of a word stays as it was.
  uint32_t answer = 0xABCD0000;
  YL_DeviceIoControl(handsetsim::kCodeKeyQueryA, reinterpret_cast<intptr_t>(&answer), 0, 0, 0, 0);
  EXPECT_EQ(answer, 0xABCD0001);

  // 8204 is a text code, so the text is copied out and argument1 is logged as 0.
  YL_DeviceIoControl(8204, reinterpret_cast<intptr_t>("你好"), 0, 0, 0, 0);
  EXPECT_EQ(handsetsim::Display(), "你好");
  YL_DeviceIoControl(4097, 0, 0, 0, 0, 0);
  EXPECT_EQ(handsetsim::Display(), "");
  YL_DeviceIoControl(4099, 0, 0, 0, 0, 0); // a null text shows empty
  EXPECT_EQ(handsetsim::Display(), "");
  // 265 is not a text code, so both arguments are logged exactly as passed.
  YL_DeviceIoControl(265, 0, 7, 0, 0, 0);

  const std::vector<handsetsim::Call> expected = {
      {handsetsim::kCodeReadModel, reinterpret_cast<intptr_t>(&model), 0, ""},
      {handsetsim::kCodeKeyQueryA, reinterpret_cast<intptr_t>(&answer), 0, ""},
      {8204, 0, 0, "你好"},
      {4097, 0, 0, ""},
      {4099, 0, 0, ""},
      {265, 0, 7, ""},
  };
  EXPECT_EQ(handsetsim::Calls(), expected);
}

} // namespace
