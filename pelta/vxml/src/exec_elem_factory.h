// Which VoiceXML element runs where, and by which executor: for a context
// (the parent element's name, or the pseudo-context of an initialisation
// pass such as ">>initform") and an element name, the executor class. An
// element without an entry is skipped. Names compare without regard to case.
// The process-wide table is built once and only read afterwards, so any
// number of interpreters on any threads may use it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exec_elem.h"

namespace rt {
class XmlElement;
}

namespace pelta::vxml::impl {

class ExecElem;
class ExecuteContext;

// The executor classes that elements bind to.
enum E_ExecElem {
  e_execVar,
  e_execScript,
  e_execMeta,
  e_execProperty,
  e_execForm,
  e_execMenu,
  e_execFormItemInit,
  e_execChoiceInit,
  e_execBlock,
  e_execField,
  e_execSubDialog,
  e_execRecord,
  e_execObject,
  e_execAudio,
  e_execBreak,
  e_execPrompt,
  e_execSayAs,
  e_execValue,
  e_execAssign,
  e_execClear,
  e_execDisconnect,
  e_execExit,
  e_execGoto,
  e_execIf,
  e_execLog,
  e_execReprompt,
  e_execReturn,
  e_execThrow,
};

// The executor class's name ("ExecVar").
const char* ExecElemName(E_ExecElem executor);

// One registration: each element of `elements` in each context of
// `contexts` (both split at spaces) runs by `executor`.
struct ExecElemRegistration {
  E_ExecElem executor;
  const char* elements;
  const char* contexts;
};

constexpr size_t kExecElemRegistrationCount = 44;
// The table's registrations, in the order they are made.
extern const std::array<ExecElemRegistration, kExecElemRegistrationCount> kExecElemRegistrations;

class ExecElemFactory {
public:
  // Makes the executor of one class.
  class WorkerBase {
  public:
    virtual ~WorkerBase();
    virtual std::shared_ptr<ExecElem> Create(std::shared_ptr<ExecuteContext> context,
                                             rt::XmlElement* element) const = 0;
  };

  // `T` is an executor class; MakeExecElem comes from exec_elem.h.
  template <class T>
  class Worker : public WorkerBase {
  public:
    std::shared_ptr<ExecElem> Create(std::shared_ptr<ExecuteContext> context,
                                     rt::XmlElement* element) const override {
      return MakeExecElem<T>(std::move(context), element);
    }
  };

  // Binds an executor class to its rows of the table. Each executor's own
  // source binds it as the library loads; a class not bound yet makes
  // nothing, so its elements are skipped.
  static bool BindWorker(E_ExecElem executor, std::shared_ptr<const WorkerBase> worker);


  // The table of kExecElemRegistrations.
  static const ExecElemFactory& Instance();

  // Every (context, element) pair gets `executor`, replacing an earlier
  // entry; an empty contexts text registers under the empty context.
  void Register(E_ExecElem executor, std::string_view contexts, std::string_view elements);
  // Empty when the context or the element has no entry.
  std::optional<E_ExecElem> Find(std::string_view context, std::string_view element) const;
  // The executor for `element` in `context`; empty when the table has no
  // entry or its class is not bound.
  std::shared_ptr<ExecElem> Create(std::string_view context, rt::XmlElement* element,
                                   const std::shared_ptr<ExecuteContext>& executeContext) const;

private:
  struct NoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::map<std::string, std::map<std::string, E_ExecElem, NoCase>, NoCase> m_table;
};

// Binds executor class `T` to `executor`'s rows; for the binders that run
// as the library loads.
template <class T>
bool BindExecElem(E_ExecElem executor) {
  return ExecElemFactory::BindWorker(executor, std::make_shared<ExecElemFactory::Worker<T>>());
}

} // namespace pelta::vxml::impl
