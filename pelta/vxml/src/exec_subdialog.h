// Form items that hand work outside the form: "subdialog" runs another
// dialog as a nested dialogue with its own execution context, stepped once
// per step of its own, and takes back what it returns; "object" asks the
// host to create an object. Both read "param" children. Run on the thread
// that drives the interpreter.
#pragma once

#include <memory>

#include "exec_form.h"
#include "pelta/array.h"

namespace pelta::vxml::impl {

class ExecApplication;

class ExecSubDialog : public ExecFormItem {
public:
  // Counts itself into the session's subdialog depth while it lives.
  ExecSubDialog(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecSubDialog() override;
  bool Execute() override;

private:
  bool Run();
  void Setup();
  // The nested dialogue executed "return".
  bool Returned();

  std::shared_ptr<ExecApplication> m_childApplication;
  std::shared_ptr<ExecuteContext> m_childContext;
  bool m_started = false;
  DeferredEvent m_pending;
};

class ExecObject : public ExecFormItem {
public:
  ExecObject(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecObject() override;
  bool Execute() override;

private:
  bool m_requested = false;
  bool m_paramsRead = false;
  std::shared_ptr<IArray> m_params;
  DeferredEvent m_pending;
};

// Appends the (IString name, value) pair of each "param" child of `owner`.
void ReadParams(ExecElem& owner, IArray& params);

} // namespace pelta::vxml::impl
