// rt::OwnedMutex: a plain mutex that knows, in debug builds, who holds it.
#include "runtime/owned_mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

TEST(OwnedMutexTest, HeldByTheLockingThreadPassesTheCheck) {
  rt::OwnedMutex mutex;
  // lock_guard can hold an OwnedMutex because it offers lock and unlock. AssertHeld must pass for
  // the locking thread.
  std::lock_guard<rt::OwnedMutex> lock(mutex);
  mutex.AssertHeld();
}

TEST(OwnedMutexTest, TryLockFailsWhileAnotherThreadHoldsIt) {
  rt::OwnedMutex mutex;
  std::unique_lock<rt::OwnedMutex> lock(mutex);
  bool taken = true;
  // try_lock from a second thread must fail while this thread holds the lock, then succeed here
  // after unlock.
  std::thread other([&] { taken = mutex.try_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  lock.unlock();
  ASSERT_TRUE(mutex.try_lock());
  mutex.AssertHeld();
  mutex.unlock();
}

#ifndef NDEBUG
TEST(OwnedMutexDeathTest, DebugBuildsStopWhenTheCallerDoesNotHoldIt) {
  rt::OwnedMutex mutex;
  // In debug builds, AssertHeld on an unheld mutex ends the process. The empty pattern accepts any
  // message.
  EXPECT_DEATH(mutex.AssertHeld(), "");
}
#endif
