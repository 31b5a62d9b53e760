// Windows, classes, the per-thread order of posted records and who frees
// their payloads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "counted.h"
#include "msgwin/fault_injection.h"
#include "msgwin/message_queue.h"
#include "msgwin/message_window.h"

using namespace msgwin;

namespace {

const char* const kClass = "MSGWIN_TEST";

// Records (tag, message) pairs in dispatch order. Each handler from For captures this, so the Log
// must outlive the windows that use it.
struct Log {
  std::vector<std::pair<int, unsigned>> seen; // (window tag, message)
  Handler For(int tag) {
    return [this, tag](unsigned msg, WParam, LParam) {
      seen.emplace_back(tag, msg);
      return LResult(1);
    };
  }
};

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterWindowClass(kClass);
    // The counter is reset for each test, so the zero check in TearDown counts only this test's
    // payloads.
    Counted::live = 0;
  }
  void TearDown() override {
    // Records still queued are dispatched first, so their payloads are freed before the live count
    // is checked.
    DispatchPending();
    EXPECT_EQ(Counted::live, 0);
  }
};

// Wraps a counted object in a Payload. The tests expect it to be freed when its record is
// dispatched or dropped.
Payload Own(int v) { return Payload(std::make_unique<Counted>(v)); }

} // namespace

TEST_F(WindowTest, ClassesRegisterOnce) {
  // kClass was already registered in SetUp, so a second registration fails. An empty name is
  // refused outright.
  EXPECT_FALSE(RegisterWindowClass(kClass));
  EXPECT_TRUE(IsWindowClassRegistered(kClass));
  EXPECT_FALSE(RegisterWindowClass(""));
  // An unknown class or a null handler both give handle 0.
  EXPECT_EQ(CreateWindow("NO_SUCH_CLASS", [](unsigned, WParam, LParam) { return LResult(0); }), 0u);
  EXPECT_EQ(CreateWindow(kClass, nullptr), 0u);
  WindowHandle w = CreateWindow(kClass, [](unsigned, WParam, LParam) { return LResult(0); });
  ASSERT_NE(w, 0u);
  EXPECT_EQ(GetWindowClass(w), kClass);
  EXPECT_TRUE(IsOwnerThread(w));
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowTest, PostedRecordsKeepOneOrderAcrossWindows) {
  Log log;
  WindowHandle a = CreateWindow(kClass, log.For(1));
  WindowHandle b = CreateWindow(kClass, log.For(2));
  // Posted from a worker, interleaved between the two windows.
  std::thread worker([&] {
    // Indexes not divisible by 3 go to a, and every third goes to b. For example i = 0 goes to b
    // (tag 2) and i = 1 and 2 go to a (tag 1). The expected log holds only if one queue keeps post
    // order across both windows.
    for (unsigned i = 0; i < 100; ++i)
      ASSERT_TRUE(Post(i % 3 ? a : b, kUserMessage + i, 0, 0));
  });
  // Joining first means all 100 records are queued before any is dispatched.
  worker.join();
  EXPECT_EQ(PostedCount(), 100u);
  EXPECT_EQ(DispatchPending(), 100u);
  ASSERT_EQ(log.seen.size(), 100u);
  for (unsigned i = 0; i < 100; ++i) {
    EXPECT_EQ(log.seen[i].first, i % 3 ? 1 : 2);
    EXPECT_EQ(log.seen[i].second, kUserMessage + i);
  }
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(WindowTest, HandlerSeesPayloadWhichIsFreedAfterIt) {
  int seen = -1;
  int liveDuring = -1;
  WindowHandle w = CreateWindow(kClass, [&](unsigned, WParam, LParam lp) {
    // lParam carries only the raw pointer while the Payload owns the object. liveDuring == 1 shows
    // it is freed only after the handler returns.
    seen = reinterpret_cast<Counted*>(lp)->value;
    liveDuring = Counted::live;
    return LResult(1);
  });
  auto object = std::make_unique<Counted>(42);
  LParam lp = reinterpret_cast<LParam>(object.get());
  ASSERT_TRUE(Post(w, kUserMessage, 0, lp, Payload(std::move(object))));
  EXPECT_EQ(Counted::live, 1);
  DispatchPending();
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(liveDuring, 1);
  EXPECT_EQ(Counted::live, 0);
  DestroyWindow(w);
}

TEST_F(WindowTest, DroppedRecordsFreeTheirPayload) {
  Log log;
  WindowHandle gone = CreateWindow(kClass, log.For(1));
  WindowHandle kept = CreateWindow(kClass, log.For(2));
  ASSERT_TRUE(Post(gone, kUserMessage, 0, 0, Own(1)));
  ASSERT_TRUE(Post(kept, kUserMessage + 1, 0, 0, Own(2)));
  ASSERT_TRUE(Post(gone, kUserMessage + 2, 0, 0, Own(3)));
  EXPECT_EQ(Counted::live, 3);

  // Still queued when the window is destroyed: freed at once.
  ASSERT_TRUE(DestroyWindow(gone));
  // Destroying gone dropped its two queued records, freeing payloads 1 and 3. Only payload 2 is
  // left.
  EXPECT_EQ(Counted::live, 1);
  // Posted to a window that no longer exists: refused and freed.
  EXPECT_FALSE(Post(gone, kUserMessage, 0, 0, Own(4)));
  // The refused Post still freed the payload handed to it, so the count stays at 1.
  EXPECT_EQ(Counted::live, 1);

  DispatchPending();
  EXPECT_EQ(log.seen, (std::vector<std::pair<int, unsigned>>{{2, kUserMessage + 1}}));
  DestroyWindow(kept);
}

TEST_F(WindowTest, ThreadEndFreesItsWindowsAndRecords) {
  WindowHandle w = 0;
  std::thread gui([&] { w = CreateWindow(kClass, [](unsigned, WParam, LParam) { return LResult(1); }); });
  gui.join();
  // The owner thread is gone, and its window with it.
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(Post(w, kUserMessage, 0, 0, Own(1)));

  std::thread gui2([&] {
    WindowHandle w2 = CreateWindow(kClass, [](unsigned, WParam, LParam) { return LResult(1); });
    Post(w2, kUserMessage, 0, 0, Own(2));
    Post(w2, kUserMessage, 0, 0, Own(3));
  });
  gui2.join();
  // The two records posted by gui2 were never dispatched. They were freed when gui2 ended, so no
  // Counted is left.
  EXPECT_EQ(Counted::live, 0);
}

TEST_F(WindowTest, OnlyTheOwnerDestroysAWindow) {
  WindowHandle w = CreateWindow(kClass, [](unsigned, WParam, LParam) { return LResult(1); });
  bool destroyed = true, owner = true;
  std::thread other([&] {
    // From a thread other than the owner, DestroyWindow returns false and the window survives. The
    // final DestroyWindow on the owner thread shows this.
    destroyed = DestroyWindow(w);
    owner = IsOwnerThread(w);
  });
  other.join();
  EXPECT_FALSE(destroyed);
  EXPECT_FALSE(owner);
  EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(WindowTest, BundledPayloadFreesInTheGivenOrder) {
  // It is static so the destructor of the local struct, which cannot capture, can append to it.
  static std::vector<int> order;
  order.clear();
  struct Noted {
    int id;
    ~Noted() { order.push_back(id); }
  };
  {
    // Each Noted{...} temporary that is copied into make_unique logs its id when it is destroyed,
    // which is why order is cleared next.
    Payload p = Payload::Of(std::make_unique<Noted>(Noted{2}), std::make_unique<Noted>(Noted{1}));
    order.clear(); // the temporaries above
    EXPECT_TRUE(p);
  }
  // Leaving the scope frees the bundle in argument order: Noted 2, given first, goes before Noted
  // 1.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST_F(WindowTest, WindowDestroyedInsideItsOwnHandlerDropsTheRest) {
  WindowHandle w = 0;
  int calls = 0;
  w = CreateWindow(kClass, [&](unsigned, WParam, LParam) {
    ++calls;
    DestroyWindow(w);
    return LResult(1);
  });
  for (int i = 0; i < 3; ++i)
    Post(w, kUserMessage, 0, 0, Own(i));
  // The first record destroys w inside its handler. The other two records for w are dropped, not
  // dispatched, so calls stays at 1, and TearDown finds their payloads freed.
  DispatchPending();
  EXPECT_EQ(calls, 1);
}

TEST_F(WindowTest, CreationFailureHook) {
  // While the hook is set, creation fails with handle 0. Once it is cleared, a creation succeeds
  // again.
  fault::FailWindowCreation(true);
  EXPECT_EQ(CreateWindow(kClass, [](unsigned, WParam, LParam) { return LResult(0); }), 0u);
  fault::FailWindowCreation(false);
  WindowHandle w = CreateWindow(kClass, [](unsigned, WParam, LParam) { return LResult(0); });
  EXPECT_NE(w, 0u);
  DestroyWindow(w);
}
