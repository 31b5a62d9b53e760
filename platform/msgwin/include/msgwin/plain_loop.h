// A message loop of our own for the calling thread's queue, for headless
// programs and tests. Run and the Run* calls belong to the thread that built
// the loop; Quit may come from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace msgwin {

namespace detail {
class ThreadQueue;
}

class PlainLoop {
public:
  PlainLoop();
  ~PlainLoop();
  PlainLoop(const PlainLoop&) = delete;
  PlainLoop& operator=(const PlainLoop&) = delete;

  // Dispatches until Quit has been asked and nothing is left to dispatch; a
  // Quit made before Run ends the next Run once the queue is empty.
  void Run();
  void Quit();

  // Dispatches until `done` returns true (checked after every handler call)
  // or `timeoutMs` of rt::Tick passed. Returns done().
  bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

private:
  std::shared_ptr<detail::ThreadQueue> m_queue;
};

} // namespace msgwin
