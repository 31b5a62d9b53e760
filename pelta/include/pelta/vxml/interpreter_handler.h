// IInterpreterHandler: what a dialogue asks of its host. The interpreter
// holds it weakly and skips a call once the host object is gone; calls come
// on the thread that drives the interpreter, with the interpreter's own lock
// held, and may call that interpreter again.
#pragma once

#include <memory>
#include <string>

#include "pelta/array.h"
#include "pelta/base.h"

namespace pelta::vxml {

class PELTA_API IInterpreterHandler : public IBase {
public:
  ~IInterpreterHandler() override;
  // An "object" element; an empty result makes it unsupported.
  virtual std::shared_ptr<IBase> CreateObject(const std::string& classId,
                                              const std::shared_ptr<IArray>& params) = 0;
  // The document handled the hang-up and ends.
  virtual void OnDisconnect() = 0;
  virtual void OnDocumentLoaded(const std::string& previousPath, const std::string& newPath) = 0;
  // An event no handler took, or a failure the dialogue cannot handle.
  virtual void OnError(const std::string& event, const std::string& message, const std::string& element) = 0;
  virtual void OnLog(const std::string& label, const std::string& message) = 0;
};

} // namespace pelta::vxml
