// An ECMAScript engine instance: its own heap with a garbage-collection limit
// and its own engine thread, which runs every script of the contexts it makes.
// Runtimes run in parallel; any thread may use one.
#pragma once

#include <memory>

#include "pelta/base.h"

namespace pelta::js {

class IContext;

class PELTA_API IRuntime : public IBase {
public:
  // `maxBytes` is raised to 65,536; the engine's heap gets at least 8 MiB,
  // the smallest it starts with. Empty when the engine cannot start (also
  // after the library's shutdown).
  static std::shared_ptr<IRuntime> New(unsigned maxBytes);

  ~IRuntime() override;
  virtual unsigned GetMaxBytes() const = 0;
  // A context with its root scope current; `stackChunkSize` is raised to
  // 16,384 and kept only to be read back. Empty on an engine failure. Each
  // context keeps its runtime alive.
  virtual std::shared_ptr<IContext> NewContext(unsigned stackChunkSize) = 0;
};

} // namespace pelta::js
