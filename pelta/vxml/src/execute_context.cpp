// The document run's services: speaking, prompts, silence, record files and
// the resolution of prompt names.
#include "execute_context.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "pelta/codec/speech.h"
#include "pelta/js/context.h"
#include "pelta/vxml/tts.h"
#include "playable.h"
#include "recordable.h"
#include "runtime/files.h"
#include "session_context.h"
#include "trace_line.h"
#include "vxml_document.h"
#include "vxml_globals.h"
#include "vxml_names.h"

namespace pelta::vxml::impl {

namespace {

// Record files are named folder, prefix, number and type: folder "/rec/", number 7 and PCM give
// "/rec/rec7.wav".
constexpr const char* kRecordPrefix = "rec";
constexpr const char* kWaveType = ".wav";
// Names taken by others are skipped; this many in a row means the folder is
// not ours to record in.
constexpr unsigned kRecordNameAttempts = 1000;

// Empty stays empty; "a" becomes "a/" and "a/" is unchanged.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// Everything up to and including the last separator.
std::string FolderOf(const std::string& path) {
  // "docs/main.vxml" gives "docs/"; a name without any slash gives an empty folder.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A leading slash, or a second character ':' as in a drive-letter path, counts as absolute.
bool IsAbsolute(std::string_view name) { return !name.empty() && (name[0] == '/' || (name.size() > 1 && name[1] == ':')); }

bool HasFileType(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // The dot must come after the last slash with at least one character between: "/p/hi.wav" has a
  // type, "/p.d/hi" and "/p/.x" do not.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

std::string CurrentFolder() {
  char buffer[4096];
  // If getcwd fails, the current folder is "./".
  return WithSeparator(::getcwd(buffer, sizeof buffer) ? buffer : ".");
}

} // namespace

ExecuteContext::ExecuteContext(std::shared_ptr<SessionContext> session, std::shared_ptr<js::IContext> script)
    : m_session(std::move(session)), m_script(std::move(script)) {
  m_script->PushScope(kScopeSession);
}

ExecuteContext::~ExecuteContext() { m_script->PopScope(); }

void ExecuteContext::OnScriptError(unsigned, const char* message, unsigned, const char*, const char*) {
  // Only the message is kept, replacing any earlier one; a null message gives "js error:''".
  m_lastError = std::string("js error:'") + (message ? message : "") + "'";
}

void ExecuteContext::Speak(std::string_view text) {
  if (text.empty())
    return;
  std::shared_ptr<ITTS> tts = m_session->GetTTS();
  if (!tts)
    tts = GetGlobalTTS();
  if (!tts)
    tts = DefaultTTS();
  const auto files = tts->Synthesize(std::string(text), m_sayAsInterpretation, m_sayAsFormat, m_session->GetCodec(),
                                     m_session->GetSampleRate());
  if (!files) {
    PELTA_WARN("no speech for '" << text << "'");
    return;
  }
  // The synthesizer's answer is one or more file names split by CR or LF; "a\r\nb" yields "a", an
  // empty piece that PlayFile ignores, and "b".
  std::string_view rest = files->c_str();
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\r\n");
    PlayFile(rest.substr(0, end));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
}

bool ExecuteContext::BargeinOn() const {
  return SameName(m_properties.Get(kPropBargein), "true");
}

void ExecuteContext::PlayFile(std::string_view name) {
  if (name.empty())
    return;
  const std::string path = ResolvePromptPath(name);
  std::shared_ptr<Playable> playable;
  // A nonzero codec plays a codec-container file, otherwise a PCM file at the session sample rate.
  if (m_session->GetCodec() != 0)
    playable = std::make_shared<PlayableYASFile>(path, m_session->GetCodec());
  else
    playable = std::make_shared<PlayablePCMFile>(path, m_session->GetSampleRate());
  // Barge-in is fixed from the property in force when the item is queued.
  playable->SetBargein(BargeinOn());
  m_session->GetMediaQueue().Push(std::move(playable));
}

void ExecuteContext::PlaySilence(uint32_t ms) {
  auto silence = std::make_shared<PlayableSilence>(m_session->GetCodec(), m_session->GetSampleRate(), ms);
  silence->SetBargein(BargeinOn());
  m_session->GetMediaQueue().Push(std::move(silence));
}

std::string ExecuteContext::MakeRecordFile() {
  // The folder comes from the session, else the global setting, else the executable's folder.
  std::string folder = m_session->GetRecordPath();
  if (folder.empty())
    folder = GetGlobalRecordPath();
  if (folder.empty())
    folder = rt::ExecutableFolder();
  folder = WithSeparator(folder);
  rt::MakeDirectories(folder);
  const codec::E_Type codec = m_session->GetCodec();
  const std::string type = codec != 0 ? std::string(".") + codec::ISpeech::QueryName(codec) : kWaveType;
  for (unsigned attempt = 0; attempt < kRecordNameAttempts; ++attempt) {
    const std::string path = folder + kRecordPrefix + std::to_string(NextRecordFileNumber()) + type;
    // Claimed exclusively: another process's or an earlier run's recording
    // must be neither overwritten nor removed with this session.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, rt::kUserFileMode);
    // Only EEXIST moves on to the next number; any other open failure ends the call with an empty
    // path.
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0) {
      PELTA_ERR("failed to create '" << path << "'");
      return {};
    }
    ::close(fd);
    // The claimed empty file is closed and reopened by the recordable; if that open fails, the
    // claimed file is removed so no stray name is left.
    std::shared_ptr<Recordable> recordable;
    if (codec != 0) {
      auto yas = std::make_shared<RecordableYASFile>();
      if (yas->Open(path, codec))
        recordable = std::move(yas);
    } else {
      auto pcm = std::make_shared<RecordablePCMFile>();
      if (pcm->Open(path, m_session->GetSampleRate()))
        recordable = std::move(pcm);
    }
    if (!recordable) {
      ::unlink(path.c_str());
      return {};
    }
    // Hands the file to the media queue, where the host's captured audio is written by Record.
    m_session->GetMediaQueue().SetRecordable(std::move(recordable));
    return path;
  }
  PELTA_ERR("no free record file name in " << folder);
  return {};
}

std::string ExecuteContext::GetDocumentDir() const {
  if (!m_document)
    return CurrentFolder();
  // A document's base, when set, takes precedence over its own path.
  const std::string base = m_document->GetBase();
  return FolderOf(base.empty() ? m_document->GetPath() : base);
}

std::string ExecuteContext::ResolvePromptPath(std::string_view name) {
  if (name.empty())
    return {};
  // Relative names join the document folder: "hi" under "/app/" becomes "/app/hi", which then gets
  // a type added.
  std::string path = IsAbsolute(name) ? std::string(name) : GetDocumentDir() + std::string(name);
  if (HasFileType(path))
    return path;
  const codec::E_Type codec = m_session->GetCodec();
  // Without a codec every typeless name gets ".wav", whether or not that file exists.
  if (codec == 0)
    return path + kWaveType;
  const std::string codecPath = path + "." + codec::ISpeech::QueryName(codec);
  const std::string wavePath = path + kWaveType;
  // A missing codec file is made from the WAVE file of the same name when that exists; the codec
  // path is returned either way, present or not.
  if (!rt::FileExists(codecPath) && rt::FileExists(wavePath))
    ConvertWavToCodecFile(wavePath, codecPath, codec);
  return codecPath;
}

} // namespace pelta::vxml::impl
