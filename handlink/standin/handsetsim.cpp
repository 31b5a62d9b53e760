// libhandsetsim.so: the stand-in for the handset maker's library. One
// simulated handset answers the control calls, logs them with what its
// display shows, and reports the test's key, hook and speaker actions to the
// registered callback on a thread of its own.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

#include "handsetsim/test_side.h"

namespace handsetsim {
namespace {

// Not one of kTextCodes, so its arguments are logged as given; Control clears the display only
// after the log entry is made.
constexpr int kCodeIdleDisplay = 4097;
// Codes whose first argument is a text for the display.
constexpr int kTextCodes[] = {4100, 4099, 4102, 8204, 8203, 8231, 260};

// A linear search over the seven codes in kTextCodes.
bool CarriesText(int code) {
  return std::find(std::begin(kTextCodes), std::end(kTextCodes), code) != std::end(kTextCodes);
}

struct Event {
  int event;
  int value;
};

// What the test side sets and reads.
struct State {
  uint32_t model = 0;
  uint16_t keyAnswer = 0;
  bool refuse = false;
  YL_DeviceCallback callback = nullptr;
  std::vector<Call> log;
  std::string display;
};

class Handset {
public:
  // The function-local static is built on the first call from any thread, and its thread starts at
  // that moment. It is destroyed at program exit, which stops and joins that thread.
  static Handset& Instance() {
    static Handset handset;
    return handset;
  }

  // m_thread is the last member declared, so the mutex, condition variables, queue and flags all
  // exist before Run starts on the new thread.
  Handset() : m_thread([this] { Run(); }) {}

  ~Handset() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Set under the mutex so that Run's wait predicate sees it. Run checks m_stop before the
      // queue, so events still queued are dropped and not delivered.
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  // The whole call holds m_mutex, so writes to the log, display and state are ordered against the
  // test side and Run. Register receives the lock so that it can wait on it.
  int Control(int code, intptr_t argument1, intptr_t argument2) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Call call{code, argument1, argument2, {}};
    // The text is copied into the log entry while the caller's pointer is still valid. argument1
    // is zeroed so that logged entries compare equal whatever address was passed. A null text
    // shows as empty.
    if (CarriesText(code)) {
      call.text = argument1 ? reinterpret_cast<const char*>(argument1) : "";
      call.argument1 = 0;
      m_state.display = call.text;
    }
    m_state.log.push_back(call);
    if (code == kCodeIdleDisplay)
      m_state.display.clear();
    // memcpy writes exactly the field's size: 4 bytes for the model, 2 for the key answer. A null
    // address writes nothing, but the call is still logged and answered 1.
    if (code == kCodeReadModel && argument1)
      std::memcpy(reinterpret_cast<void*>(argument1), &m_state.model, sizeof m_state.model);
    if ((code == kCodeKeyQueryA || code == kCodeKeyQueryB) && argument1)
      std::memcpy(reinterpret_cast<void*>(argument1), &m_state.keyAnswer, sizeof m_state.keyAnswer);
    // Code 0 is logged like any other code before registration is tried, so a refused registration
    // still shows in the log.
    if (code == YL_REGISTER_CALLBACK)
      return Register(lock, reinterpret_cast<YL_DeviceCallback>(argument1),
                      reinterpret_cast<void*>(argument2));
    return 1;
  }

  void Queue(int event, int value) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back({event, value});
    }
    m_wake.notify_all();
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checked under the mutex. Run holds the lock from popping an event until m_running is set, so
    // no event slips between the two conditions. Run notifies m_idle after every event.
    m_idle.wait(lock, [&] { return m_events.empty() && !m_running; });
  }

  void Reset() {
    WaitIdle();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = State{};
    // m_context lives outside State, so it is cleared on its own.
    m_context = nullptr;
  }

  // f runs under the mutex and its result type is deduced, so Calls gets a copy of the log made
  // under the lock.
  template <typename F> auto WithState(F&& f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return f(m_state);
  }

private:
  int Register(std::unique_lock<std::mutex>& lock, YL_DeviceCallback callback, void* context) {
    // Refusal applies only to a non-null callback, so unregistering is taken even while refusing.
    // Waiting on m_idle releases m_mutex, which lets Run relock it, clear m_running and notify.
    if (callback && m_state.refuse)
      return 0;
    m_state.callback = callback;
    m_context = context;
    // The caller may free what the callback uses once this returns; on our
    // own thread the running callback is the caller itself.
    if (!callback && std::this_thread::get_id() != m_thread.get_id())
      m_idle.wait(lock, [&] { return !m_running; });
    return 1;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stop || !m_events.empty(); });
      if (m_stop)
        return;
      Event event = m_events.front();
      m_events.pop_front();
      // Copied under the lock, so a registration change made while this callback runs affects only
      // later events.
      YL_DeviceCallback callback = m_state.callback;
      void* context = m_context;
      if (callback) {
        // m_running tells Register and WaitIdle that a callback is in flight while the mutex is
        // released. The callback runs unlocked so that it may call Control itself, for example to
        // unregister, without deadlock.
        m_running = true;
        lock.unlock();
        callback(event.event, event.value, context);
        lock.lock();
        m_running = false;
      }
      // Notifies even when no callback was set, so WaitIdle also returns for events that were
      // dropped.
      m_idle.notify_all();
    }
  }

  std::mutex m_mutex;
  State m_state;
  std::condition_variable m_wake; // an event queued, or stop
  std::condition_variable m_idle; // an event delivered or a callback ended
  std::deque<Event> m_events;
  void* m_context = nullptr;
  bool m_running = false;
  bool m_stop = false;
  std::thread m_thread;
};

} // namespace

void Reset() { Handset::Instance().Reset(); }

void SetModel(uint32_t model) {
  Handset::Instance().WithState([&](State& s) { s.model = model; });
}

void SetKeyQueryAnswer(uint16_t answer) {
  Handset::Instance().WithState([&](State& s) { s.keyAnswer = answer; });
}

void RefuseRegistrations(bool refuse) {
  Handset::Instance().WithState([&](State& s) { s.refuse = refuse; });
}

bool HasCallback() {
  return Handset::Instance().WithState([](State& s) { return s.callback != nullptr; });
}

void PressKey(int key) { Handset::Instance().Queue(YL_EVENT_KEY, key); }
void Hook(bool lifted) { Handset::Instance().Queue(lifted ? YL_EVENT_HOOK_UP : YL_EVENT_HOOK_DOWN, 0); }
void Speaker(int value) { Handset::Instance().Queue(YL_EVENT_SPEAKER, value); }
void ModelEvent() { Handset::Instance().Queue(YL_EVENT_MODEL, 0); }
void WaitIdle() { Handset::Instance().WaitIdle(); }

std::vector<Call> Calls() {
  return Handset::Instance().WithState([](State& s) { return s.log; });
}

std::vector<int> Codes() {
  std::vector<int> codes;
  for (const Call& call : Calls())
    codes.push_back(call.code);
  return codes;
}

void ClearLog() {
  Handset::Instance().WithState([](State& s) { s.log.clear(); });
}

std::string Display() {
  return Handset::Instance().WithState([](State& s) { return s.display; });
}

} // namespace handsetsim

extern "C" int YL_DeviceIoControl(int code, intptr_t argument1, intptr_t argument2, intptr_t,
                                  intptr_t, intptr_t) {
  // The three reserved arguments are ignored.
  return handsetsim::Handset::Instance().Control(code, argument1, argument2);
}
