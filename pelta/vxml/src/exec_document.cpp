// Application and document execution: waiting for audio, document files,
// dialogs, injected events and the transfers that end a document.
#include "exec_document.h"

#include "exec_elem_factory.h"
#include "execute_context.h"
#include "media_queue.h"
#include "pelta/vxml/interpreter_handler.h"
#include "session_context.h"
#include "vxml_document.h"
#include "vxml_names.h"

namespace pelta::vxml::impl {

namespace {

// Raised once at document level, on the step after a top-level "disconnect", so the document's
// hang-up handler can run.
constexpr const char* kEventHangup = "connection.disconnect.hangup";
// Pseudo-context under which the table lists the document-level declarations (var, script, meta,
// property) that Prepare runs.
constexpr const char* kInitVxml = ">>initvxml";

std::string ElementName(const rt::XmlElement* element) { return element ? element->GetName() : std::string(); }

} // namespace

std::string BadDocumentMessage(const std::string& path) {
  return "failed to open vxml file'" + path + "' or it's not a valid vxml file";
}

ExecDocument::ExecDocument(std::shared_ptr<ExecuteContext> context, rt::XmlElement* root)
    : ExecElem(std::move(context), root), m_vxml(GetContext()->GetDocument()),
      m_levels(*this, kScopeDocument, true, true) {}

ExecDocument::~ExecDocument() {
  // The dialog's scope and levels sit above the document's.
  m_dialog.reset();
}

// Transfers raised in a step end here. A goto within the document starts its dialog, while a goto
// naming a file leaves again from StartDialog towards ExecApplication. While a subdialog runs,
// disconnect, exit and return are passed up; otherwise they become flags that the next Run acts
// on.
bool ExecDocument::Execute() {
  const std::shared_ptr<SessionContext>& session = GetContext()->GetSession();
  try {
    return Run();
  } catch (const GotoNext& next) {
    StartDialog(next);
    return true;
  } catch (const Disconnect&) {
    // Dropped first, so that a subdialog left this way has already lowered
    // the depth when it is read.
    m_dialog.reset();
    if (session->GetSubdialogDepth() > 0)
      throw Disconnect{};
    m_disconnected = true;
    return true;
  } catch (const Exit&) {
    m_dialog.reset();
    if (session->GetSubdialogDepth() > 0)
      throw Exit{};
    m_exited = true;
    return true;
  } catch (const Return&) {
    m_dialog.reset();
    if (session->GetSubdialogDepth() > 0)
      throw Return{};
    m_returned = true;
    return true;
  }
}

// Each step takes the first case that applies: a stored event is handled, a finished document
// stays finished, a pending disconnect runs the hang-up handler once, exit or return end it, and
// only then does the dialog step. An event raised here is stored and handled on the next step, not
// within this one.
bool ExecDocument::Run() {
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    return false;
  }
  if (m_ended)
    return false;
  if (m_disconnected) {
    m_disconnected = false;
    // Set before the handler runs, so nothing it raises can lead to a second hang-up report.
    m_ended = true;
    try {
      HandleEvent(Event{kEventHangup, {}, nullptr});
    } catch (...) {
      // The call is gone whatever the handler wanted.
    }
    if (auto host = GetContext()->GetSession()->GetHandler())
      host->OnDisconnect();
    return false;
  }
  if (m_exited || m_returned)
    return false;
  try {
    ExecuteContext& context = *GetContext();
    Prepare();
    // A start dialog set after Prepare consumed the first one replaces the running dialog.
    if (!context.GetStartDialog().empty()) {
      GotoNext target = SplitTarget({}, {}, GetElement());
      target.dialog = context.GetStartDialog();
      context.SetStartDialog({});
      StartDialog(target);
      return true;
    }
    if (!context.GetInjectedEventName().empty()) {
      const Event event{context.GetInjectedEventName(), context.GetInjectedEventMessage(), nullptr};
      context.SetInjectedEvent({}, {});
      // The running dialog is dropped first, so the event is handled with the document's catch
      // level as the innermost one.
      m_dialog.reset();
      HandleEvent(event);
      return true;
    }
    if (!m_dialog)
      return false;
    return m_dialog->Execute();
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  }
}

// Runs only on the first step. Each element child of the root runs to its end in the ">>initvxml"
// context, so the document's variables and properties exist before the first dialog starts.
void ExecDocument::Prepare() {
  if (m_started)
    return;
  m_started = true;
  rt::XmlElement* root = GetElement();
  for (size_t i = 0; i < root->GetSize(); ++i) {
    rt::XmlNode* node = root->GetChild(i);
    if (!node->IsElement())
      continue;
    auto exec = ExecElemFactory::Instance().Create(kInitVxml, static_cast<rt::XmlElement*>(node), GetContext());
    if (!exec)
      continue;
    while (exec->Execute()) {
    }
  }
  ExecuteContext& context = *GetContext();
  GotoNext target = SplitTarget({}, {}, GetElement());
  target.dialog = context.GetStartDialog();
  context.SetStartDialog({});
  StartDialog(target);
}

// A target naming a file is thrown on for ExecApplication to load. Within this document, a dialog
// that cannot be found raises "error.badfetch" at the goto's element.
void ExecDocument::StartDialog(const GotoNext& target) {
  if (!target.file.empty())
    throw target;
  rt::XmlElement* dialog = m_vxml ? m_vxml->FindDialog(target.dialog) : nullptr;
  if (!dialog)
    throw Event{kEventErrorBadfetch, "dialog '" + target.dialog + "' not found", target.element};
  // The old dialog is dropped before the new one is made, so its scope and levels are popped
  // before the new one pushes its own.
  m_dialog.reset();
  m_dialog = ExecElemFactory::Instance().Create(GetElement()->GetName(), dialog, GetContext());
}

ExecApplication::ExecApplication(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecElem(std::move(context), element), m_levels(*this, kScopeApplication, false, false) {}

ExecApplication::~ExecApplication() { m_document.reset(); }

// While audio is queued, the application only waits. An event that reaches this level is reported
// to the host and ends the run, and a document without a root ends it at once.
bool ExecApplication::Execute() {
  const std::shared_ptr<SessionContext>& session = GetContext()->GetSession();
  if (session->GetMediaQueue().GetSize() > 0)
    return true;
  if (!m_pending.Empty()) {
    const Event event = m_pending.Take();
    if (auto host = session->GetHandler())
      host->OnError(event.name, event.message, ElementName(event.element));
    return false;
  }
  try {
    if (!m_document) {
      const std::shared_ptr<VXML> document = GetContext()->GetDocument();
      if (!document || !document->GetRoot())
        return false;
      // Made lazily from the context's current document, which MoveToFile replaces.
      m_document = MakeExecElem<ExecDocument>(GetContext(), document->GetRoot());
    }
    return m_document->Execute();
  } catch (const GotoNext& next) {
    return MoveToFile(next);
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  }
}

bool ExecApplication::MoveToFile(const GotoNext& next) {
  // Dropped first, so the old document's levels are gone before a new document pushes its own.
  m_document.reset();
  ExecuteContext& context = *GetContext();
  auto document = std::make_shared<VXML>();
  if (!document->Load(next.file)) {
    // The element belongs to the current document, which stays.
    m_pending.Store(Event{kEventErrorBadfetch, BadDocumentMessage(next.file), next.element});
    return true;
  }
  const std::shared_ptr<VXML> previous = context.GetDocument();
  const std::string path = document->GetPath();
  context.SetDocument(std::move(document));
  // Read by the new document's Prepare on its first step.
  context.SetStartDialog(next.dialog);
  // Told last, so that a Start from the call stands.
  const std::shared_ptr<SessionContext> session = context.GetSession();
  if (session->GetSubdialogDepth() == 0)
    if (auto host = session->GetHandler())
      host->OnDocumentLoaded(previous ? previous->GetPath() : std::string(), path);
  return true;
}

} // namespace pelta::vxml::impl
