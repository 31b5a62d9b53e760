// VoiceThread: the call's two audio jobs, what each plays by the call state,
// and their start and stop.
#include "voice/voice_thread.h"

#include <cstring>
#include <vector>

#include "pelta/io/file_source.h"
#include "pelta/io/full_duplex_device.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/yas_raw_file.h"
#include "runtime/thread_pool.h"
#include "runtime/trace.h"
#include "tones/call_progress_tone.h"
#include "voice/wave_recorder.h"
#include "voice/yas_recorder.h"

namespace {
constexpr const char* kModule = "voice_thread";

using pelta::io::ISource;

// Zeroes every byte of the buffer; both jobs use this as silence, for playback and for what they
// send.
void Silence(std::vector<uint8_t>& buffer) { std::memset(buffer.data(), 0, buffer.size()); }

// Fills the whole buffer from a source played over and over: when it ends
// it starts again, the rest of that buffer silent.
void FillRepeating(ISource& source, std::vector<uint8_t>& buffer) {
  // As this file uses Read, the window is left as the part still unfilled, so len 0 means the
  // source filled the whole buffer and nothing more is done.
  pelta::Buffer window(buffer.data(), uint32_t(buffer.size()));
  if (source.Read(window) && window.len == 0)
    return;
  // The source ran short: it is rewound so the next buffer starts from its beginning, and the
  // unfilled tail left in the window is zeroed.
  source.SetPosition(0);
  std::memset(window.data, 0, window.len);
}

// A file as PCM in `format`; null when it does not open or holds no audio.
std::shared_ptr<ISource> OpenFile(const std::string& path, const pelta::Format& format) {
  // An empty path gives null without a warning, so an unset file falls back to the tone or to
  // silence.
  if (path.empty())
    return nullptr;
  std::shared_ptr<pelta::io::IFileSource> file = pelta::io::IFileSource::New();
  std::shared_ptr<ISource> source = std::dynamic_pointer_cast<ISource>(file);
  // A file that opens but reports zero length also counts as failed, since repeating it could
  // never fill a buffer.
  if (!source || !file->Open(path, format) || source->GetLength() == 0) {
    PTRACE(1, kModule, "WARN\tVoiceThread cannot play '" << path << "'");
    return nullptr;
  }
  return source;
}

// What the transmit job sends in place of the microphone. Each file opens
// once per alerting period or hold, so a file that fails is not tried again
// every buffer.
class TransmitSources {
public:
  explicit TransmitSources(const pelta::Format& format) : m_format(format) {}

  bool RingbackOpened() const { return m_ringbackOpened; }
  // The file, else the ringback tone.
  void OpenRingback(const std::string& path) {
    // Marked opened before the attempt, so a failing file stays failed, with the tone in its
    // place, until DropRingback, and is not reopened every buffer.
    m_ringbackOpened = true;
    m_ringback = OpenFile(path, m_format);
    if (!m_ringback)
      m_ringback = std::dynamic_pointer_cast<ISource>(
          MakeCallProgressTone(VoiceThread::kRingbackPattern, m_format.sampleRate, VoiceThread::kRingbackAmplitude));
  }
  ISource* Ringback() const { return m_ringback.get(); }
  void DropRingback() {
    m_ringback.reset();
    m_ringbackOpened = false;
  }

  bool HoldOpened() const { return m_holdOpened; }
  void OpenHold(const std::string& path) {
    // Set before the attempt for the same reason as the ringback: a failed hold file gives silence
    // until the hold ends.
    m_holdOpened = true;
    m_hold = OpenFile(path, m_format);
  }
  // Null (silence) when the hold file did not open.
  ISource* Hold() const { return m_hold.get(); }
  void DropHold() {
    m_hold.reset();
    m_holdOpened = false;
  }

private:
  // The capture device's format, so the files and the tone come out as PCM that the transmit
  // buffer takes as is.
  const pelta::Format m_format;
  std::shared_ptr<ISource> m_ringback;
  std::shared_ptr<ISource> m_hold;
  bool m_ringbackOpened = false;
  bool m_holdOpened = false;
};
} // namespace

VoiceThread::VoiceThread()
    : m_device(pelta::io::IFullDuplexDevice::New()), m_yasRecorder(std::make_unique<YASRecorder>()),
      m_waveRecorder(std::make_unique<WaveRecorder>()) {}

VoiceThread::~VoiceThread() { Stop(); }

int VoiceThread::Start(const std::string& inputDevice, const std::string& outputDevice, const pelta::Format& format,
                       YPPSession* session) {
  // Ends any earlier run first, so the devices and session of a previous Start are released before
  // these are opened.
  Stop();
  if (!session)
    return 0;
  if (!m_device->Open(inputDevice, outputDevice, format)) {
    PTRACE(0, kModule, "ERR\t" << GetClass() << " cannot open devices '" << inputDevice << "', '" << outputDevice
                               << "'");
    return 0;
  }
  // Set before the jobs start, because both jobs read m_session and m_stopped as their first
  // steps.
  m_session = session;
  m_stopped = 0;
  m_receiveFinished.Wait(0);
  m_transmitFinished.Wait(0);
  m_device->SetTuneFlags(0);
  session->AttachDriver(this);
  // Transmit is queued only if receive was, so on failure at most one job is running and needs
  // stopping.
  const bool receiving = StartJob("VoiceThread::ReceiveThread", &VoiceThread::ReceiveThread);
  const bool transmitting = receiving && StartJob("VoiceThread::TransThread", &VoiceThread::TransThread);
  if (!transmitting) {
    // A job the pool refused never signals: stand in for it.
    if (!receiving)
      m_receiveFinished.Signal();
    // If only transmit was refused, the receive job is live; Stop aborts the device so its loop
    // ends and it signals by itself.
    m_transmitFinished.Signal();
    Stop();
    return 0;
  }
  return 1;
}

// Hands the pool a job that calls the given member on this object; false when the pool does not
// take it.
bool VoiceThread::StartJob(const char* name, void (VoiceThread::*method)()) {
  return PThreadPool::Execute(std::make_unique<Job<VoiceThread>>(name, kJobPriority, this, method));
}

void VoiceThread::Stop() {
  // Only the first call after a Start goes on; later calls, the destructor's included, return at
  // once.
  if (m_stopped.exchange(1))
    return;
  // A blocked read or write returns; one about to start returns at once.
  m_device->Abort(true);
  m_device->Abort(false);
  // Both jobs must have signalled before the device is closed and the session detached, since each
  // uses both until it exits.
  m_receiveFinished.Wait();
  m_transmitFinished.Wait();
  m_device->Close();
  if (m_session)
    m_session->DetachDriver(this);
  m_session = nullptr;
  m_yasRecorder->Stop();
  m_waveRecorder->Stop();
  // Mute and hold do not carry over to the next call.
  m_mutePlayback = 0;
  m_hold = 0;
}

bool VoiceThread::IsDeviceOpen() const { return m_device->IsOpen(); }

void VoiceThread::SetHoldMusicFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_nameMutex);
  m_holdFile = path;
}

void VoiceThread::SetRingbackFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_nameMutex);
  m_ringbackFile = path;
}

// Copies the name under the lock, so a setter on another thread cannot change the string while it
// is being read.
std::string VoiceThread::GetFileName(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_nameMutex);
  return name;
}

void VoiceThread::SetMute(int which, int value) {
  if (which == e_mutePlayback)
    m_mutePlayback = value;
  else if (which == e_hold)
    m_hold = value;
}

int VoiceThread::GetMute(int which) const {
  if (which == e_mutePlayback)
    return m_mutePlayback.load();
  if (which == e_hold)
    return m_hold.load();
  return 0;
}

// Returns 0 after Stop. Both attaches are tried even if the first fails, because Attach is
// evaluated before the && with the earlier result; a null argument leaves that recorder as it is
// and counts as success.
int VoiceThread::AttachRecorders(std::shared_ptr<pelta::io::IYASRawFile> file,
                                 std::shared_ptr<pelta::io::IRender> render) {
  if (m_stopped.load())
    return 0;
  bool attached = true;
  if (file)
    attached = m_yasRecorder->Attach(std::move(file)) && attached;
  if (render)
    attached = m_waveRecorder->Attach(std::move(render)) && attached;
  return attached ? 1 : 0;
}

void VoiceThread::ReceiveThread() {
  YPPSession& session = *m_session;
  YPPChannel::Receiver& receiver = session.GetChannel().GetReceiver();
  pelta::io::IRender* playback = dynamic_cast<pelta::io::IRender*>(m_device.get());
  std::vector<uint8_t> buffer(m_device->GetBufferParam(false).bytesPerBuffer);
  while (playback && !m_stopped.load()) {
    pelta::Buffer window(buffer.data(), uint32_t(buffer.size()));
    // Whatever the receiver did not fill is zeroed next, so a short read plays and records as
    // trailing silence.
    receiver.Read(window, m_yasRecorder.get());
    std::memset(window.data, 0, window.len);
    // Recorded before the mute decision, so the recording keeps the far end even while playback is
    // silent.
    m_waveRecorder->Put(buffer.data(), uint32_t(buffer.size()), WaveRecorder::e_receive);

    bool audible = false;
    // Only two states are heard: while alerting, the far end plays only when the caller flag is
    // set; once connected it plays unless playback is muted.
    switch (session.GetState()) {
    case YPPSession::e_yppAlerting:
      audible = !m_mutePlayback.load() && session.GetCallerFlag();
      break;
    case YPPSession::e_yppConnected:
      audible = !m_mutePlayback.load();
      break;
    default:
      break;
    }
    if (!audible)
      Silence(buffer);
    pelta::Buffer out(buffer.data(), uint32_t(buffer.size()));
    // A failed write ends the job; it still signals below, so Stop does not wait forever.
    if (!playback->Write(out))
      break;
  }
  m_receiveFinished.Signal();
}

void VoiceThread::TransThread() {
  YPPSession& session = *m_session;
  YPPChannel::Transmitter& transmitter = session.GetChannel().GetTransmitter();
  ISource* capture = dynamic_cast<ISource*>(m_device.get());
  std::vector<uint8_t> buffer(m_device->GetBufferParam(true).bytesPerBuffer);
  TransmitSources sources(capture ? capture->GetFormat() : pelta::Format());
  while (capture && !m_stopped.load()) {
    pelta::Buffer window(buffer.data(), uint32_t(buffer.size()));
    // Only a full buffer from the microphone goes on; a failed or short read ends the job.
    if (!capture->Read(window) || window.len != 0)
      break;

    const YPPSession::E_YPPState state = session.GetState();
    const bool hold = m_hold.load();
    // Leaving alerting or leaving the hold drops that source, so the next alerting or hold reopens
    // the file from its start and picks up a changed file name.
    if (state != YPPSession::e_yppAlerting)
      sources.DropRingback();
    if (state != YPPSession::e_yppConnected || !hold)
      sources.DropHold();
    switch (state) {
    case YPPSession::e_yppAlerting:
      // With the caller flag set, silence is sent while alerting; otherwise the ringback file or
      // tone is sent.
      if (session.GetCallerFlag()) {
        Silence(buffer);
        break;
      }
      if (!sources.RingbackOpened())
        sources.OpenRingback(GetFileName(m_ringbackFile));
      if (ISource* ringback = sources.Ringback())
        FillRepeating(*ringback, buffer);
      else
        Silence(buffer);
      break;
    case YPPSession::e_yppConnected:
      // Not on hold: the buffer still holds what the microphone captured and is sent unchanged.
      if (!hold)
        break; // the microphone
      if (!sources.HoldOpened())
        sources.OpenHold(GetFileName(m_holdFile));
      if (ISource* hold = sources.Hold())
        FillRepeating(*hold, buffer);
      else
        Silence(buffer);
      break;
    default:
      // Every other state sends silence, whatever the microphone picked up.
      Silence(buffer);
      break;
    }
    pelta::Buffer out(buffer.data(), uint32_t(buffer.size()));
    transmitter.Send(out, m_yasRecorder.get());
    // Recorded after the choice above, so the recording holds what the far end was actually sent.
    m_waveRecorder->Put(buffer.data(), uint32_t(buffer.size()), WaveRecorder::e_transmit);
  }
  m_transmitFinished.Signal();
}
