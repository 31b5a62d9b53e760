// The runtime behind IRuntime: owns one engine (thread, heap) and hands
// itself to each context it makes, so it outlives them.
#pragma once

#include <memory>

#include "js_engine.h"
#include "pelta/js/runtime.h"

namespace pelta::js::impl {

class Runtime final : public IRuntime, public std::enable_shared_from_this<Runtime> {
public:
  Runtime(unsigned maxBytes, std::shared_ptr<Engine> engine);
  ~Runtime() override;

  unsigned GetMaxBytes() const override { return m_maxBytes; }
  std::shared_ptr<IContext> NewContext(unsigned stackChunkSize) override;

  Engine& GetEngine() const { return *m_engine; }

private:
  const unsigned m_maxBytes;
  std::shared_ptr<Engine> m_engine;
};

} // namespace pelta::js::impl
