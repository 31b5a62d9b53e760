// The observer list: one entry per object, expired entries dropped, passes
// over a snapshot so that observers may change the list or notify again.
#include "observer/observer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A second interface, to make weak pointers from two different sides.
class IOtherSide : public pelta::IBase {};

// Each call appends the name to a log shared by all probes, so tests can compare call order across
// observers. The optional hook runs after the logging.
class Probe : public corvane::IObserver, public IOtherSide {
public:
  Probe(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
  void OnUpdate(corvane::IObservable* source) override {
    m_log.push_back(m_name);
    lastSource = source;
    if (onUpdate)
      onUpdate();
  }
  std::function<void()> onUpdate;
  corvane::IObservable* lastSource = nullptr;

private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

// An observable that forwards to its list, as the services do.
class Subject : public corvane::IObservable {
public:
  void Attach(const std::weak_ptr<corvane::IObserver>& o) override { list.Attach(o); }
  void Detach(const std::weak_ptr<corvane::IObserver>& o) override { list.Detach(o); }
  void Notify() override { list.Notify(this); }
  // Public, so tests can call GetSize and Clear directly.
  corvane::tools::ObserverList list;
};

struct ObserverListTest : ::testing::Test {
  std::shared_ptr<Probe> Make(const std::string& name) { return std::make_shared<Probe>(name, log); }
  std::vector<std::string> log;
  Subject subject;
};

} // namespace

TEST_F(ObserverListTest, CallsEveryObserverInAttachmentOrderWithTheSource) {
  auto a = Make("a"), b = Make("b"), c = Make("c");
  // Attached as b, a, c, so the expected order follows attachment, not creation.
  for (const auto& p : {b, a, c})
    subject.Attach(p);
  subject.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(a->lastSource, &subject);
}

TEST_F(ObserverListTest, TheSameObjectThroughTwoInterfacesIsOneEntry) {
  auto a = Make("a");
  std::shared_ptr<IOtherSide> other = a;
  std::weak_ptr<corvane::IObserver> viaObserver = a;
  // Cast from the other interface, this has a different static type but the same ownership record.
  // Attach therefore finds it already listed, and Detach through it removes the single entry.
  std::weak_ptr<corvane::IObserver> viaOther = std::dynamic_pointer_cast<corvane::IObserver>(other);
  subject.Attach(viaObserver);
  subject.Attach(viaOther);
  subject.Attach(viaObserver);
  EXPECT_EQ(subject.list.GetSize(), 1u);
  subject.Notify();
  EXPECT_EQ(log, std::vector<std::string>{"a"});
  subject.Detach(viaOther);
  EXPECT_EQ(subject.list.GetSize(), 0u);
  subject.Notify();
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(ObserverListTest, DetachingAnUnlistedObjectOrNotifyingAnEmptyListDoesNothing) {
  subject.Notify();
  auto a = Make("a"), b = Make("b");
  subject.Attach(a);
  subject.Detach(b);
  subject.Notify();
  EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(ObserverListTest, ADestroyedObserverIsSkippedAndDroppedAtTheNextNotify) {
  auto a = Make("a"), b = Make("b");
  subject.Attach(a);
  subject.Attach(b);
  a.reset();
  // An expired pointer is listed too, and dropped the same way.
  subject.Attach(std::weak_ptr<corvane::IObserver>(Make("never")));
  EXPECT_EQ(subject.list.GetSize(), 3u);
  subject.Notify();
  EXPECT_EQ(log, std::vector<std::string>{"b"});
  // Both expired entries are skipped without a call and detached; only b is left.
  EXPECT_EQ(subject.list.GetSize(), 1u);
}

TEST_F(ObserverListTest, ChangesMadeInsideAPassTakeEffectInTheNextPass) {
  auto selfDetaching = Make("self"), late = Make("late"), other = Make("other");
  selfDetaching->onUpdate = [&] {
    subject.Detach(selfDetaching);
    subject.Attach(late);
  };
  subject.Attach(selfDetaching);
  subject.Attach(other);
  subject.Notify();
  // The pass runs over the snapshot taken before self's hook detached self and attached late. So
  // other is still called in this pass, and late is not.
  EXPECT_EQ(log, (std::vector<std::string>{"self", "other"}));
  log.clear();
  subject.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"other", "late"}));
}

// The snapshot still holds second, so it is called in this pass even though first detached it.
TEST_F(ObserverListTest, AnObserverDetachedDuringAPassByAnotherIsStillCalledInIt) {
  auto first = Make("first"), second = Make("second");
  first->onUpdate = [&] { subject.Detach(second); };
  subject.Attach(first);
  subject.Attach(second);
  subject.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  log.clear();
  subject.Notify();
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST_F(ObserverListTest, ANestedNotificationRunsToItsEndBeforeTheOuterGoesOn) {
  Subject inner;
  auto a = Make("a"), b = Make("b"), x = Make("x"), y = Make("y");
  int depth = 0;
  // a starts the inner subject once and this subject again once.
  a->onUpdate = [&] {
    if (depth++ == 0) {
      inner.Notify();
      subject.Notify();
    }
  };
  inner.Attach(x);
  inner.Attach(y);
  subject.Attach(a);
  subject.Attach(b);
  subject.Notify();
  // a runs the inner pass (x, y), then a nested pass of this subject (a again, with no further
  // nesting, then b). The outer pass then goes on to b.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "x", "y", "a", "b", "b"}));
}

TEST_F(ObserverListTest, ClearInsideAPassEmptiesTheListWithoutDeadlock) {
  auto a = Make("a"), b = Make("b");
  // Clear takes the list's lock, which Notify does not hold during OnUpdate. So this cannot
  // deadlock, and b is still called from the snapshot.
  a->onUpdate = [&] { subject.list.Clear(); };
  subject.Attach(a);
  subject.Attach(b);
  subject.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(subject.list.GetSize(), 0u);
}

TEST_F(ObserverListTest, AnObserverBeingDestroyedCountsAsExpired) {
  // The last strong reference goes inside its own OnUpdate's caller chain:
  // the snapshot's lock() keeps it alive for that call only.
  auto a = Make("a");
  std::weak_ptr<Probe> weak = a;
  a->onUpdate = [&] { a.reset(); };
  subject.Attach(a);
  subject.Notify();
  // Once the call returns, the snapshot's temporary owner was the last, so the probe is gone.
  EXPECT_TRUE(weak.expired());
  subject.Notify();
  EXPECT_EQ(log, std::vector<std::string>{"a"});
  // The second pass finds the entry expired and drops it without calling anything.
  EXPECT_EQ(subject.list.GetSize(), 0u);
}
