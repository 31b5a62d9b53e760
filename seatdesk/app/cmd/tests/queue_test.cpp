// The command queues: a post reaches every observer attached at that moment,
// in attachment order, once; a response observer may post a request; Fetch
// outside a post finds nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/call.h"
#include "cmd/call_stop.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "cmd/web_msg.h"
#include "observer/observable.h"
#include "observer/observer.h"

namespace {

using Commands = std::vector<std::shared_ptr<cmd::ICmd>>;

// Records what it fetched, labelled with its name and the queue it came from.
class Probe : public corvane::IObserver {
public:
  // Holds a reference to the fixture's log, so every probe in one test appends to the same vector,
  // and the log records the order across all probes.
  Probe(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
  // Tells the two queues apart by dynamic_cast. A source that is neither queue leaves the batch
  // empty and the queue label as "?", so nothing is logged for it.
  void OnUpdate(corvane::IObservable* source) override {
    Commands commands;
    const char* queue = "?";
    if (auto* request = dynamic_cast<cmd::IRequestQueue*>(source)) {
      // Fetch is called inside the notification, which is the only moment these tests show it
      // returning commands.
      request->Fetch(commands);
      queue = "request";
    } else if (auto* response = dynamic_cast<cmd::IResponseQueue*>(source)) {
      response->Fetch(commands);
      queue = "response";
    }
    // Each entry reads name@queue:label. For example, probe b fetching a web message with text "1"
    // from the request queue logs "b@request:web:1".
    for (const auto& c : commands)
      m_log.push_back(m_name + "@" + queue + ":" + Label(c));
    // The hook runs after this probe has logged its batch, so anything it posts or attaches is
    // logged after these entries.
    if (onUpdate)
      onUpdate(commands);
  }
  // The checks run in the order call, stop, web. A command that matches none of them, such as a
  // web control message, is labelled "other".
  static std::string Label(const std::shared_ptr<cmd::ICmd>& c) {
    if (std::dynamic_pointer_cast<cmd::ICall>(c))
      return "call";
    if (std::dynamic_pointer_cast<cmd::ICallStop>(c))
      return "stop";
    if (auto web = std::dynamic_pointer_cast<cmd::IWebMsg>(c))
      return "web:" + web->GetText();
    return "other";
  }
  // An optional per-test hook that receives the fetched batch. When it is left empty, the probe
  // only logs.
  std::function<void(const Commands&)> onUpdate;

private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

// Builds a web message with only its text set, cast to the command base type that Post takes.
std::shared_ptr<cmd::ICmd> Web(const std::string& text) {
  auto web = cmd::IWebMsg::New();
  web->SetText(text);
  return std::dynamic_pointer_cast<cmd::ICmd>(web);
}

// The queues reach corvane::IObservable only through a cross-cast. This returns null for a queue
// that does not implement it.
std::shared_ptr<corvane::IObservable> Observable(const std::shared_ptr<pelta::IBase>& queue) {
  return std::dynamic_pointer_cast<corvane::IObservable>(queue);
}

struct QueueTest : ::testing::Test {
  // The tests keep each probe alive through its shared_ptr while the queue holds it by weak
  // reference, so the probe outlives every post in the test.
  std::shared_ptr<Probe> Make(const std::string& name) { return std::make_shared<Probe>(name, log); }
  std::vector<std::string> log;
  std::shared_ptr<cmd::IRequestQueue> requests = cmd::IRequestQueue::New();
  std::shared_ptr<cmd::IResponseQueue> responses = cmd::IResponseQueue::New();
};

} // namespace

// b is attached before a, so each post reaches b first whatever the creation order was. Each of
// the two posts makes a pass of its own.
TEST_F(QueueTest, EveryObserverSeesThePostInAttachmentOrderOnce) {
  auto b = Make("b"), a = Make("a");
  Observable(requests)->Attach(b);
  Observable(requests)->Attach(a);
  requests->Post(Web("1"));
  requests->Post(Web("2"));
  EXPECT_EQ(log, (std::vector<std::string>{"b@request:web:1", "a@request:web:1", "b@request:web:2",
                                           "a@request:web:2"}));
}

TEST_F(QueueTest, OnlyObserversAttachedWhenPostRunsSeeTheCommand) {
  auto early = Make("early"), late = Make("late");
  // During its first update, early attaches late. late therefore misses "first" and sees only
  // "second".
  early->onUpdate = [&](const Commands&) { Observable(requests)->Attach(late); };
  Observable(requests)->Attach(early);
  requests->Post(Web("first"));
  requests->Post(Web("second"));
  EXPECT_EQ(log, (std::vector<std::string>{"early@request:web:first", "early@request:web:second",
                                           "late@request:web:second"}));
}

TEST_F(QueueTest, APostWithoutObserversIsDroppedAndFetchOutsideAPostIsEmpty) {
  // With no observer attached, the command is not kept: the later post and fetch show nothing of
  // "lost" or of the null post.
  requests->Post(Web("lost"));
  requests->Post(nullptr);
  // fetched starts non-empty to show that Fetch clears its argument rather than appending to it.
  Commands fetched{Web("stale")};
  requests->Fetch(fetched);
  EXPECT_TRUE(fetched.empty());
  auto a = Make("a");
  Observable(requests)->Attach(a);
  requests->Post(Web("seen"));
  // Once a's pass has ended, Fetch again yields nothing. The command could only be fetched inside
  // the notification.
  requests->Fetch(fetched);
  EXPECT_TRUE(fetched.empty());
  EXPECT_EQ(log, std::vector<std::string>{"a@request:web:seen"});
}

TEST_F(QueueTest, AResponseObserverMayPostARequestWhileHandlingTheResponse) {
  auto phone = Make("phone"), client = Make("client");
  // Refusing a call: the response pass posts a call stop on the request queue.
  phone->onUpdate = [&](const Commands& commands) {
    for (const auto& c : commands)
      if (std::dynamic_pointer_cast<cmd::ICall>(c))
        requests->Post(std::dynamic_pointer_cast<cmd::ICmd>(cmd::ICallStop::New()));
  };
  Observable(responses)->Attach(phone);
  Observable(requests)->Attach(client);
  // Posting the call runs phone's hook, and its request post notifies client before this Post
  // returns. That is why client's entry comes directly after phone's.
  responses->Post(std::dynamic_pointer_cast<cmd::ICmd>(cmd::ICall::New()));
  EXPECT_EQ(log, (std::vector<std::string>{"phone@response:call", "client@request:stop"}));
}

TEST_F(QueueTest, APostFromInsideTheSameQueuesPassComesInAPassOfItsOwn) {
  auto a = Make("a"), b = Make("b");
  int posted = 0;
  // The hook posts only on its first run. Without the counter, each inner pass would post again
  // and never end.
  a->onUpdate = [&](const Commands&) {
    if (posted++ == 0) {
      requests->Post(Web("inner1"));
      requests->Post(Web("inner2"));
    }
  };
  Observable(requests)->Attach(a);
  Observable(requests)->Attach(b);
  requests->Post(Web("outer"));
  // The two inner posts wait until the outer pass has reached b. They then arrive as one batch: a
  // fetches inner1 and inner2, then b fetches both.
  EXPECT_EQ(log, (std::vector<std::string>{"a@request:web:outer", "b@request:web:outer", "a@request:web:inner1",
                                           "a@request:web:inner2", "b@request:web:inner1", "b@request:web:inner2"}));
}

TEST_F(QueueTest, AQueueReleasedByAnObserverDuringItsPassFinishesThePass) {
  auto a = Make("a"), b = Make("b");
  // Clearing the fixture's pointer during a's update drops one owner of the queue while the queue
  // is still notifying.
  a->onUpdate = [&](const Commands&) { responses.reset(); };
  Observable(responses)->Attach(a);
  Observable(responses)->Attach(b);
  auto queue = responses;
  std::weak_ptr<cmd::IResponseQueue> weak = queue;
  queue.reset();
  // weak.lock() makes a temporary owner that lives until the statement ends. After a resets
  // responses, that temporary still keeps the queue alive, so b is served too.
  weak.lock()->Post(Web("last"));
  // No owner is left once the statement has finished.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(log, (std::vector<std::string>{"a@response:web:last", "b@response:web:last"}));
}

TEST_F(QueueTest, BothQueuesAreObservableAndNotifyingDirectlyDeliversNothing) {
  auto a = Make("a");
  Observable(responses)->Attach(a);
  // Notify without a post gives a an empty fetch, so nothing is logged.
  Observable(responses)->Notify();
  EXPECT_TRUE(log.empty());
  // After Detach, a later post reaches no one.
  Observable(responses)->Detach(a);
  responses->Post(Web("x"));
  EXPECT_TRUE(log.empty());
}
