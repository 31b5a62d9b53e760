// The container recorder: coded packets of both directions, paired into
// alternating records of a two-track file.
#include "voice/yas_recorder.h"

#include "pelta/io/yas_raw_file.h"
#include "pelta/util/pipe_buffer.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "voice_thread";
}

VoiceThread::YASRecorder::~YASRecorder() { Stop(); }

bool VoiceThread::YASRecorder::Attach(std::shared_ptr<pelta::io::IYASRawFile> file) {
  Stop();
  // The file must already be open; only its track interleave is set here.
  if (!file || !file->IsOpen())
    return false;
  // The job has ended: the file is still this thread's.
  file->SetInterleave(kTracks);
  m_writeFailed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = std::move(file);
    // The codec is learned again from the first frame of the new recording.
    m_codec = 0;
  }
  return StartRecording();
}

void VoiceThread::YASRecorder::OnFrame(int direction, unsigned codec, const YRTPFrame* frame) {
  if (!IsRecording())
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!IsRecording())
    return;
  // The file belongs to the job's thread; the job sets its type.
  if (m_codec == 0)
    m_codec = codec;
  BufferPtr buffer = TakeFree();
  // A null or empty frame still queues an empty buffer, so its direction keeps its place in the
  // pairing.
  if (frame && frame->GetPayloadSize() > 0) {
    pelta::Buffer payload(const_cast<uint8_t*>(frame->GetPayload()), uint32_t(frame->GetPayloadSize()));
    buffer->Write(payload);
  }
  (direction == e_outgoing ? m_outgoing : m_incoming).push_back(std::move(buffer));
  Signal();
}

void VoiceThread::YASRecorder::DropTarget() {
  m_file.reset();
  m_codec = 0;
  m_outgoing.clear();
  m_incoming.clear();
}

bool VoiceThread::YASRecorder::TakeWork(bool flush) {
  if (!m_file)
    return false;
  const bool both = !m_outgoing.empty() && !m_incoming.empty();
  // A side is taken when both have one, when flushing, or when more than kUnpairedAfter wait on
  // it, so a one-way stream is still written and does not pile up.
  const bool takeOut = both || (flush && !m_outgoing.empty()) || m_outgoing.size() > kUnpairedAfter;
  const bool takeIn = both || (flush && !m_incoming.empty()) || m_incoming.size() > kUnpairedAfter;
  if (!takeOut && !takeIn)
    return false;
  if (takeOut) {
    m_writeOutgoing = std::move(m_outgoing.front());
    m_outgoing.pop_front();
  }
  if (takeIn) {
    m_writeIncoming = std::move(m_incoming.front());
    m_incoming.pop_front();
  }
  m_writeFile = m_file;
  m_writeCodec = m_codec;
  return true;
}

void VoiceThread::YASRecorder::WriteWork() {
  pelta::io::IYASRawFile& file = *m_writeFile;
  // The type is set once, from the codec the recording learned, and only while the file has none.
  if (file.GetType() == 0 && m_writeCodec != 0)
    file.SetType(pelta::codec::E_Type(m_writeCodec));
  bool written = true;
  // Outgoing then incoming, an absent side as an empty record, so the two tracks keep alternating;
  // each write is tried even after one fails.
  for (BufferPtr* record : {&m_writeOutgoing, &m_writeIncoming}) {
    pelta::Buffer window;
    if (*record)
      window = pelta::Buffer((*record)->GetData(), (*record)->GetSize());
    written = file.Write(window) && written;
  }
  // Once a recording: a full disk would otherwise say so every packet.
  if (!written && !m_writeFailed) {
    m_writeFailed = true;
    PTRACE(0, kModule, "ERR\t" << GetClass() << " write failed");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  GiveBack(std::move(m_writeOutgoing));
  GiveBack(std::move(m_writeIncoming));
  m_writeFile.reset();
}
