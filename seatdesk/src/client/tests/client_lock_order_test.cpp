// Lock order between the client session's state lock and its socket's write
// lock, staged deterministically: the pump's flush of queued data fails and
// the session hears of it (OnClosed takes the state lock) at the very moment
// another thread, holding the state lock in Logout, closes the socket (which
// takes the write lock). The socket must not report while it holds its
// write lock, or both threads wait for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <vector>

#include "client_test_util.h"
#include "peer_raw/raw_peer.h"
#include "testsupport/lock_staging.h"

using namespace clienttest;

namespace {

// A session whose OnClosed, once armed, says that it has been called and
// waits until the other thread has reached its Close, before it goes on
// into the session's own handling (and its state lock).
class StagedSession : public YMPClientSession {
public:
  using YMPClientSession::YMPClientSession;
  // Like the session wrapper's destructor: log out at once, then leave the
  // pump, while this object is still whole.
  ~StagedSession() override {
    Logout(e_r_interrupted, 0);
    GetEvent().Unbind();
  }
  void OnClosed(YMPHandlerBase* connection) override {
    if (armed.exchange(false)) {
      entered.Set();
      otherThreadWaiting = proceed->Wait();
    }
    YMPClientSession::OnClosed(connection);
  }
  std::atomic<bool> armed{false};
  testsupport::Latch entered;
  testsupport::Latch* proceed = nullptr;
  std::atomic<bool> otherThreadWaiting{false};
};

class ClientLockOrderTest : public ClientTest {
protected:
  void TearDown() override {
    staged.reset();
    ClientTest::TearDown();
  }
  // A login in progress against a server that takes the connection and
  // then never reads: what the session writes soon stays in its queue.
  void StartLoginToStalledServer() {
    staged = std::make_unique<StagedSession>(kDesktopClientType, &sink);
    staged->GetEvent().Bind(YMPGroup());
    ASSERT_EQ(staged->Login(server.Listener(), "secret", BaseUserInfo{1001, "agent", "8001"}, 0, 0), 1);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.HasData(kWaitMs)); // the connection key: the session is connected
    int sendBuffer = 4096;
    ::setsockopt(staged->GetHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const PBYTEArray chunk(16384, 0x5A);
    for (int i = 0; i < 2000 && staged->GetPendingWriteCount() == 0; ++i)
      ASSERT_TRUE(staged->SendRaw(chunk));
    ASSERT_GT(staged->GetPendingWriteCount(), 0u);
    ASSERT_EQ(staged->GetState(), YMPClientSession::e_connecting);
  }
  // The pump's next flush fails (our side of the stream is shut) and the
  // session hears of it: returns once its OnClosed has been entered.
  void FailTheFlush(testsupport::Latch& proceed) {
    staged->proceed = &proceed;
    staged->armed = true;
    ASSERT_EQ(::shutdown(staged->GetHandle(), SHUT_WR), 0);
    ASSERT_TRUE(staged->entered.Wait());
  }

  peer::RawPeer server;
  std::unique_ptr<StagedSession> staged;
};

TEST_F(ClientLockOrderTest, LogoutHoldingTheStateLockClosesWhileTheFlushFailureIsReported) {
  StartLoginToStalledServer();
  testsupport::WriteLockStage stage(*staged, "Close");
  FailTheFlush(stage.reached);
  // The GUI thread logs out at once: state lock, then the socket's Close.
  testsupport::MustReturn("Logout(1, 0)", [&] {
    stage.WatchThisThread();
    EXPECT_EQ(staged->Logout(1, 0), 1);
  });
  EXPECT_TRUE(stage.reached.IsSet());
  ASSERT_TRUE(testsupport::Eventually([&] { return staged->otherThreadWaiting.load(); }));
  // One report: the logout's; the transport loss found the session offline.
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_interrupted});
  EXPECT_EQ(staged->GetState(), YMPClientSession::e_offline);
  EXPECT_FALSE(staged->IsOpen());
}

TEST_F(ClientLockOrderTest, DestroyingTheSessionWhileTheFlushFailureIsReported) {
  StartLoginToStalledServer();
  testsupport::WriteLockStage stage(*staged, "Close");
  FailTheFlush(stage.reached);
  // The wrapper's destructor takes the same road: Logout(772, 0) first.
  testsupport::MustReturn("the session's destructor", [&] {
    stage.WatchThisThread();
    staged.reset();
  });
  EXPECT_TRUE(stage.reached.IsSet());
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_interrupted});
}

} // namespace
