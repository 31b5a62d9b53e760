// Recording: the record file, its end by time or digit, and its variables.
#include "exec_record.h"

#include <sys/stat.h>

#include "exec_elem_factory.h"
#include "execute_context.h"
#include "js_string_value.h"
#include "media_queue.h"
#include "runtime/xml.h"
#include "session_context.h"
#include "vxml_document.h"
#include "vxml_names.h"
#include "vxml_numbers.h"

namespace pelta::vxml::impl {

// Dropping the recordable stops recording when the item is destroyed before the recording ends.
ExecRecord::~ExecRecord() { GetContext()->GetSession()->GetMediaQueue().DropRecordable(); }

// The first step plays the prompts and later steps record; a stored event is handled on the
// following call, which then ends the item.
bool ExecRecord::Execute() {
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    return false;
  }
  try {
    InitItem();
    if (!m_prompted) {
      ExecuteChildren();
      m_prompted = true;
    } else if (RecordStep()) {
      return false;
    }
  } catch (const Event& event) {
    m_pending.Store(event);
  }
  return true;
}

void ExecRecord::Begin() {
  ExecuteContext& context = *GetContext();
  // Called on the first recording step, after the prompts have played, so the start clock excludes
  // them.
  m_started = true;
  m_recordStart = context.GetSession()->GetClock();
  m_recordFile = context.MakeRecordFile();
  if (m_recordFile.empty())
    throw Event{kEventErrorBadfetch, "failed to create record file", GetElement()};
  const std::string name = GetItemName(GetElement());
  // The shadow object receives the recording's details later, and the item's variable holds the
  // record file's path.
  EvaluateOrThrow(context, name + "$=new Object()", GetElement());
  EvaluateOrThrow(context, name + "=" + js::impl::JSStringValue(m_recordFile).str(), GetElement());
  const std::string maxTime = GetElement()->GetAttribute("maxtime");
  if (!maxTime.empty())
    m_maxTime = ParseTimeMs(maxTime);
  // A short or unparsable "maxtime" is raised to the minimum.
  if (m_maxTime < kMinMaxTime)
    m_maxTime = kMinMaxTime;
  const std::string dtmfTerm = GetElement()->GetAttribute("dtmfterm");
  if (!dtmfTerm.empty())
    m_terminateByDigit = SameName(dtmfTerm, "true");
}

bool ExecRecord::RecordStep() {
  ExecuteContext& context = *GetContext();
  SessionContext& session = *context.GetSession();
  if (!m_started)
    Begin();
  const uint32_t clock = session.GetClock();
  uint32_t duration = m_maxTime;
  char termChar = 0;
  // Within the time limit, recording continues while the recording is live and digits may not end
  // it. Otherwise a digit ends it with the measured duration. Past the limit, the duration is the
  // maximum and no digit is kept.
  if (clock - m_recordStart < m_maxTime) { // wraps with the clock
    if (!m_terminateByDigit && session.GetMediaQueue().GetRecordable())
      return false;
    // Ended by a digit when allowed, or when the recording is gone.
    termChar = session.GetDTMF();
    if (termChar == 0)
      return false;
    duration = clock - m_recordStart;
  }
  // The results go to the shadow object: duration, maximum time, file size when the file can be
  // read by stat, and the ending digit when there was one.
  session.GetMediaQueue().DropRecordable();
  const std::string name = GetItemName(GetElement());
  EvaluateOrThrow(context, name + "$.duration=" + std::to_string(duration), GetElement());
  EvaluateOrThrow(context, name + "$.maxtime=" + std::to_string(m_maxTime), GetElement());
  struct stat st {};
  if (::stat(m_recordFile.c_str(), &st) == 0)
    EvaluateOrThrow(context, name + "$.size=" + std::to_string(st.st_size), GetElement());
  if (termChar != 0)
    EvaluateOrThrow(context, name + "$.termchar=" + js::impl::JSStringValue(std::string(1, termChar)).str(),
                    GetElement());
  // After the variables are set, the item's "filled" runs, else the form's.
  RunFilled();
  return true;
}

namespace {
// Registers the record item with the element table during static initialisation.
const bool g_bound = BindExecElem<ExecRecord>(e_execRecord);
} // namespace

} // namespace pelta::vxml::impl
