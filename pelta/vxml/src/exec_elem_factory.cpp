// The element table: the registrations and their lookup.
#include "exec_elem_factory.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "exec_elem.h"
#include "runtime/xml.h"

namespace pelta::vxml::impl {

namespace {

// Elements whose children are executable content; each word is a context for the rows that use it.
constexpr const char* kExecutable = "block catch noinput nomatch error help filled if";
// Elements that hold prompts directly.
constexpr const char* kPromptHolders = "menu field record subdialog object";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Splits at spaces and drops empty words: " a  b " gives "a" and "b", and empty or all-space text
// gives no words. The views point into the given text.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos)
      break;
    const size_t end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

} // namespace

// A row with several elements or contexts expands to every pair. A later row for the same pair
// replaces an earlier one.
const std::array<ExecElemRegistration, kExecElemRegistrationCount> kExecElemRegistrations = {{
    // The document's initialisation pass, and its dialogs.
    {e_execVar, "var", ">>initvxml"},
    {e_execScript, "script", ">>initvxml"},
    {e_execMeta, "meta", ">>initvxml"},
    {e_execProperty, "property", ">>initvxml"},
    {e_execForm, "form", "vxml"},
    {e_execMenu, "menu", "vxml"},
    // A dialog's initialisation pass, then its items' declaration.
    {e_execVar, "var", ">>initdialog"},
    {e_execScript, "script", ">>initdialog"},
    {e_execProperty, "property", ">>initdialog"},
    {e_execFormItemInit, "block field subdialog record object", ">>initform"},
    {e_execChoiceInit, "choice", ">>initmenu"},
    // Form items, and a form item's initialisation.
    {e_execBlock, "block", "form"},
    {e_execField, "field", "form"},
    {e_execSubDialog, "subdialog", "form"},
    {e_execRecord, "record", "form"},
    {e_execObject, "object", "form"},
    {e_execProperty, "property", ">>initformitem"},
    // Prompts and their content.
    {e_execAudio, "audio", kPromptHolders},
    {e_execBreak, "break", kPromptHolders},
    {e_execPrompt, "prompt", kPromptHolders},
    {e_execSayAs, "say-as", kPromptHolders},
    {e_execValue, "value", kPromptHolders},
    {e_execAudio, "audio", "prompt choice"},
    {e_execBreak, "break", "prompt choice"},
    {e_execSayAs, "say-as", "prompt choice"},
    {e_execValue, "value", "prompt choice"},
    {e_execValue, "value", "say-as"},
    // Executable content.
    {e_execAssign, "assign", kExecutable},
    {e_execAudio, "audio", kExecutable},
    {e_execBreak, "break", kExecutable},
    {e_execClear, "clear", kExecutable},
    {e_execDisconnect, "disconnect", kExecutable},
    {e_execExit, "exit", kExecutable},
    {e_execGoto, "goto", kExecutable},
    {e_execIf, "if", kExecutable},
    {e_execLog, "log", kExecutable},
    {e_execPrompt, "prompt", kExecutable},
    {e_execReprompt, "reprompt", kExecutable},
    {e_execReturn, "return", kExecutable},
    {e_execSayAs, "say-as", kExecutable},
    {e_execScript, "script", kExecutable},
    {e_execThrow, "throw", kExecutable},
    {e_execValue, "value", kExecutable},
    {e_execVar, "var", kExecutable},
}};

// Indexed by the enumerator. The static_assert ties the name count to the last enumerator, so an
// added executor class needs its name here too.
const char* ExecElemName(E_ExecElem executor) {
  static const char* const kNames[] = {
      "ExecVar",      "ExecScript",   "ExecMeta",        "ExecProperty",   "ExecForm",     "ExecMenu",
      "ExecFormItemInit", "ExecChoiceInit", "ExecBlock", "ExecField",      "ExecSubDialog", "ExecRecord",
      "ExecObject",   "ExecAudio",    "ExecBreak",       "ExecPrompt",     "ExecSayAs",    "ExecValue",
      "ExecAssign",   "ExecClear",    "ExecDisconnect",  "ExecExit",       "ExecGoto",     "ExecIf",
      "ExecLog",      "ExecReprompt", "ExecReturn",      "ExecThrow",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == e_execThrow + 1);
  return kNames[executor];
}

// Case-insensitive order over ASCII letters, so "Form" and "form" are the same key. Being
// transparent, it lets Find look up string views without building strings.
bool ExecElemFactory::NoCase::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

namespace {
// Built as the library loads, before any interpreter can exist.
const bool g_tableBuilt = (ExecElemFactory::Instance(), true);
} // namespace

// Built at most once, thread-safely as C++ function-local statics are, and only read afterwards.
const ExecElemFactory& ExecElemFactory::Instance() {
  static const ExecElemFactory table = [] {
    ExecElemFactory f;
    for (const auto& r : kExecElemRegistrations)
      f.Register(r.executor, r.contexts, r.elements);
    return f;
  }();
  return table;
}

void ExecElemFactory::Register(E_ExecElem executor, std::string_view contexts, std::string_view elements) {
  std::vector<std::string_view> contextNames = Split(contexts);
  // An empty context text still yields one entry, under the empty context.
  if (contexts.empty())
    contextNames.emplace_back();
  for (std::string_view context : contextNames) {
    // The index operator creates the context's inner table on first use.
    auto& byElement = m_table[std::string(context)];
    for (std::string_view element : Split(elements))
      byElement.insert_or_assign(std::string(element), executor);
  }
}

ExecElemFactory::WorkerBase::~WorkerBase() = default;

namespace {

struct WorkerTable {
  std::mutex mutex;
  // One slot per executor class, from e_execVar through e_execThrow.
  std::array<std::shared_ptr<const ExecElemFactory::WorkerBase>, e_execThrow + 1> workers;
};

WorkerTable& Workers() {
  static WorkerTable table;
  return table;
}

} // namespace

// at() rejects an out-of-range executor with std::out_of_range. Returning a value lets a binder
// initialise a namespace-scope bool as the library loads. Binding again replaces the worker.
bool ExecElemFactory::BindWorker(E_ExecElem executor, std::shared_ptr<const WorkerBase> worker) {
  WorkerTable& table = Workers();
  std::lock_guard lock(table.mutex);
  table.workers.at(executor) = std::move(worker);
  return true;
}

std::shared_ptr<ExecElem> ExecElemFactory::Create(std::string_view context, rt::XmlElement* element,
                                                  const std::shared_ptr<ExecuteContext>& executeContext) const {
  if (!element)
    return nullptr;
  const std::optional<E_ExecElem> executor = Find(context, element->GetName());
  if (!executor)
    return nullptr;
  // The worker is copied under the lock and used after it is released. This way a concurrent
  // BindWorker cannot destroy it during creation, and the lock is not held while an executor is
  // built.
  std::shared_ptr<const WorkerBase> worker;
  {
    WorkerTable& table = Workers();
    std::lock_guard lock(table.mutex);
    worker = table.workers[*executor];
  }
  return worker ? worker->Create(executeContext, element) : nullptr;
}

// Two lookups, context then element, both without regard to case. "Field" under "Form" finds
// e_execField, while "Var" under "FORM" finds nothing because "var" is not listed under "form".
std::optional<E_ExecElem> ExecElemFactory::Find(std::string_view context, std::string_view element) const {
  const auto byContext = m_table.find(context);
  if (byContext == m_table.end())
    return std::nullopt;
  const auto entry = byContext->second.find(element);
  if (entry == byContext->second.end())
    return std::nullopt;
  return entry->second;
}

} // namespace pelta::vxml::impl
