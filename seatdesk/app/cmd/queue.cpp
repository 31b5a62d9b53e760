// cmd::impl::RequestQueue and ResponseQueue: a post notifies every observer
// at once, under the queue's recursive lock so that observers can Fetch (and
// a response observer can post a request) from inside the pass.
#include <mutex>

#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "observer/observable.h"
#include "observer/observer_list.h"

namespace cmd::impl {

template <class Interface>
class commandQueue : public Interface,
                     public corvane::IObservable,
                     public std::enable_shared_from_this<commandQueue<Interface>> {
public:
  void Post(const std::shared_ptr<ICmd>& command) override {
    if (!command)
      return;
    // An observer may drop the last other reference during the pass.
    const auto self = this->weak_from_this().lock();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_notifying) {
      // Posted by an observer of this very queue: its own pass comes once
      // the running one has ended, so nobody sees a command twice or misses one.
      m_deferred.push_back(command);
      return;
    }
    m_pending.push_back(command);
    m_notifying = true;
    for (;;) {
      Notify();
      if (m_deferred.empty())
        break;
      m_pending.swap(m_deferred);
    }
    m_notifying = false;
  }

  void Fetch(std::vector<std::shared_ptr<ICmd>>& commands) override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    commands = m_pending;
  }

  void Attach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Attach(observer); }
  void Detach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Detach(observer); }

  // A command is delivered in one pass only.
  void Notify() override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_observers.Notify(this);
    m_pending.clear();
  }

private:
  std::recursive_mutex m_mutex;
  corvane::tools::ObserverList m_observers;
  std::vector<std::shared_ptr<ICmd>> m_pending;
  std::vector<std::shared_ptr<ICmd>> m_deferred;
  bool m_notifying = false;
};

class RequestQueue : public commandQueue<IRequestQueue> {};
class ResponseQueue : public commandQueue<IResponseQueue> {};

} // namespace cmd::impl

namespace cmd {

std::shared_ptr<IRequestQueue> IRequestQueue::New() { return std::make_shared<impl::RequestQueue>(); }
std::shared_ptr<IResponseQueue> IResponseQueue::New() { return std::make_shared<impl::ResponseQueue>(); }

} // namespace cmd
