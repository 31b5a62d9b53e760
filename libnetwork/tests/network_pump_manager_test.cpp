// The pump manager: which pump a socket joins, idle reaping, the deferred
// closer, shutdown, the singleton registry and the start-up hook.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "net_test_util.h"
#include "network/socket_event_binder.h"
#include "network/socket_event_nio.h"
#include "network/socket_event_pump.h"
#include "network/socket_udp.h"
#include "runtime/startup.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {

using nettest::Eventually;

class PumpManagerTest : public nettest::NetworkTest {
protected:
  // Unopened sockets bind like open ones; the manager only counts them.
  std::vector<SocketBase*> MakeSockets(size_t n) {
    std::vector<SocketBase*> list;
    for (size_t i = 0; i < n; ++i) {
      m_sockets.push_back(std::make_unique<SocketUDP>());
      list.push_back(m_sockets.back().get());
    }
    return list;
  }
  void TearDown() override {
    m_sockets.clear();
    nettest::NetworkTest::TearDown();
  }
  std::vector<std::unique_ptr<SocketUDP>> m_sockets;
};

// Looked up by path, not through the descriptor: the closer closes it on its
// own thread, and a call on the descriptor itself would race with that.
bool StatHandle(int fd, struct stat& st) {
  return ::stat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &st) == 0;
}

bool IsOpenHandle(int fd) {
  struct stat st {};
  return StatHandle(fd, st);
}

// What a handle number refers to, so that a number the system has since
// handed out again is not mistaken for the old socket.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
};
Identity IdentityOf(int fd) {
  struct stat st {};
  if (!StatHandle(fd, st))
    return {};
  return {st.st_dev, st.st_ino};
}

// The handle no longer refers to the object it did (closed, or its number
// reused for another one).
bool IsClosedHandle(int fd, const Identity& was) {
  struct stat st {};
  return !StatHandle(fd, st) || st.st_dev != was.device || st.st_ino != was.inode;
}

TEST_F(PumpManagerTest, SixtyFourSocketsMakeTwoPumps) {
  const SocketEventPumpGroup ypp("ypp", 63, 0, 2);
  for (SocketBase* s : MakeSockets(63))
    s->GetEvent().Bind(ypp);
  EXPECT_EQ(SocketEventPumpManager::Instance().GetPumpLoads(ypp), std::vector<int>({63}));
  MakeSockets(1)[0]->GetEvent().Bind(ypp);
  EXPECT_EQ(SocketEventPumpManager::Instance().GetPumpLoads(ypp), std::vector<int>({63, 1}));
}

struct ChoiceCase {
  std::vector<size_t> batches; // bound one Bind call each, in order
  std::vector<int> loads;      // per pump afterwards
};

TEST_F(PumpManagerTest, ChoosesAPumpByFreeSlots) {
  // A group of 8: "more than half free" means 5 or more free slots.
  const ChoiceCase cases[] = {
      {{5, 4}, {5, 4}},           // 3 free < 4: a new pump
      {{5, 4, 1}, {5, 5}},        // 3 vs 4 free: the most free wins
      {{5, 4, 1, 1}, {5, 6}},     // 3 vs 3: the later one on a tie
      {{5, 4, 1, 1, 1}, {6, 6}},  // 3 vs 2: the first one
      {{7, 2, 1}, {7, 3}},        // 6 free: more than half, taken at once
      {{2, 7, 1}, {3, 7}},        // the first pump is more than half free
      {{8, 8, 8}, {8, 8, 8}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const SocketEventPumpGroup group("choice" + std::to_string(n++), 8, 0, 2);
    for (size_t batch : c.batches)
      SocketEventPumpManager::Bind(MakeSockets(batch), group);
    EXPECT_EQ(SocketEventPumpManager::Instance().GetPumpLoads(group), c.loads) << group.GetKey();
  }
}

// The manager reads a pump's count to choose a pump while the pump's thread
// moves new binders from pending to bound: a binder must never be counted
// twice or not at all.
TEST(SocketEventNIOCount, StaysWholeWhileThePumpMergesNewBinders) {
  SocketEventNIO nio;
  constexpr int kBinders = 20000;
  std::atomic<bool> done{false};
  std::thread pump([&] {
    for (int i = 0; i < kBinders; ++i) {
      nio.AddPending({std::make_shared<SocketEventBinder>(nio, nio.GetScratch())});
      nio.MergePending();
    }
    done = true;
  });
  int highest = 0;
  int torn = 0;
  while (!done.load()) {
    const int count = nio.GetCount();
    if (count < highest || count > kBinders)
      ++torn;
    highest = std::max(highest, count);
  }
  pump.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(nio.GetCount(), kBinders);
  EXPECT_EQ(nio.GetBoundCount(), kBinders);
}

TEST_F(PumpManagerTest, FullSizeGroupPrefersAMoreThanHalfEmptyPump) {
  rt::TestClock clock;
  const SocketEventPumpGroup ypp("ypp");
  auto& manager = SocketEventPumpManager::Instance();
  SocketEventPumpManager::Bind(MakeSockets(40), ypp);
  SocketEventPumpManager::Bind(MakeSockets(35), ypp);
  EXPECT_EQ(manager.GetPumpLoads(ypp), std::vector<int>({40, 35}));
  MakeSockets(1)[0]->GetEvent().Bind(ypp); // 23 vs 28 free: the most free
  EXPECT_EQ(manager.GetPumpLoads(ypp), std::vector<int>({40, 36}));

  // Down to 40 and 10: the second pump is more than half free.
  for (int i = 0; i < 26; ++i)
    m_sockets[size_t(40 + i)]->GetEvent().Unbind();
  ASSERT_TRUE(nettest::WaitServed(ypp, 40));
  auto pumps = manager.GetPumps(ypp);
  ASSERT_TRUE(Eventually([&] { return pumps[1]->GetNIO().GetBoundCount() == 36; }));
  clock.Advance(1000);
  ASSERT_TRUE(Eventually([&] { return manager.GetPumpLoads(ypp) == std::vector<int>({40, 10}); }));
  MakeSockets(1)[0]->GetEvent().Bind(ypp);
  EXPECT_EQ(manager.GetPumpLoads(ypp), std::vector<int>({40, 11}));
}

TEST_F(PumpManagerTest, RefusesMoreSocketsThanAPumpHolds) {
  PTrace::Capture capture(0);
  const SocketEventPumpGroup group("small", 4, 0, 2);
  SocketEventPumpManager::Bind(MakeSockets(5), group);
  EXPECT_TRUE(SocketEventPumpManager::Instance().GetPumpLoads(group).empty());
  EXPECT_TRUE(capture.Contains("SocketEventPumpManager::Bind\tcount must <= group.GetMaxSockCount()"));
}

TEST_F(PumpManagerTest, RebindingMovesTheSocketAndTheOldBinderDies) {
  rt::TestClock clock;
  const SocketEventPumpGroup a("a"), b("b");
  SocketBase* s = MakeSockets(1)[0];
  s->GetEvent().Bind(a);
  ASSERT_TRUE(nettest::WaitServed(a, 1));
  s->GetEvent().Bind(b);
  auto& manager = SocketEventPumpManager::Instance();
  EXPECT_EQ(manager.GetPumpLoads(b), std::vector<int>({1}));
  // The dead binder leaves its pump on the next timer pass.
  clock.Advance(1000);
  EXPECT_TRUE(Eventually([&] { return manager.GetPumpLoads(a) == std::vector<int>({0}); }));
}

TEST_F(PumpManagerTest, IdlePumpsAreReapedAndTheirGroupForgotten) {
  rt::TestClock clock;
  const SocketEventPumpGroup group("idle");
  auto& manager = SocketEventPumpManager::Instance();
  {
    SocketUDP socket;
    socket.GetEvent().Bind(group);
    ASSERT_TRUE(nettest::WaitServed(group, 1));
  }
  // The pump cannot be reaped before 301 idle passes, and each pass needs
  // the clock to move a second, so the pointer stays valid up to 300.
  SocketEventPump* pump = manager.GetPumps(group).at(0);
  while (pump->GetIdleSeconds() < 300) {
    unsigned passes = pump->GetTimerPasses();
    clock.Advance(1000);
    ASSERT_TRUE(Eventually([&] { return pump->GetTimerPasses() > passes; }));
  }
  EXPECT_EQ(manager.GetPumpLoads(group), std::vector<int>({0}));
  for (int i = 0; i < 5 && manager.GetGroupCount() > 0; ++i) {
    clock.Advance(1000);
    Eventually([&] { return manager.GetGroupCount() == 0; }, 50);
  }
  EXPECT_TRUE(Eventually([&] { return manager.GetGroupCount() == 0; }));
}

TEST_F(PumpManagerTest, CloserDrainsQueuedHandles) {
  rt::TestClock clock;
  auto& manager = SocketEventPumpManager::Instance();
  int fds[4];
  Identity ids[4];
  for (int i = 0; i < 4; ++i) {
    fds[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fds[i], 0);
    ids[i] = IdentityOf(fds[i]);
  }
  for (int fd : fds)
    SocketEventPumpManager::CloseDeferred(fd);
  SocketEventPumpManager::CloseDeferred(-1); // ignored
  clock.Advance(1000);
  EXPECT_TRUE(Eventually([&] {
    clock.Advance(1000);
    return manager.GetQueuedCloseCount() == 0;
  }));
  // Taken off the list is not enough: every handle is really closed (the
  // closer takes a handle off the list before it closes it).
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(fds[i]);
    EXPECT_TRUE(Eventually([&] { return IsClosedHandle(fds[i], ids[i]); }));
  }
}

// A thread may still be inside a call on a socket another thread closes:
// its handle number must not go to a new socket until that call returns.
TEST_F(PumpManagerTest, AHandleACallIsStillOnIsClosedOnlyAfterTheCall) {
  rt::TestClock clock;
  auto& manager = SocketEventPumpManager::Instance();
  SocketUDP socket;
  ASSERT_TRUE(socket.Open(IPPort(PIPSocket::Address::GetLoopback(), 0)));
  const int fd = socket.GetHandle();
  const Identity id = IdentityOf(fd);
  {
    SocketCore::InUse call(socket.GetCore());
    ASSERT_EQ(call.Handle(), fd);
    socket.Close(false);
    EXPECT_EQ(SocketCore::InUse(socket.GetCore()).Handle(), -1) << "a later call finds it closed";
    // A handle queued behind it closes: the closer has passed it over.
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const Identity otherId = IdentityOf(other);
    SocketEventPumpManager::CloseDeferred(other);
    EXPECT_TRUE(Eventually([&] {
      clock.Advance(1000);
      return manager.GetQueuedCloseCount() == 1 && IsClosedHandle(other, otherId);
    }));
    EXPECT_FALSE(IsClosedHandle(fd, id));
  }
  EXPECT_TRUE(Eventually([&] {
    clock.Advance(1000);
    return manager.GetQueuedCloseCount() == 0 && IsClosedHandle(fd, id);
  }));

  // Closed at once, it still waits for the call.
  ASSERT_TRUE(socket.Open(IPPort(PIPSocket::Address::GetLoopback(), 0)));
  std::atomic<bool> inCall{false};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    SocketCore::InUse call(socket.GetCore());
    inCall = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    returned = true;
  });
  while (!inCall)
    std::this_thread::yield();
  socket.Close(true);
  EXPECT_TRUE(returned);
  caller.join();
}

TEST_F(PumpManagerTest, ShutdownClosesQueuedHandlesAndLaterClosesAreImmediate) {
  rt::TestClock clock; // the manager's cycle stands still
  SocketEventPumpManager::Instance();
  int queued = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  SocketEventPumpManager::CloseDeferred(queued);
  SocketEventPumpManager::DeleteInstance();
  EXPECT_FALSE(IsOpenHandle(queued));

  int late = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  SocketEventPumpManager::CloseDeferred(late);
  EXPECT_FALSE(IsOpenHandle(late));
  EXPECT_FALSE(SocketEventPumpManager::HasInstance()); // not re-created for a close
}

TEST_F(PumpManagerTest, DestroyingTheManagerDeletesBoundSockets) {
  class Flagged : public SocketUDP {
  public:
    explicit Flagged(std::atomic<bool>* deleted) : m_deleted(deleted) {}
    ~Flagged() override { *m_deleted = true; }
    std::atomic<bool>* m_deleted;
  };
  std::atomic<bool> deleted{false};
  auto* socket = new Flagged(&deleted);
  socket->GetEvent().Add(e_read);
  socket->GetEvent().Bind(SocketEventPumpGroup("doomed"));
  SocketEventPumpManager::DeleteInstance();
  EXPECT_TRUE(deleted.load());
  EXPECT_FALSE(SocketEventPumpManager::HasInstance());
}

TEST_F(PumpManagerTest, SingletonRegistryLogsAndStartupHookDeletesTheManager) {
  PTrace::Capture capture(4);
  int before = SingletonBase::GetLiveCount();
  SocketEventPumpManager::Instance();
  EXPECT_EQ(SingletonBase::GetLiveCount(), before + 1);
  EXPECT_TRUE(capture.Contains("INFO\tcreate instance: SocketEventPumpManager(" + std::to_string(before + 1) + ")"));
  auto hook = rt::FindStartup("SocketStartup");
  ASSERT_TRUE(hook);
  hook->OnShutdown();
  EXPECT_FALSE(SocketEventPumpManager::HasInstance());
  EXPECT_EQ(SingletonBase::GetLiveCount(), before);
  EXPECT_TRUE(capture.Contains("INFO\tdelete instance: SocketEventPumpManager(" + std::to_string(before) +
                               " objects left)"));
  // A bind afterwards builds a fresh manager.
  const SocketEventPumpGroup group("again");
  MakeSockets(1)[0]->GetEvent().Bind(group);
  EXPECT_TRUE(SocketEventPumpManager::HasInstance());
}

TEST_F(PumpManagerTest, RtpGroupPumpsServeThirtyTwoSocketsAtTheHighestPriority) {
  for (SocketBase* s : MakeSockets(33))
    s->GetEvent().Bind(RTPPumpGroup());
  auto pumps = SocketEventPumpManager::Instance().GetPumps(RTPPumpGroup());
  ASSERT_EQ(pumps.size(), 2u);
  EXPECT_EQ(pumps[0]->GetGroup().GetPriority(), 4);
  EXPECT_EQ(SocketEventPumpManager::Instance().GetPumpLoads(RTPPumpGroup()), std::vector<int>({32, 1}));
}

} // namespace
