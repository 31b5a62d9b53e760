// Drives the calling thread's message queue from the wxWidgets event loop, so
// the program's windows and the hidden message windows share one GUI thread.
// Build and destroy it on the wx GUI thread once the wx application exists;
// it serves every loop wx runs there, modal dialogs' loops included.
#pragma once

#include <memory>

namespace msgwin {

class WxLoopBackend {
public:
  WxLoopBackend();
  ~WxLoopBackend();
  WxLoopBackend(const WxLoopBackend&) = delete;
  WxLoopBackend& operator=(const WxLoopBackend&) = delete;

private:
  class Pump;
  struct Link;
  std::unique_ptr<Pump> m_pump;
  std::shared_ptr<Link> m_link;
};

} // namespace msgwin
