// The top of every running dialogue: ExecApplication, the root the
// interpreter steps, which waits while audio is queued, moves between
// document files and reports what nothing handled; ExecDocument, which runs
// one document's declarations and dialogs and takes "disconnect", "exit" and
// "return". Both run on the thread that drives the interpreter.
#pragma once

#include <memory>

#include "deferred_event.h"
#include "exec_elem.h"

namespace pelta::vxml::impl {

class VXML;

class ExecDocument : public ExecElem {
public:
  ExecDocument(std::shared_ptr<ExecuteContext> context, rt::XmlElement* root);
  ~ExecDocument() override;
  bool Execute() override;

private:
  bool Run();
  // The document-level declarations and the start dialog, once.
  void Prepare();
  void StartDialog(const GotoNext& target);

  // The elements every executor below points into live as long as this;
  // a host callback may replace the context's document meanwhile.
  std::shared_ptr<VXML> m_vxml;
  ExecLevels m_levels;
  std::shared_ptr<ExecElem> m_dialog;
  bool m_started = false;
  DeferredEvent m_pending;
  bool m_disconnected = false;
  bool m_exited = false;
  bool m_returned = false;
  // The hang-up was reported: the document stays finished.
  bool m_ended = false;
};

class ExecApplication : public ExecElem {
public:
  ExecApplication(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecApplication() override;
  bool Execute() override;

private:
  bool MoveToFile(const GotoNext& next);

  ExecLevels m_levels;
  std::shared_ptr<ExecDocument> m_document;
  DeferredEvent m_pending;
};

// The failure text of a document file that does not load.
std::string BadDocumentMessage(const std::string& path);

} // namespace pelta::vxml::impl
