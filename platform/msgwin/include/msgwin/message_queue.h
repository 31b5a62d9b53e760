// The calling thread's message queue: one ordered queue per thread across all
// the windows it owns. Loops (the plain loop, the wx backend) and drains such
// as a window's barrier drive it through these calls; all act on the caller's
// own queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "msgwin/message_window.h"

namespace msgwin {

constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Serves every waiting send, then up to `maxPosted` posted records (sends
// that arrive meanwhile go first), then the due timers. Returns how many
// handler calls were made.
std::size_t DispatchPending(std::size_t maxPosted = SIZE_MAX);

// Serves waiting sends, then dispatches the oldest record posted to `window`
// only. false when none was queued for it.
bool DispatchWindowMessage(WindowHandle window);

// Serves waiting sends only. Returns how many.
std::size_t ServeSends();

// Blocks until a send or posted record is waiting or a timer is due, at most
// `timeoutMs` of rt::Tick. Dispatches nothing. false on time-out.
bool WaitForMessage(std::uint32_t timeoutMs = kInfinite);

// How many posted records are queued on the calling thread.
std::size_t PostedCount();

// Milliseconds of rt::Tick until the next timer of the calling thread is due
// (0 when one is due now); none when it has no timer.
std::optional<std::uint32_t> NextTimerDelay();

// Installs the calling thread's wake-up hook, called from any thread (never
// under the queue's lock) whenever a record, send or timer change arrives.
// An event loop uses it to schedule a drain; an empty function removes it.
void SetWaker(std::function<void()> waker);

} // namespace msgwin
