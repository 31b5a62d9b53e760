// Window classes, the table of live windows, and the public calls that route
// posts and sends to the owner thread's queue.
#include "msgwin/message_window.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "msgwin/fault_injection.h"
#include "msgwin/gui_safe_wait.h"
#include "msgwin/message_queue.h"
#include "registry.h"
#include "runtime/sync_point.h"
#include "thread_queue.h"

namespace msgwin {
namespace detail {
namespace {

// One lock guards the class set, the window map and the handle counter; handlers are never called
// while it is held, since every caller copies the entry out first.
struct Registry {
  std::mutex mutex;
  std::unordered_set<std::string> classes;
  std::unordered_map<WindowHandle, std::shared_ptr<WindowEntry>> windows;
  WindowHandle next = 1;
  // Read and written without the lock, so the test hook can flip it while other threads create
  // windows.
  std::atomic<bool> failCreation{false};
};

// Never destroyed: threads may still post while the process exits.
Registry& Table() {
  static Registry* table = new Registry;
  return *table;
}

} // namespace

// Returns a shared reference, so the caller can keep using the handler and queue even if the
// window is destroyed meanwhile; null for an unknown or stale handle.
std::shared_ptr<WindowEntry> FindWindow(WindowHandle window) {
  Registry& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.windows.find(window);
  return it == table.windows.end() ? nullptr : it->second;
}

void ForgetWindowsOf(const ThreadQueue* queue) {
  std::vector<std::shared_ptr<WindowEntry>> gone;
  Registry& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (auto it = table.windows.begin(); it != table.windows.end();) {
    // Matched by queue identity, so every window created on the closing thread goes, whatever its
    // class.
    if (it->second->queue.get() == queue) {
      gone.push_back(std::move(it->second));
      it = table.windows.erase(it);
    } else {
      ++it;
    }
  }
  // `gone` is released after the lock (declared first, destroyed last).
}

} // namespace detail

using detail::CurrentQueue;
using detail::FindWindow;

bool RegisterWindowClass(const std::string& className) {
  if (className.empty())
    return false;
  auto& table = detail::Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.classes.insert(className).second;
}

bool IsWindowClassRegistered(const std::string& className) {
  auto& table = detail::Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.classes.count(className) != 0;
}

WindowHandle CreateWindow(const std::string& className, Handler handler) {
  if (!handler)
    return 0;
  auto& table = detail::Table();
  // Checked before allocating and without the lock; while the hook is on, creation fails even for
  // a registered class.
  if (table.failCreation.load())
    return 0;
  auto entry = std::make_shared<detail::WindowEntry>();
  entry->className = className;
  entry->handler = std::move(handler);
  // Binds the window to the calling thread's queue, which decides where its handler runs and where
  // its records wait.
  entry->queue = CurrentQueue();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (!table.classes.count(className))
    return 0;
  // Handles come from a counter starting at 1 that only grows, so 0 is free to mean failure and no
  // destroyed window's handle is handed out again.
  entry->handle = table.next++;
  table.windows.emplace(entry->handle, entry);
  return entry->handle;
}

bool DestroyWindow(WindowHandle window) {
  std::shared_ptr<detail::WindowEntry> entry;
  {
    auto& table = detail::Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.windows.find(window);
    // Ownership is checked under the same lock as the erase, so the entry cannot change between
    // the two.
    if (it == table.windows.end() || !it->second->queue->IsOwner())
      return false;
    entry = std::move(it->second);
    table.windows.erase(it);
  }
  // Runs after the table lock is released; the entry and its handler are freed when this function
  // returns, also outside that lock.
  entry->queue->PurgeWindow(window);
  return true;
}

bool IsWindow(WindowHandle window) { return FindWindow(window) != nullptr; }

bool IsOwnerThread(WindowHandle window) {
  auto entry = FindWindow(window);
  return entry && entry->queue->IsOwner();
}

std::string GetWindowClass(WindowHandle window) {
  auto entry = FindWindow(window);
  return entry ? entry->className : std::string();
}

bool Post(WindowHandle window, unsigned message, WParam wparam, LParam lparam, Payload payload) {
  auto entry = FindWindow(window);
  if (!entry)
    return false;
  detail::Record record{window, message, wparam, lparam, std::move(payload)};
  return entry->queue->Enqueue(record);
}

LResult Send(WindowHandle window, unsigned message, WParam wparam, LParam lparam) {
  auto entry = FindWindow(window);
  if (!entry)
    return 0;
  // On the owner thread the handler runs directly, so a handler sending to its own thread's
  // windows does not wait on itself.
  if (entry->queue->IsOwner())
    return entry->handler(message, wparam, lparam);
  detail::SendRequest request;
  request.window = window;
  request.message = message;
  request.wparam = wparam;
  request.lparam = lparam;
  // The reply comes back through the sender's own queue, which serves sends to the sender's
  // windows while it waits, so two threads sending to each other do not deadlock.
  request.replyTo = CurrentQueue();
  // Fails when the owner thread has already closed its queue, giving 0.
  if (!entry->queue->EnqueueSend(request))
    return 0;
  // Drops this call's reference to the entry so the blocked wait does not keep the handler alive.
  entry.reset();
  request.replyTo->WaitReply(request);
  return request.result;
}

bool SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs) {
  auto entry = FindWindow(window);
  if (!entry || !entry->queue->IsOwner())
    return false;
  return entry->queue->SetTimer(window, id, periodMs);
}

bool KillTimer(WindowHandle window, std::uintptr_t id) {
  auto entry = FindWindow(window);
  if (!entry || !entry->queue->IsOwner())
    return false;
  return entry->queue->KillTimer(window, id);
}

// The calling thread's queue.

std::size_t DispatchPending(std::size_t maxPosted) { return CurrentQueue()->DispatchPending(maxPosted); }

bool DispatchWindowMessage(WindowHandle window) { return CurrentQueue()->DispatchWindowMessage(window); }

std::size_t ServeSends() { return CurrentQueue()->ServeSends(); }

bool WaitForMessage(std::uint32_t timeoutMs) { return CurrentQueue()->WaitForWork(timeoutMs, false); }

std::size_t PostedCount() { return CurrentQueue()->PostedCount(); }

std::optional<std::uint32_t> NextTimerDelay() {
  std::uint32_t delay;
  if (!CurrentQueue()->NextTimerDelay(delay))
    return std::nullopt;
  return delay;
}

void SetWaker(std::function<void()> waker) { CurrentQueue()->SetWaker(std::move(waker)); }

bool WaitServingSends(const std::function<bool()>& ready, std::uint32_t timeoutMs) {
  return CurrentQueue()->WaitServingSends(ready, timeoutMs);
}

bool WaitServingSends(rt::SyncPoint& event, std::uint32_t timeoutMs) {
  return WaitServingSends([&event] { return event.Wait(0); }, timeoutMs);
}

namespace fault {
void FailWindowCreation(bool fail) { detail::Table().failCreation = fail; }
} // namespace fault

} // namespace msgwin
