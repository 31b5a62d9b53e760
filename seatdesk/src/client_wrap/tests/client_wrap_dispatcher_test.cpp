// The wrapper's dispatcher on its own: each session event raised on a worker
// thread arrives as a copy, in order, on the GUI thread; the two queries are
// sent; after the barrier nothing reaches the application any more.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "msgwin/message_queue.h"
#include "protocol/ymp_enums.h"
#include "testsupport/eventually.h"
#include "wrap_test_util.h"

using namespace wraptest;

namespace {

class DispatcherTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The test body runs on this thread, so it plays the GUI thread; AllOn later compares every
    // recorded delivery against this id.
    gui = std::this_thread::get_id();
    wrap = std::make_unique<YMPClientSessionWrap>(kDesktopClientType, &sink);
    sink.expected = wrap.get();
  }
  void TearDown() override {
    // The wrapper goes first, then whatever it left queued is dispatched, so the next test starts
    // with a PostedCount of zero.
    wrap.reset();
    msgwin::DispatchPending();
  }

  // Raises every posted event once, as the network thread would, from
  // objects that are gone before the GUI thread looks at the messages.
  void RaiseEverything(YMPClientSession::YCSEventSink& d) {
    YMPClientSession* session = wrap.get();
    d.OnLoginResult(session, 1);
    {
      YMPSignal info(e_sig_userInfo);
      info.SetString(e_ele_title, "组长");
      Sig::UserInfo wrapInfo(&info);
      d.OnUserInfo(session, wrapInfo);
    }
    d.OnBaseUserInfo(session, BaseUserInfo(7, "甲", "100"));
    d.OnBaseGroupInfo(session, BaseGroupInfo(8, "乙组"));
    {
      RelatedUserMap users;
      users[100].groupID = 5;
      d.OnRelatedUsers(session, users);
    }
    {
      YMPSignal data(e_sig_userData);
      data.SetString(e_ele_value, "k=v");
      Sig::SetUserData wrapData(&data);
      d.OnUserData(session, wrapData);
    }
    {
      YMPSignal notify(e_sig_notify);
      notify.SetString(e_ele_content, "通知");
      Sig::Notify wrapNotify(&notify);
      d.OnNotify(session, wrapNotify);
    }
    {
      YMPSignal interact(e_sig_interact);
      // The temporary Sig::Interact only writes the type into the signal; the second view wraps
      // the same signal for the call.
      Sig::Interact(&interact).SetType(e_interactType_phone);
      Sig::Interact wrapInteract(&interact);
      d.OnInteract(session, wrapInteract);
    }
    {
      YMPSignal info(e_sig_serverInfo);
      Sig::ServerInfo(&info).SetName("服务器");
      Sig::ServerInfo wrapInfo(&info);
      d.OnServerInfo(session, wrapInfo);
    }
    {
      // Both the ack and the request carry sequence number 42, so the test can check that the
      // delivered copies still belong together.
      YMPSignal ack(e_sig_interactAck), request(e_sig_interact);
      Sig::InteractAck(&ack).SetResult(e_r_timeout);
      Sig::InteractAck(&ack).SetSeqNumber(42);
      Sig::Interact(&request).SetSeqNumber(42);
      Sig::InteractAck wrapAck(&ack);
      Sig::Interact wrapRequest(&request);
      d.OnInteractAck(session, wrapAck, wrapRequest);
    }
    // A tick reaches nothing in the application: twelve calls are made here but kEverything lists
    // eleven names.
    d.OnTick(session);
    d.OnLogout(session, 9);
  }

  std::thread::id gui;
  RecordingSink sink;
  std::unique_ptr<YMPClientSessionWrap> wrap;
};

// Same order as RaiseEverything, which is the order the sink must see them in.
const std::vector<std::string> kEverything{"loginResult", "userInfo", "baseUserInfo", "baseGroupInfo",
                                           "relatedUsers", "userData", "notify", "interact",
                                           "serverInfo", "interactAck", "logout"};

} // namespace

TEST_F(DispatcherTest, EveryEventArrivesAsACopyInOrderOnTheGuiThread) {
  std::thread network([&] { RaiseEverything(wrap->GetDispatcher()); });
  // Joining before any dispatch guarantees every post is queued, so the check below proves none
  // was delivered on the raising thread.
  network.join();
  EXPECT_EQ(sink.events.Size(), 0u) << "posted, never called on the raising thread";
  msgwin::DispatchPending();
  EXPECT_EQ(sink.Names(), kEverything);
  EXPECT_TRUE(sink.AllOn(gui));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  EXPECT_EQ(sink.Values("logout"), std::vector<int>{9});
  EXPECT_EQ(sink.Values("interactAck"), std::vector<int>{e_r_timeout});
  EXPECT_EQ(sink.baseUsers.at(0), BaseUserInfo(7, "甲", "100"));
  EXPECT_EQ(sink.groups.at(0), BaseGroupInfo(8, "乙组"));
  EXPECT_EQ(sink.related.at(0).at(100).groupID, 5);
  // The six signal copies are, in order, userInfo, userData, notify, interact, serverInfo, and
  // last the request that came with the interactAck, which is why e_sig_interact appears twice.
  ASSERT_EQ(sink.signals.size(), 6u);
  const unsigned types[] = {e_sig_userInfo, e_sig_userData, e_sig_notify, e_sig_interact, e_sig_serverInfo,
                            e_sig_interact};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(sink.signals[i].GetType(), types[i]) << i;
  std::string text;
  ASSERT_TRUE(sink.signals[2].GetString(e_ele_content, text));
  EXPECT_EQ(text, "通知");
  EXPECT_EQ(Sig::InteractAck(&sink.acks.at(0)).GetSeqNumber(), 42u);
  EXPECT_EQ(Sig::Interact(&sink.signals[5]).GetSeqNumber(), 42u);
}

TEST_F(DispatcherTest, QueriesFromAWorkerWaitForTheGuiThreadsAnswer) {
  std::vector<uint8_t> guid;
  std::vector<unsigned> capabilities;
  std::thread network([&] {
    wrap->GetDispatcher().GetLastGUID(wrap.get(), guid);
    wrap->GetDispatcher().GetCapabilities(wrap.get(), capabilities);
  });
  // The worker blocks inside each sent query, so this thread must keep pumping; the count reaches
  // 2 only after both answers are given.
  ASSERT_TRUE(PumpUntil([&] { return sink.events.Size() == 2; }));
  network.join();
  EXPECT_EQ(guid, sink.lastGUID);
  EXPECT_EQ(capabilities, sink.capabilities);
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"lastGUID", "capabilities"}));
  EXPECT_TRUE(sink.AllOn(gui));
}

TEST_F(DispatcherTest, QueryOnTheGuiThreadIsAnsweredInline) {
  std::vector<unsigned> capabilities;
  // Called on the GUI thread, the query is answered directly, and no message is queued.
  wrap->GetDispatcher().GetCapabilities(wrap.get(), capabilities);
  EXPECT_EQ(capabilities, sink.capabilities);
  EXPECT_EQ(msgwin::PostedCount(), 0u);
}

TEST_F(DispatcherTest, MessagesOutsideItsTableGetTheDefaultHandling) {
  auto& d = wrap->GetDispatcher();
  // kFirstMessage is WM_LOGIN_RESULT, so wparam 3 arrives as login result 3 and the post returns
  // nonzero.
  EXPECT_NE(d.Post(EventDispatcher::kFirstMessage, 3, 0, 1), 0);
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{3});
  // The table runs from kFirstMessage to kFirstMessage + 12 (0x8064 to 0x8070), so +13 and -1 both
  // fall outside it and return 0 without reaching the sink.
  EXPECT_EQ(d.Post(EventDispatcher::kFirstMessage + 13, 0, 0, 1), 0);
  EXPECT_EQ(d.Post(EventDispatcher::kFirstMessage - 1, 0, 0, 1), 0);
  EXPECT_EQ(sink.events.Size(), 1u);
}

TEST_F(DispatcherTest, AfterTheBarrierNothingReachesTheApplicationAndCopiesAreFreed) {
  auto& d = wrap->GetDispatcher();
  std::thread before([&] { RaiseEverything(d); });
  before.join();
  // Sync is the barrier: it delivers everything posted before it, and nothing posted afterwards
  // reaches the sink.
  d.Sync();
  EXPECT_EQ(sink.Names(), kEverything);
  sink.events.Clear();
  // Posted, and sent, after the barrier: dropped with their copies (the leak
  // checker watches these), queries answered empty.
  std::vector<uint8_t> guid{1};
  std::atomic<bool> asked{false};
  std::thread after([&] {
    RaiseEverything(d);
    d.GetLastGUID(wrap.get(), guid);
    asked = true;
  });
  // Only the send is served here; the posts stay queued behind it.
  ASSERT_TRUE(testsupport::Eventually([&] {
    msgwin::ServeSends();
    return asked.load();
  }));
  after.join();
  // The posts are still queued after the send is served; draining them must free them without
  // delivering any.
  EXPECT_GT(msgwin::PostedCount(), 0u);
  msgwin::DispatchPending();
  EXPECT_EQ(msgwin::PostedCount(), 0u);
  EXPECT_EQ(sink.events.Size(), 0u);
  EXPECT_EQ(guid, std::vector<uint8_t>{1});
}

TEST_F(DispatcherTest, EventsQueuedBehindTheDestructorsBarrierAreFreedUndelivered) {
  auto& d = wrap->GetDispatcher();
  // This result is queued before destruction; when the destructor's drain delivers it, onEvent
  // raises the whole batch again from inside the delivery.
  d.OnLoginResult(wrap.get(), 55);
  // Raised while the destructor drains up to its barrier: queued behind it.
  sink.onEvent = [&](const Event& e) {
    if (e.value == 55)
      RaiseEverything(d);
  };
  wrap.reset();
  // Only the first result arrives: the batch raised during the drain sits behind the barrier, and
  // the queue ends up empty.
  EXPECT_EQ(sink.Names(), std::vector<std::string>{"loginResult"});
  EXPECT_EQ(msgwin::PostedCount(), 0u);
}
