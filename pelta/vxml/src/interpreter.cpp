// The interpreter: sessions, starting documents, injected events and the
// host's audio and digit calls that step the dialogue.
#include "interpreter.h"

#include "exec_document.h"
#include "execute_context.h"
#include "media_queue.h"
#include "pelta/codec/speech.h"
#include "pelta/js/context.h"
#include "pelta/vxml/interpreter_handler.h"
#include "playable.h"
#include "recordable.h"
#include "session_context.h"
#include "vxml_document.h"
#include "vxml_globals.h"
#include "vxml_names.h"

namespace pelta::vxml {

IInterpreter::~IInterpreter() = default;

std::shared_ptr<IInterpreter> IInterpreter::New() { return std::make_shared<impl::Interpreter>(); }

void IInterpreter::SetGlobalTTS(std::shared_ptr<ITTS> tts) { impl::SetGlobalTTS(std::move(tts)); }

void IInterpreter::SetGlobalRecordPath(const std::string& folder) { impl::SetGlobalRecordPath(folder); }

namespace impl {

namespace {

constexpr uint32_t kPcmBits = 16;
constexpr uint32_t kPcmChannels = 1;
constexpr uint32_t kBitsPerByte = 8;
constexpr uint64_t kMsPerSecond = 1000;

// One packet of the codec in milliseconds; 0 for a codec the registry does
// not know (its clock would never move).
uint32_t PacketTime(codec::E_Type codec) {
  const codec::SpeechInfo info = codec::ISpeech::QueryInfo(codec);
  if (!info.format.IsValid() || info.frameSamples == 0 || info.framesPerPacket == 0)
    return 0;
  const uint32_t bytes = info.format.channels * info.format.bitsPerSample / kBitsPerByte * info.frameSamples *
                         info.framesPerPacket;
  return info.format.CalcTime(bytes);
}

} // namespace

Interpreter::Interpreter() = default;

Interpreter::~Interpreter() { Close(); }

std::shared_ptr<Interpreter> Interpreter::Hold() { return weak_from_this().lock(); }

void Interpreter::SetTTS(std::shared_ptr<ITTS> tts) {
  std::lock_guard lock(m_lock);
  m_tts = std::move(tts);
  if (m_session)
    m_session->SetTTS(m_tts);
}

void Interpreter::SetRecordPath(const std::string& folder) {
  std::lock_guard lock(m_lock);
  m_recordPath = folder;
  if (m_session)
    m_session->SetRecordPath(m_recordPath);
}

void Interpreter::SetHandler(std::weak_ptr<IInterpreterHandler> handler) {
  std::lock_guard lock(m_lock);
  m_handler = std::move(handler);
  if (m_session)
    m_session->SetHandler(m_handler);
}

bool Interpreter::Open(codec::E_Type codec, unsigned sampleRate, std::shared_ptr<js::IRuntime> runtime,
                       const std::string& initScript, unsigned stackChunkSize, unsigned maxBranches,
                       unsigned maxStackDepth) {
  const auto self = Hold();
  std::lock_guard lock(m_lock);
  Close();
  if ((codec == 0 && sampleRate == 0) || !runtime)
    return false;
  const uint32_t packetTime = codec != 0 ? PacketTime(codec) : 0;
  if (codec != 0 && packetTime == 0)
    return false;
  SessionSettings settings;
  settings.codec = codec;
  settings.sampleRate = sampleRate;
  settings.runtime = std::move(runtime);
  settings.initScript = initScript;
  settings.stackChunkSize = stackChunkSize;
  settings.maxBranches = maxBranches;
  settings.maxStackDepth = maxStackDepth;
  auto session = std::make_shared<SessionContext>(std::move(settings));
  session->SetTTS(m_tts);
  session->SetRecordPath(m_recordPath);
  session->SetHandler(m_handler);
  // The host hears of a failing init script from inside this call; the
  // interpreter is closed meanwhile.
  auto context = session->CreateExecuteContext();
  if (!context || m_session)
    return false;
  m_session = std::move(session);
  m_context = std::move(context);
  m_idleSilence = std::make_shared<PlayableSilence>(codec, sampleRate, PlayableSilence::kEndless);
  m_packetTime = packetTime;
  m_pcmFormat = codec == 0 ? Format(sampleRate, kPcmBits, kPcmChannels) : Format();
  m_pcmRemainder = 0;
  m_open = true;
  return true;
}

void Interpreter::Close() {
  std::lock_guard lock(m_lock);
  // The application's scopes go before their context, the context before
  // its session (whose queue removes the recordings).
  m_application.reset();
  m_applicationPending = false;
  m_context.reset();
  m_session.reset();
  m_idleSilence.reset();
  m_packetTime = 0;
  m_pcmFormat = Format();
  m_pcmRemainder = 0;
  m_running = false;
  m_open = false;
  SetRunning(false);
}

codec::E_Type Interpreter::GetCodecType() const {
  std::lock_guard lock(m_lock);
  return m_session ? m_session->GetCodec() : codec::E_Type(0);
}

unsigned Interpreter::GetSampleRate() const {
  std::lock_guard lock(m_lock);
  return m_session ? m_session->GetSampleRate() : 0;
}

void Interpreter::SetRunning(bool running) {
  m_running = running;
  m_runningNow = m_running && (m_application || m_applicationPending);
}

bool Interpreter::HasApplication() const { return m_application || m_applicationPending; }

void Interpreter::MakePendingApplication() {
  if (!m_applicationPending || m_stepDepth > 0 || !m_context)
    return;
  m_applicationPending = false;
  m_application = MakeExecElem<ExecApplication>(m_context, nullptr);
  SetRunning(m_running);
}

bool Interpreter::Start(const std::string& target, std::shared_ptr<IArray> params) {
  const auto self = Hold();
  std::lock_guard lock(m_lock);
  if (!m_session)
    return false;
  const std::shared_ptr<SessionContext> session = m_session;
  const std::shared_ptr<ExecuteContext> context = m_context;
  const GotoNext next = SplitTarget(context->GetDocumentDir(), target, nullptr);
  if (next.file.empty() && next.dialog.empty())
    return false;
  std::shared_ptr<VXML> document;
  std::string previousPath;
  if (next.file.empty()) {
    if (!HasApplication())
      return false;
    context->SetStartDialog(next.dialog);
  } else {
    document = std::make_shared<VXML>();
    if (!document->Load(next.file)) {
      if (auto host = session->GetHandler())
        host->OnError(kEventErrorBadfetch, BadDocumentMessage(next.file), "");
      return false;
    }
    if (const std::shared_ptr<VXML>& previous = context->GetDocument())
      previousPath = previous->GetPath();
    context->SetDocument(document);
    context->SetStartDialog(next.dialog);
    // An event thrown at the old application (one that had already exited
    // never takes it) is not the new document's.
    context->SetInjectedEvent({}, {});
    // A step that runs the old application holds it until it unwinds; the
    // new one is made after it, so that scopes stack in order.
    m_application.reset();
    m_applicationPending = true;
    MakePendingApplication();
  }
  context->SetDialogParams(std::move(params));
  session->GetMediaQueue().ClearPlayables();
  session->GetMediaQueue().DropRecordable();
  SetRunning(true);
  // Told last, so that whatever the host does from the call stands.
  if (document)
    if (auto host = session->GetHandler())
      host->OnDocumentLoaded(previousPath, document->GetPath());
  return true;
}

bool Interpreter::ThrowEvent(const std::string& event, const std::string& message) {
  std::lock_guard lock(m_lock);
  if (!m_session || !HasApplication())
    return false;
  m_context->SetInjectedEvent(event, message);
  m_session->GetMediaQueue().ClearPlayables();
  m_session->GetMediaQueue().DropRecordable();
  SetRunning(true);
  return true;
}

std::shared_ptr<IBase> Interpreter::GetResult() {
  std::lock_guard lock(m_lock);
  return m_context ? m_context->GetResult() : nullptr;
}

void Interpreter::Step() {
  MakePendingApplication();
  if (!m_running || !m_application)
    return;
  // Kept alive until the step unwinds, whatever a host callback closes or
  // starts meanwhile.
  const std::shared_ptr<SessionContext> session = m_session;
  const std::shared_ptr<ExecuteContext> context = m_context;
  std::shared_ptr<ExecApplication> application = m_application;
  ++m_stepDepth;
  bool goOn = false;
  try {
    goOn = application->Execute();
  } catch (...) {
    // Whatever escapes a step stops the dialogue.
  }
  --m_stepDepth;
  // The application stays: its document decides through its own state what
  // a later Start of a dialog or an injected event runs.
  if (!goOn && m_application == application)
    SetRunning(false);
  application.reset();
  MakePendingApplication();
}

void Interpreter::OnDTMF(char digit) {
  if (digit == 0)
    return;
  const auto self = Hold();
  std::lock_guard lock(m_lock);
  if (!m_session)
    return;
  const std::shared_ptr<SessionContext> session = m_session;
  MediaQueue& queue = session->GetMediaQueue();
  while (const auto front = queue.Front()) {
    if (!front->GetBargein())
      break;
    queue.PopFront();
  }
  session->SetDTMF(digit);
  Step();
  session->SetDTMF(0);
}

uint32_t Interpreter::PcmDuration(uint32_t bytes) {
  const uint32_t rate = m_pcmFormat.sampleRate;
  if (rate == 0)
    return 0;
  const uint64_t total = uint64_t(bytes / m_pcmFormat.GetSampleSize()) * kMsPerSecond + m_pcmRemainder;
  m_pcmRemainder = total % rate;
  return uint32_t(total / rate);
}

bool Interpreter::Render(Buffer& buffer) {
  const auto self = Hold();
  std::lock_guard lock(m_lock);
  if (!m_session)
    return false;
  const std::shared_ptr<SessionContext> session = m_session;
  session->AdvanceClock(m_packetTime != 0 ? m_packetTime : PcmDuration(buffer.len));
  Step();
  if (m_session != session)
    return false;
  MediaQueue& queue = session->GetMediaQueue();
  while (const auto front = queue.Front()) {
    if (front->Read(buffer))
      return true;
    queue.PopFront();
  }
  m_idleSilence->Read(buffer);
  return true;
}

bool Interpreter::Record(Buffer& buffer) {
  std::lock_guard lock(m_lock);
  if (!m_session)
    return false;
  MediaQueue& queue = m_session->GetMediaQueue();
  if (queue.GetRecordable() && !queue.GetRecordable()->Write(buffer))
    queue.DropRecordable();
  return true;
}

std::string Interpreter::GetScopePath() {
  std::lock_guard lock(m_lock);
  if (!m_context)
    return {};
  const auto path = m_context->GetScript()->GetScopeName(true);
  if (!path)
    return {};
  // Without the script context's own root.
  const std::string full = path->c_str();
  const size_t dot = full.find('.');
  return dot == std::string::npos ? std::string() : full.substr(dot + 1);
}

} // namespace impl
} // namespace pelta::vxml
