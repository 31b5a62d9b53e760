// One interpreter driven by the test host: a PCM session at 8 kHz with 20 ms
// packets over a runtime of its own (or a shared one), its handler, fixture
// speech and driver, and the readings the tests compare.
#pragma once

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "pelta/vxml/interpreter.h"

namespace vxmltest {

inline const std::string kDocs = VXML_TEST_DOCS;

struct Host {
  static constexpr unsigned kRate = 8000;
  static constexpr uint32_t kPacketMs = 20;
  static constexpr uint32_t kPacketBytes = kRate / 1000 * kPacketMs * 2;
  static constexpr unsigned kMaxBranches = 100000;
  static constexpr unsigned kMaxStackDepth = 8;

  explicit Host(std::shared_ptr<pelta::js::IRuntime> shared = nullptr)
      : runtime(shared ? std::move(shared) : pelta::js::IRuntime::New(0)) {
    interpreter->SetHandler(handler);
    interpreter->SetTTS(tts);
  }

  bool Open(const std::string& initScript = {}) {
    return interpreter->Open(pelta::codec::E_Type(0), kRate, runtime, initScript, 0, kMaxBranches, kMaxStackDepth);
  }
  bool Start(const std::string& target) { return interpreter->Start(kDocs + "/" + target, nullptr); }

  // "label=message" of every OnLog, in order.
  std::vector<std::string> Logs() const {
    std::vector<std::string> logs;
    for (const vxmlhost::Call& call : handler->Calls("OnLog"))
      logs.push_back(call.args[0] + "=" + call.args[1]);
    return logs;
  }
  // The clock of the first OnLog with this label; -1 when none came.
  long LogClock(const std::string& label) const {
    for (const vxmlhost::Call& call : handler->Calls("OnLog"))
      if (call.args[0] == label)
        return long(call.clockMs);
    return -1;
  }
  // Heap bytes in use after a collection of the whole runtime (through a
  // context of its own), so that the engine's garbage does not count.
  size_t HeapInUse() const {
    if (auto probe = runtime->NewContext(0))
      probe->GC();
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
  }
  std::vector<vxmlhost::Heard> Heard() const { return driver.HeardFrom(*tts, kRate); }
  std::vector<std::string> HeardTexts() const { return vxmlhost::Texts(Heard()); }

  std::shared_ptr<pelta::js::IRuntime> runtime;
  std::shared_ptr<pelta::vxml::IInterpreter> interpreter = pelta::vxml::IInterpreter::New();
  vxmlhost::Driver driver{interpreter, kPacketBytes, kPacketMs};
  std::shared_ptr<vxmlhost::RecordingHandler> handler = std::make_shared<vxmlhost::RecordingHandler>(driver);
  std::shared_ptr<vxmlhost::FixtureTTS> tts = std::make_shared<vxmlhost::FixtureTTS>(kRate);
};

// The scopes a dialogue that ended leaves: its application, its document
// unless a failed move to another file dropped it, and the last dialog with
// the item it was in unless a transfer or an injected event dropped them.
// Never a handler's or a nested item's: those go as they unwind.
inline bool EndedScopePath(const std::string& path) {
  return path == "session.application" || path == "session.application.document" ||
         path == "session.application.document.dialog" || path == "session.application.document.dialog.anonymous";
}

} // namespace vxmltest
