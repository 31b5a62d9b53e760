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

constexpr int kCodeIdleDisplay = 4097;
// Codes whose first argument is a text for the display.
constexpr int kTextCodes[] = {4100, 4099, 4102, 8204, 8203, 8231, 260};

bool CarriesText(int code) {
  return std::find(std::begin(kTextCodes), std::end(kTextCodes), code) != std::end(kTextCodes);
}

struct Event {
  int event;
  int value;
};

class Handset {
public:
  static Handset& Instance() {
    static Handset handset;
    return handset;
  }

  Handset() : m_thread([this] { Run(); }) {}

  ~Handset() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  int Control(int code, intptr_t argument1, intptr_t argument2) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Call call{code, argument1, argument2, {}};
    if (CarriesText(code)) {
      call.text = argument1 ? reinterpret_cast<const char*>(argument1) : "";
      call.argument1 = 0;
      m_display = call.text;
    }
    m_log.push_back(call);
    if (code == kCodeIdleDisplay)
      m_display.clear();
    if (code == kCodeReadModel && argument1)
      std::memcpy(reinterpret_cast<void*>(argument1), &m_model, sizeof m_model);
    if ((code == kCodeKeyQueryA || code == kCodeKeyQueryB) && argument1)
      std::memcpy(reinterpret_cast<void*>(argument1), &m_answer, sizeof m_answer);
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
    m_idle.wait(lock, [&] { return m_events.empty() && !m_running; });
  }

  void Reset() {
    WaitIdle();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = nullptr;
    m_context = nullptr;
    m_model = 0;
    m_answer = 0;
    m_refuse = false;
    m_log.clear();
    m_display.clear();
  }

  template <typename F> auto Locked(F&& f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return f();
  }

  uint32_t m_model = 0;
  uint16_t m_answer = 0;
  bool m_refuse = false;
  YL_DeviceCallback m_callback = nullptr;
  std::vector<Call> m_log;
  std::string m_display;

private:
  int Register(std::unique_lock<std::mutex>& lock, YL_DeviceCallback callback, void* context) {
    if (callback && m_refuse)
      return 0;
    m_callback = callback;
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
      YL_DeviceCallback callback = m_callback;
      void* context = m_context;
      if (callback) {
        m_running = true;
        lock.unlock();
        callback(event.event, event.value, context);
        lock.lock();
        m_running = false;
      }
      m_idle.notify_all();
    }
  }

  std::mutex m_mutex;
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
  Handset::Instance().Locked([&] { Handset::Instance().m_model = model; });
}

void SetKeyQueryAnswer(uint16_t answer) {
  Handset::Instance().Locked([&] { Handset::Instance().m_answer = answer; });
}

void RefuseRegistrations(bool refuse) {
  Handset::Instance().Locked([&] { Handset::Instance().m_refuse = refuse; });
}

bool HasCallback() {
  return Handset::Instance().Locked([] { return Handset::Instance().m_callback != nullptr; });
}

void PressKey(int key) { Handset::Instance().Queue(YL_EVENT_KEY, key); }
void Hook(bool lifted) { Handset::Instance().Queue(lifted ? YL_EVENT_HOOK_UP : YL_EVENT_HOOK_DOWN, 0); }
void Speaker(int value) { Handset::Instance().Queue(YL_EVENT_SPEAKER, value); }
void ModelEvent() { Handset::Instance().Queue(YL_EVENT_MODEL, 0); }
void WaitIdle() { Handset::Instance().WaitIdle(); }

std::vector<Call> Calls() {
  return Handset::Instance().Locked([] { return Handset::Instance().m_log; });
}

std::vector<int> Codes() {
  std::vector<int> codes;
  for (const Call& call : Calls())
    codes.push_back(call.code);
  return codes;
}

void ClearLog() {
  Handset::Instance().Locked([] { Handset::Instance().m_log.clear(); });
}

std::string Display() {
  return Handset::Instance().Locked([] { return Handset::Instance().m_display; });
}

} // namespace handsetsim

extern "C" int YL_DeviceIoControl(int code, intptr_t argument1, intptr_t argument2, intptr_t,
                                  intptr_t, intptr_t) {
  return handsetsim::Handset::Instance().Control(code, argument1, argument2);
}
