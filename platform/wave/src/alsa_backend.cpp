// Wave devices over ALSA PCMs. Each open device has one I/O thread that moves
// queued buffers to or from the PCM (non-blocking, waiting at most 20 ms at a
// time) and hands finished buffers back through the callback. Control calls
// (Stop, Reset, Close) hold the thread out of the PCM while they work, and
// wait until a callback in flight has returned.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "header_queue.h"
#include "runtime/thread.h"
#include "runtime/trace.h"
#include "wave/wave_backend.h"

namespace wave {

namespace {

// Bounds each snd_pcm_wait and the pause after a lost PCM. It also bounds how long a control
// call's Hold waits for the I/O thread to come out of the PCM.
constexpr int kWaitMs = 20;                 // longest wait before the I/O thread looks up
// Both this and the ring size are only requests passed to the _near setters, and ALSA may choose
// other sizes.
constexpr unsigned kPeriodUs = 10000;       // 10 ms ALSA periods
constexpr unsigned kAlsaBufferUs = 80000;   // 80 ms in the ALSA ring

// ALSA's own complaints (missing cards, unknown PCMs) go to the trace, not stderr.
void AlsaErrorToTrace(const char* file, int line, const char* function, int err, const char* fmt,
                      ...) {
  // Returns before any formatting when level-4 tracing is off.
  if (!PTrace::CanTrace(4))
    return;
  char text[512];
  va_list args;
  va_start(args, fmt);
  // A message longer than 511 characters is cut short.
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  PTRACE(4, "alsa_backend", "INFO\tALSA\t" << (function ? function : "") << ": " << text
                                           << (err ? " (" : "") << (err ? snd_strerror(err) : "")
                                           << (err ? ")" : "") << " at " << file << ":" << line);
}

// Strips blanks at both ends, for example " hw:0 \n" becomes "hw:0". An all-blank string becomes
// empty: the first erase removes everything, and the second then erases from 0 of an empty string.
std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  const size_t end = s.find_last_not_of(blanks);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// State is shared under m_mutex between the callers' threads and the I/O thread. m_busy marks the
// I/O thread working outside the lock, and m_holds keeps it from starting new work while a control
// call is inside the PCM.
class AlsaDevice : public Device {
public:
  AlsaDevice(snd_pcm_t* pcm, Direction direction, const PcmFormat& format, Callback callback,
             void* instance)
      : m_pcm(pcm), m_direction(direction), m_format(format), m_callback(callback),
        m_instance(instance), m_frameBytes(format.FrameBytes()),
        m_running(direction == Direction::Playback) {
    m_thread = std::thread([this] { Run(); });
  }

  // Shut stops the I/O thread and closes the PCM. Buffers still queued get no Data callback.
  ~AlsaDevice() override { Shut(); }

  int Prepare(WaveHdr* h) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pcm)
      return kInvalidHandle;
    return m_queue.PrepareHeader(h);
  }

  int Unprepare(WaveHdr* h) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // No m_pcm check here, so headers can still be unprepared after Close.
    return m_queue.UnprepareHeader(h);
  }

  int AddBuffer(WaveHdr* h) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_pcm)
        return kInvalidHandle;
      if (int err = m_queue.AddHeader(h, m_direction))
        return err;
    }
    // Notified after the lock is released, so the I/O thread can take the new buffer at once.
    m_cond.notify_all();
    return kOk;
  }

  int Start() override {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!m_pcm)
        return kInvalidHandle;
      // Starting a running device does nothing. A playback device is already running right after
      // open.
      if (m_running)
        return kOk;
      Hold(lock);
      int err = 0;
      if (m_direction == Direction::Capture) {
        // After Stop or Reset has dropped the PCM it is prepared again before capture restarts.
        if (snd_pcm_state(m_pcm) != SND_PCM_STATE_PREPARED)
          snd_pcm_prepare(m_pcm);
        err = snd_pcm_start(m_pcm);
      }
      Release();
      if (err < 0)
        return kError;
      // m_running is set only when the PCM start succeeded.
      m_running = true;
    }
    m_cond.notify_all();
    return kOk;
  }

  int Stop() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_pcm)
      return kInvalidHandle;
    // Hold waits out a transfer or callback in progress before the PCM is touched from this
    // thread.
    Hold(lock);
    m_running = false;
    WaveHdr* partial = nullptr;
    if (m_direction == Direction::Capture) {
      // Drop discards captured frames not yet read, and prepare readies the PCM for the next
      // Start.
      snd_pcm_drop(m_pcm);
      snd_pcm_prepare(m_pcm);
      if (m_offset > 0) {
        partial = m_queue.Pop();
        // The front buffer goes back with only what was filled. For example, 300 frames of 4 bytes
        // give bytesRecorded 1200.
        partial->bytesRecorded = m_offset;
        m_offset = 0;
        detail::FinishHeader(partial);
      }
    }
    Release();
    // The callback is made after unlocking, so it may call back into this device.
    lock.unlock();
    m_cond.notify_all();
    if (partial)
      m_callback(Message::Data, m_instance, partial);
    return kOk;
  }

  int Reset() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_pcm)
      return kInvalidHandle;
    Hold(lock);
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
    // Reset stops capture but leaves playback running, so buffers added afterwards play without a
    // Start.
    if (m_direction == Direction::Capture)
      m_running = false;
    m_position = 0;
    // TakeAll gets the front buffer's progress before m_offset is cleared.
    m_queue.TakeAll(m_returning, m_direction, m_offset);
    m_offset = 0;
    Release();
    lock.unlock();
    m_cond.notify_all();
    for (WaveHdr* h : m_returning)
      m_callback(Message::Data, m_instance, h);
    return kOk;
  }

  int Close() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_pcm)
        return kInvalidHandle;
      // Buffers still queued must be handed back, for example by Reset, before Close succeeds.
      if (!m_queue.Empty())
        return kStillPlaying;
    }
    Shut();
    // Shut has joined the I/O thread, so no Data callback from it follows the Close notification.
    m_callback(Message::Close, m_instance, nullptr);
    return kOk;
  }

  int GetPosition(uint64_t& bytes) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pcm)
      return kInvalidHandle;
    // m_position counts bytes moved to or from ALSA, and playback subtracts what is still in the
    // ring. For example, at 4 bytes per frame a delay of 441 frames takes off 1764 bytes. The min
    // keeps the result from going below 0.
    bytes = m_position;
    if (m_direction == Direction::Playback) {
      // What is still in the ALSA ring has not been heard yet.
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(m_pcm, &delay) == 0 && delay > 0)
        bytes -= std::min<uint64_t>(bytes, uint64_t(delay) * m_frameBytes);
    }
    return kOk;
  }

private:
  // Keeps the I/O thread out of the PCM; lock held.
  void Hold(std::unique_lock<std::mutex>& lock) {
    // The hold is counted before waiting, so Run's predicate keeps the thread from starting new
    // work. A call from the I/O thread itself, as from inside the callback, skips the wait on its
    // own m_busy.
    ++m_holds;
    if (std::this_thread::get_id() != m_thread.get_id())
      m_cond.wait(lock, [&] { return !m_busy; });
  }
  // Release does not notify; each caller notifies once it has unlocked.
  void Release() { --m_holds; }

  void Shut() {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // A null m_pcm means Shut already ran, so a second call (Close, then the destructor) returns
      // here.
      if (!m_pcm)
        return;
      m_stopping = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
      m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // With the thread joined no transfer is in progress, and the PCM is dropped and closed under
    // the lock.
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
  }

  // Recovers from an overrun or underrun; false when the PCM is lost.
  bool Recover(int err) {
    // On a non-blocking PCM, EAGAIN only means no room or data yet, so the transfer is tried again
    // later.
    if (err == -EAGAIN)
      return true;
    // The third argument makes the recovery silent. A negative result means the PCM could not be
    // recovered.
    if (snd_pcm_recover(m_pcm, err, 1) < 0)
      return false;
    if (m_direction == Direction::Capture)
      snd_pcm_start(m_pcm);
    return true;
  }

  // Moves up to `frames` frames; 0 when the PCM had no room or data in time.
  long Transfer(uint8_t* data, uint32_t frames) {
    // Gives the frames writable (playback) or readable (capture), or a negative error after an
    // xrun.
    snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
    if (avail < 0)
      return Recover(int(avail)) ? 0 : -1;
    if (avail == 0) {
      const int w = snd_pcm_wait(m_pcm, kWaitMs);
      if (w < 0)
        return Recover(w) ? 0 : -1;
      // Returning 0 after the wait lets Run take the lock and re-check its state before trying
      // again.
      return 0;
    }
    // Moves only what ALSA can take now. For example, 441 frames available against 1000 left in
    // the buffer moves 441.
    const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), frames);
    const snd_pcm_sframes_t done = m_direction == Direction::Capture
                                       ? snd_pcm_readi(m_pcm, data, n)
                                       : snd_pcm_writei(m_pcm, data, n);
    if (done < 0)
      return Recover(int(done)) ? 0 : -1;
    return long(done);
  }

  void Run() {
    rt::NameCurrentThread(m_direction == Direction::Capture ? "wave capture" : "wave playback");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      // Stopping wins over everything. Otherwise work starts only when no control call holds, the
      // device is running and a buffer is queued.
      m_cond.wait(lock, [&] { return m_stopping || (!m_holds && m_running && !m_queue.Empty()); });
      if (m_stopping)
        return;
      WaveHdr* h = m_queue.Front();
      // A tail shorter than one frame is not counted. If the buffer cannot hold a frame at all,
      // nothing is transferred and it completes below with offset 0.
      const uint32_t frames = (h->bufferLength - m_offset) / m_frameBytes;
      long moved = 0;
      if (frames > 0) {
        // Setting m_busy before unlocking makes control calls wait in Hold, while callers of
        // AddBuffer and GetPosition can still take the lock.
        m_busy = true;
        lock.unlock();
        moved = Transfer(h->data + m_offset, frames);
        lock.lock();
        m_busy = false;
        m_cond.notify_all();
        // Stop or Reset may have popped h while the lock was free. The moved count then belongs to
        // a buffer already handed back.
        if (m_queue.Front() != h) // a control call took the buffer meanwhile
          continue;
      }
      if (moved < 0) {
        // A lost PCM (unplugged card): look again later rather than spin.
        m_cond.wait_for(lock, std::chrono::milliseconds(kWaitMs));
        continue;
      }
      // moved is 0 after a timeout, so the offset and position stay as they were.
      m_offset += uint32_t(moved) * m_frameBytes;
      m_position += uint64_t(moved) * m_frameBytes;
      // The buffer is finished when less than one frame of room is left. With 4-byte frames, a
      // 4002-byte buffer finishes at offset 4000 and its last 2 bytes go unused.
      if (m_offset + m_frameBytes > h->bufferLength) {
        m_queue.Pop();
        if (m_direction == Direction::Capture)
          h->bytesRecorded = m_offset;
        m_offset = 0;
        detail::FinishHeader(h);
        // m_busy is also set during the callback, so control calls on other threads wait until it
        // has returned.
        m_busy = true;
        lock.unlock();
        m_callback(Message::Data, m_instance, h);
        lock.lock();
        m_busy = false;
        m_cond.notify_all();
      }
    }
  }

  // Null after Shut. Every public call except Unprepare checks it and returns kInvalidHandle.
  snd_pcm_t* m_pcm;
  const Direction m_direction;
  const PcmFormat m_format;
  const Callback m_callback;
  void* const m_instance;
  const uint32_t m_frameBytes;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  detail::HeaderQueue m_queue;
  // Reused by each Reset to collect the headers it hands back after unlocking.
  std::vector<WaveHdr*> m_returning;
  uint32_t m_offset = 0; // bytes done in the front buffer
  bool m_running;        // capture started, playback not paused
  bool m_busy = false;   // the I/O thread is in the PCM or in a callback
  int m_holds = 0;       // control calls keeping the I/O thread out
  bool m_stopping = false;
  uint64_t m_position = 0;
  std::thread m_thread;
};

int ConfigurePcm(snd_pcm_t* pcm, Direction direction, const PcmFormat& format) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0)
    return kError;
  // Any size other than 8 bits is set up as signed 16-bit; Open checks IsSupportedFormat before
  // this is reached.
  const snd_pcm_format_t sample =
      format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, sample) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, format.channels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, format.sampleRate, 0) < 0)
    return kBadFormat;
  unsigned period = kPeriodUs;
  unsigned buffer = kAlsaBufferUs;
  // The sizes ALSA actually chooses are accepted whatever they are; only the final
  // snd_pcm_hw_params call can fail.
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, nullptr);
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0)
    return kBadFormat;

  snd_pcm_uframes_t periodFrames = 0;
  // The period actually chosen is read back to set the software thresholds.
  snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) == 0) {
    // Playback starts with the first period written, not a full ring.
    if (direction == Direction::Playback)
      snd_pcm_sw_params_set_start_threshold(pcm, sw, std::max<snd_pcm_uframes_t>(periodFrames, 1));
    // With avail_min at one period, snd_pcm_wait wakes once a whole period can be moved.
    snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodFrames, 1));
    // A failure here is ignored, and the device still opens with the PCM's defaults.
    snd_pcm_sw_params(pcm, sw);
  }
  return snd_pcm_prepare(pcm) < 0 ? kError : kOk;
}

class AlsaBackendImpl : public Backend {
public:
  // The handler is installed when the backend is made. AlsaBackend makes it only once.
  AlsaBackendImpl() { snd_lib_error_set_handler(AlsaErrorToTrace); }

  std::vector<DeviceInfo> List(Direction direction) override {
    std::vector<DeviceInfo> found;
    void** hints = nullptr;
    // Card -1 asks for the hints of every card.
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
      for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        const std::string io = ioid ? ioid : "";
        // A hint without IOID serves both directions.
        const bool wanted = io.empty() || (direction == Direction::Capture ? io == "Input" : io == "Output");
        if (name && wanted) {
          std::string d = desc ? desc : "";
          // Descriptions that span several lines become a single line.
          std::replace(d.begin(), d.end(), '\n', ' ');
          found.push_back({Trim(name), Trim(d)});
        }
        std::free(name);
        std::free(desc);
        std::free(ioid);
      }
      snd_device_name_free_hint(hints);
    }
    // "default" leads and "null" closes the list, whether hinted or not.
    std::vector<DeviceInfo> out;
    out.push_back({"default", "Default ALSA device"});
    std::string nullDesc = "Discard all samples (playback) or generate zero samples (capture)";
    for (auto& d : found) {
      if (d.name == "default") {
        if (!d.description.empty())
          out[0].description = d.description;
      } else if (d.name == "null") {
        if (!d.description.empty())
          nullDesc = d.description;
      } else if (std::none_of(out.begin(), out.end(), [&](auto& o) { return o.name == d.name; })) {
        out.push_back(d);
      }
    }
    out.push_back({"null", nullDesc});
    return out;
  }

  int Open(Direction direction, unsigned index, const PcmFormat& format, Callback callback,
           void* instance, std::unique_ptr<Device>& device) override {
    // The index is resolved against a fresh listing, so a device that appeared or left since the
    // caller listed can shift it.
    const auto devices = List(direction);
    if (index >= devices.size())
      return kBadDeviceId;
    if (!callback)
      return kInvalidParam;
    if (!detail::IsSupportedFormat(format))
      return kBadFormat;
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(
        &pcm, devices[index].name.c_str(),
        direction == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
        SND_PCM_NONBLOCK);
    if (err < 0)
      return err == -EBUSY ? kAllocated : kBadDeviceId;
    if (int result = ConfigurePcm(pcm, direction, format); result != kOk) {
      snd_pcm_close(pcm);
      return result;
    }
    // Open is notified on the caller's thread before the device and its I/O thread exist.
    callback(Message::Open, instance, nullptr);
    device = std::make_unique<AlsaDevice>(pcm, direction, format, callback, instance);
    return kOk;
  }
};

} // namespace

std::shared_ptr<Backend> AlsaBackend() {
  // The static is built once, on the first call and safely across threads, and every caller shares
  // the same instance.
  static const std::shared_ptr<Backend> backend = std::make_shared<AlsaBackendImpl>();
  return backend;
}

} // namespace wave
