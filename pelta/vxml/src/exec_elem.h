// The executor framework: every VoiceXML element runs as an executor made
// by the element table, stepped by its parent until it says it is finished.
// Executors run their children, register and select "catch" handlers, and
// leave by the transfers of exec_transfer.h. Executors run on the thread
// that drives the interpreter, one step at a time.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "exec_transfer.h"

namespace rt {
class XmlElement;
}

namespace pelta::vxml::impl {

class ExecuteContext;

class ExecElem {
public:
  ExecElem(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  virtual ~ExecElem();
  ExecElem(const ExecElem&) = delete;
  ExecElem& operator=(const ExecElem&) = delete;

  // One step: true to be called again on a later step, false when finished.
  virtual bool Execute() = 0;
  // Runs every child element the table knows in this element's context to
  // its end, and speaks every text child.
  virtual void ExecuteChildren();

  // The handler children of the element into the innermost catch level.
  void RegisterCatches();
  // Runs the handler the event selects; an event without one is reported
  // and counts as handled. An event raised while handling is handled here
  // again, up to the session's maximum stack depth.
  void HandleEvent(const Event& event);
  void HandleEvent(const Event& event, unsigned& depth);
  // The element's "cond" attribute as a script condition; an absent one is
  // true when optional, else "error.semantic".
  bool EvalCond(const rt::XmlElement* element, bool optional);

  const std::shared_ptr<ExecuteContext>& GetContext() const { return m_context; }
  rt::XmlElement* GetElement() const { return m_element; }

private:
  std::shared_ptr<ExecuteContext> m_context;
  rt::XmlElement* m_element;
};

// What an executor pushes while it lives, popped in reverse order: a script
// scope (null for none), a property level, a catch level with the element's
// handlers registered.
class ExecLevels {
public:
  ExecLevels(ExecElem& owner, const char* scope, bool property, bool catches);
  ~ExecLevels();
  ExecLevels(const ExecLevels&) = delete;
  ExecLevels& operator=(const ExecLevels&) = delete;

private:
  ExecuteContext& m_context;
  bool m_scope;
  bool m_property;
  bool m_catches;
};

// The base of executors whose content runs in a scope of its own ("if",
// "filled", handlers).
class ExecExecutableContent : public ExecElem {
public:
  ExecExecutableContent(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecExecutableContent() override;

private:
  ExecLevels m_levels;
};

// A handler's body, made by HandleEvent for the handler it selected.
class ExecCatch : public ExecExecutableContent {
public:
  using ExecExecutableContent::ExecExecutableContent;
  bool Execute() override;
};

// The element's "name", else a name unique to the element while its document
// lives.
std::string GetItemName(const rt::XmlElement* element);

// Without surrounding white space, as text children are spoken.
std::string TrimText(const std::string& text);

// Trace lines for an executor's life, with its full class name.
void TraceExecEnter(const std::type_info& type, const rt::XmlElement* element);
void TraceExecLeave(const std::type_info& type, const rt::XmlElement* element);

// Makes an executor; its construction and destruction are traced under its
// own class name (a constructor or destructor of the base would only see the
// base).
template <class T>
std::shared_ptr<T> MakeExecElem(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element) {
  std::shared_ptr<T> exec(new T(std::move(context), element), [](T* p) {
    if (rt::XmlElement* e = p->GetElement())
      TraceExecLeave(typeid(*p), e);
    delete p;
  });
  if (element)
    TraceExecEnter(typeid(T), element);
  return exec;
}

} // namespace pelta::vxml::impl
