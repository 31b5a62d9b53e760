// The virtual wave backend: every device runs on one clock thread in 1 ms
// steps. One lock guards the whole backend; callbacks are made with it released,
// and Stop/Reset/Close wait until callbacks in flight have been delivered so a
// caller never frees a buffer the clock thread is still handing back.
#include "wave/virtual_backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "header_queue.h"
#include "runtime/thread.h"

namespace wave {

namespace {

// The loopback line holds this much beyond the longest delay: at 48000 Hz a 200 ms delay gives
// FramesAt(1200, 48000) = 57600 frames.
constexpr uint32_t kLineSlackMs = 1000; // loopback history kept beyond the delay
constexpr const char* kClockThreadName = "vwave-clock";

// Rounds down, so the steps [FramesAt(t), FramesAt(t + 1)) tile the frames with no gap or overlap:
// at 44100 Hz most steps take 44 frames and some take 45 (FramesAt(9) = 396, FramesAt(10) = 441).
uint64_t FramesAt(uint64_t ms, uint32_t rate) { return ms * rate / 1000; }

// Writes the same sample to every channel: 16-bit is signed little-endian and 8-bit is unsigned
// around 128. For v = 0.5, 16-bit gives 16384 (bytes 0x00, 0x40) and 8-bit gives 128 + 64 = 192.
void EncodeFrame(double v, const PcmFormat& f, uint8_t* out) {
  // A generator and loopback added together can pass full scale, so they saturate here instead of
  // wrapping in int16.
  v = std::clamp(v, -1.0, 1.0);
  if (f.bitsPerSample == 16) {
    const int16_t s = int16_t(std::lround(v * 32767.0));
    for (uint32_t c = 0; c < f.channels; ++c) {
      out[2 * c] = uint8_t(s & 0xFF);
      out[2 * c + 1] = uint8_t((uint16_t(s) >> 8) & 0xFF);
    }
  } else {
    // The 8-bit range runs from 1 at -1.0 to 255 at +1.0.
    const uint8_t s = uint8_t(std::clamp<long>(128 + std::lround(v * 127.0), 0, 255));
    for (uint32_t c = 0; c < f.channels; ++c)
      out[c] = s;
  }
}

// The mean of a frame's channels, -1..1.
double DecodeFrame(const PcmFormat& f, const uint8_t* in) {
  // Dividing by 32768 and 128 maps the most negative code to exactly -1 and 8-bit silence (0x80)
  // to 0.
  double sum = 0;
  for (uint32_t c = 0; c < f.channels; ++c) {
    if (f.bitsPerSample == 16)
      sum += int16_t(uint16_t(in[2 * c]) | uint16_t(in[2 * c + 1]) << 8) / 32768.0;
    else
      sum += (int(in[c]) - 128) / 128.0;
  }
  // Open refuses formats with no channels, so this never divides by zero.
  return sum / f.channels;
}

class VirtualDevice;

// One device added by AddDevice. It holds what tests set up and read back across every open of it,
// while a VirtualDevice holds one open's state. Slots stay in m_slots for the backend's life, so
// devices keep plain pointers to them.
struct Slot {
  Direction direction;
  std::string name;
  std::string description;
  VirtualBackend::Generator generator;
  // What playback played: the latest recordLimit bytes in a ring whose
  // oldest byte is at recordHead once full, or everything with limit 0.
  std::vector<uint8_t> recorded;
  size_t recordHead = 0;
  size_t recordLimit = VirtualBackend::kDefaultRecordLimit;
  uint64_t recordedEnd = 0; // the frame after the latest one recorded
  // For each operation, the code to return and how many more calls fail. Fail counts the entry
  // down and ignores it at zero.
  std::map<VirtualBackend::Op, std::pair<int, unsigned>> failures;
  // The open device, heard by recording and loopback; on a shared playback
  // slot the one opened longest ago, the others playing into nothing.
  VirtualDevice* open = nullptr;
  // Set by SetShared; it lets Open accept more playback opens while one is already open.
  bool shared = false;
  // Capture side of a loopback.
  std::string loopFrom;
  // loopFrom names a playback slot rather than pointing at it, so the link outlives that slot's
  // opens and closes; LoopSource resolves it on every step.
  uint32_t loopDelayMs = 0;
  double loopGain = 0;
  // Playback side: what was played, by absolute frame number at the device rate.
  std::vector<double> line;
  // line is a ring indexed by frame modulo its size. lineStart..lineEnd is the range written since
  // the line was last sized, and the capture side reads only inside it.
  uint64_t lineStart = 0;
  uint64_t lineEnd = 0;

  // With limit 4, 3 bytes held and 3 more written: the first pass appends 1 byte to fill the ring,
  // then the second overwrites bytes 0 and 1, leaving recordHead at 2. With limit 0, everything is
  // appended in one pass.
  void Record(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      size_t take = n;
      if (recordLimit == 0 || recorded.size() < recordLimit) {
        if (recordLimit != 0)
          take = std::min(n, recordLimit - recorded.size());
        recorded.insert(recorded.end(), bytes, bytes + take);
      } else {
        // Writes only up to the ring's end and wraps the head to 0 there; the loop carries the
        // rest to the start.
        take = std::min(n, recorded.size() - recordHead);
        std::memcpy(recorded.data() + recordHead, bytes, take);
        recordHead = (recordHead + take) % recorded.size();
      }
      bytes += take;
      n -= take;
    }
  }
  // Rotates so the oldest byte comes first. While the ring is still filling, recordHead is 0 and
  // this is a plain copy.
  std::vector<uint8_t> RecordedInOrder() const {
    std::vector<uint8_t> out(recorded.begin() + ptrdiff_t(recordHead), recorded.end());
    out.insert(out.end(), recorded.begin(), recorded.begin() + ptrdiff_t(recordHead));
    return out;
  }
  // The limit is kept; the next Record appends from empty.
  void ClearRecorded() {
    recorded.clear();
    recordHead = 0;
  }
};

} // namespace

// State shared by the backend and its devices, all guarded by m_mutex. Devices hold a shared_ptr
// to it, so it can outlive the VirtualBackend that made it.
class VirtualBackend::Impl {
public:
  explicit Impl(Clock clock) : m_clock(clock) {
    // Set before the thread starts, so a Paced clock counts from construction.
    m_epoch = std::chrono::steady_clock::now();
    // The thread captures this. Shutdown joins it before Impl's members go away.
    m_thread = std::thread([this] {
      // Told apart from the threads under test when their cost is measured.
      rt::NameCurrentThread(kClockThreadName);
      Run();
    });
  }

  // A second Shutdown returns early once m_stopping is set, so running after the backend's
  // destructor is harmless.
  ~Impl() { Shutdown(); }

  // The flag is set under the lock and the join happens outside it, because Run must take the lock
  // to see the flag and leave its loop. Advance waiters also wake on m_stopping.
  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping)
        return;
      m_stopping = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
      m_thread.join();
  }

  // Returns the code of an injected failure, or kOk. Lock held.
  int Fail(Slot& slot, Op op) {
    // After InjectFailure(name, Op::Start, code, 2), the next two Starts return code; the third
    // finds a count of 0 and proceeds, with the entry left in the map.
    auto it = slot.failures.find(op);
    if (it == slot.failures.end() || it->second.second == 0)
      return kOk;
    --it->second.second;
    return it->second.first;
  }

  // Returns the first slot with that name, optionally of that direction. Names are not unique
  // across directions, and AddDevice does not refuse duplicates. The caller holds the lock.
  Slot* FindSlot(const std::string& name, Direction* direction = nullptr) {
    for (auto& s : m_slots)
      if (s->name == name && (!direction || s->direction == *direction))
        return s.get();
    return nullptr;
  }

  // The playback slot a capture slot hears, when it is open. Lock held.
  Slot* LoopSource(const Slot& capture) {
    // An empty name means no loopback is configured.
    if (capture.loopFrom.empty())
      return nullptr;
    Direction playback = Direction::Playback;
    Slot* from = FindSlot(capture.loopFrom, &playback);
    // A closed source yields null, so the capture hears only its generator.
    return from && from->open ? from : nullptr;
  }

  // Sizes a playback slot's loopback line for the longest delay it feeds.
  void SizeLine(Slot& playback, uint32_t rate) {
    // One line serves every capture slot that loops from this playback slot, so it is sized for
    // the largest of their delays.
    uint32_t delay = 0;
    for (auto& s : m_slots)
      if (s->direction == Direction::Capture && s->loopFrom == playback.name)
        delay = std::max(delay, s->loopDelayMs);
    const size_t need = size_t(FramesAt(delay + kLineSlackMs, rate));
    // The line only grows. Reassigning drops what was played, so the written range restarts empty
    // at the current frame. Callers clear the line first when the rate may have changed.
    if (playback.line.size() < need) {
      playback.line.assign(need, 0.0);
      playback.lineStart = playback.lineEnd = FramesAt(m_nowMs, rate);
    }
  }

  void Step();
  void Deliver(std::unique_lock<std::mutex>& lock);
  bool HasWork() const;
  void Run();
  // Waits until no callback is in flight, unless called from a callback.
  void WaitDelivered(std::unique_lock<std::mutex>& lock) {
    // A callback on the clock thread that calls Stop, Reset or Close would otherwise wait forever
    // on its own batch, since m_delivering stays set until that batch ends.
    if (std::this_thread::get_id() == m_thread.get_id())
      return;
    // Waiting releases the lock so Deliver can relock, clear the flag and notify.
    m_cond.wait(lock, [&] { return !m_delivering; });
  }

  const Clock m_clock;
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<std::unique_ptr<Slot>> m_slots;
  // Every open device in open order. Step walks this list, and Detach relies on the order to hand
  // a shared slot to the open made longest ago.
  std::vector<VirtualDevice*> m_open;
  // Buffers finished during a step, each paired with its device, awaiting Deliver.
  std::vector<std::pair<VirtualDevice*, WaveHdr*>> m_completed;
  uint64_t m_nowMs = 0;
  // How far a Manual clock may run; only Advance raises it.
  uint64_t m_targetMs = 0;
  // True while a batch of callbacks runs with the lock released.
  bool m_delivering = false;
  bool m_stopping = false;
  std::chrono::steady_clock::time_point m_epoch;
  std::thread m_thread;
};

namespace {

// One open of a slot: its buffer queue, its progress through the front buffer, and its position.
// Once Close or the destructor detaches it, m_slot is null and every call returns kInvalidHandle.
class VirtualDevice : public Device {
public:
  VirtualDevice(std::shared_ptr<VirtualBackend::Impl> impl, Slot* slot, const PcmFormat& format,
                Callback callback, void* instance)
      : m_impl(std::move(impl)), m_slot(slot), m_format(format), m_callback(callback),
        m_instance(instance), m_frameBytes(format.FrameBytes()),
        m_running(slot->direction == Direction::Playback) {}

  // Waits out any batch in flight so Deliver never calls a freed device. Detach then drops this
  // device's pending completions; after Close it returns at once.
  ~VirtualDevice() override {
    std::unique_lock<std::mutex> lock(m_impl->m_mutex);
    m_impl->WaitDelivered(lock);
    Detach();
  }

  // An injected failure returns before the header is touched.
  int Prepare(WaveHdr* h) override {
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    if (int err = Check(VirtualBackend::Op::Prepare))
      return err;
    return m_queue.PrepareHeader(h);
  }

  int Unprepare(WaveHdr* h) override {
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    if (int err = Check(VirtualBackend::Op::Unprepare))
      return err;
    return m_queue.UnprepareHeader(h);
  }

  // The lock is released before the notify. The notify wakes a Free clock that was idle for want
  // of buffers.
  int AddBuffer(WaveHdr* h) override {
    {
      std::lock_guard<std::mutex> lock(m_impl->m_mutex);
      if (int err = Check(VirtualBackend::Op::AddBuffer))
        return err;
      if (int err = m_queue.AddHeader(h, m_slot->direction))
        return err;
    }
    m_impl->m_cond.notify_all();
    return kOk;
  }

  // Also resumes a playback device paused by Stop, and wakes a Free clock.
  int Start() override {
    {
      std::lock_guard<std::mutex> lock(m_impl->m_mutex);
      if (int err = Check(VirtualBackend::Op::Start))
        return err;
      m_running = true;
    }
    m_impl->m_cond.notify_all();
    return kOk;
  }

  // For playback this pauses: the queue and the offset in the front buffer are kept, so Start
  // resumes mid-buffer. Capture stops and hands back only the buffer it was filling, on the
  // calling thread.
  int Stop() override {
    std::unique_lock<std::mutex> lock(m_impl->m_mutex);
    if (int err = Check(VirtualBackend::Op::Stop))
      return err;
    m_impl->WaitDelivered(lock);
    m_running = false;
    // A capture device hands back the buffer it was filling.
    if (m_slot->direction == Direction::Capture && m_offset > 0) {
      WaveHdr* h = m_queue.Pop();
      h->bytesRecorded = m_offset;
      m_offset = 0;
      detail::FinishHeader(h);
      // The callback runs unlocked so it can call back into the device, for example AddBuffer,
      // without deadlocking.
      lock.unlock();
      m_callback(Message::Data, m_instance, h);
    }
    return kOk;
  }

  // Playback keeps running after Reset, so buffers added later play at once, while capture stops.
  // The position restarts at 0, and every queued buffer is handed back.
  int Reset() override {
    std::unique_lock<std::mutex> lock(m_impl->m_mutex);
    if (int err = Check(VirtualBackend::Op::Reset))
      return err;
    m_impl->WaitDelivered(lock);
    if (m_slot->direction == Direction::Capture)
      m_running = false;
    m_position = 0;
    // Handed back on this thread, in queue order.
    m_queue.TakeAll(m_returning, m_slot->direction, m_offset);
    m_offset = 0;
    // m_returning is a member so its storage is reused across Resets; the callbacks run unlocked.
    lock.unlock();
    for (WaveHdr* h : m_returning)
      m_callback(Message::Data, m_instance, h);
    return kOk;
  }

  // Refuses with kStillPlaying while buffers are queued, so callers Reset first. The Close message
  // follows the detach, outside the lock, and a second Close returns kInvalidHandle.
  int Close() override {
    {
      std::unique_lock<std::mutex> lock(m_impl->m_mutex);
      if (!m_slot)
        return kInvalidHandle;
      if (int err = Check(VirtualBackend::Op::Close))
        return err;
      m_impl->WaitDelivered(lock);
      if (!m_queue.Empty())
        return kStillPlaying;
      Detach();
    }
    m_callback(Message::Close, m_instance, nullptr);
    return kOk;
  }

  // Bytes played or captured since open or the last Reset. Frames of silence played while paused
  // or starved do not count.
  int GetPosition(uint64_t& bytes) override {
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    if (int err = Check(VirtualBackend::Op::Position))
      return err;
    bytes = m_position;
    return kOk;
  }

  // One 1 ms step of this device; the clock thread holds the lock.
  void Step(uint64_t nowMs) {
    // At 48000 Hz each step covers 48 frames, from FramesAt(nowMs) up to FramesAt(nowMs + 1).
    const uint64_t first = FramesAt(nowMs, m_format.sampleRate);
    const uint64_t end = FramesAt(nowMs + 1, m_format.sampleRate);
    if (m_slot->direction == Direction::Playback)
      StepPlayback(first, end);
    else
      StepCapture(first, end);
  }

  // Read by the Free clock: a stopped device, or one with nothing queued, does not keep time
  // running.
  bool HasWork() const { return m_running && !m_queue.Empty(); }
  size_t Queued() const { return m_queue.Size(); }
  Slot* GetSlot() const { return m_slot; }
  // Called by Deliver with the lock released.
  void Notify(WaveHdr* h) { m_callback(Message::Data, m_instance, h); }
  const PcmFormat& Format() const { return m_format; }

private:
  // A detached device answers kInvalidHandle before any injected failure is counted down.
  int Check(VirtualBackend::Op op) {
    if (!m_slot)
      return kInvalidHandle;
    return m_impl->Fail(*m_slot, op);
  }

  // The header is marked done now, but its callback waits for Deliver, so callbacks never run
  // under the lock.
  void Complete(WaveHdr* h) {
    detail::FinishHeader(h);
    m_impl->m_completed.emplace_back(this, h);
  }

  // Called with the lock held. Pending completions of this device are dropped, so Deliver never
  // calls it once it is gone.
  void Detach() {
    if (!m_slot)
      return;
    auto& open = m_impl->m_open;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    auto& done = m_impl->m_completed;
    done.erase(std::remove_if(done.begin(), done.end(), [&](auto& p) { return p.first == this; }),
               done.end());
    // When the heard open leaves a shared slot, the next one in m_open, which is the one opened
    // longest ago, becomes heard.
    if (m_slot->open == this) {
      // The next one of a shared slot is heard from now on.
      auto next = std::find_if(open.begin(), open.end(), [&](VirtualDevice* d) { return d->m_slot == m_slot; });
      m_slot->open = next == open.end() ? nullptr : *next;
      if (m_slot->open) {
        // Cleared before sizing so the line restarts at the new open's rate rather than mixing in
        // frames counted at another rate.
        m_slot->line.clear();
        m_impl->SizeLine(*m_slot, m_slot->open->m_format.sampleRate);
      }
    }
    m_slot = nullptr;
  }

  // Runs frame by frame so a buffer can end and the next begin within one step.
  void StepPlayback(uint64_t first, uint64_t end) {
    Slot& slot = *m_slot;
    const bool heard = slot.open == this;
    const bool line = heard && !slot.line.empty();
    // 16 bytes holds the largest accepted frame, 8 channels at 16 bits; 8-bit silence is the
    // midpoint 0x80.
    uint8_t silence[16] = {};
    if (m_format.bitsPerSample == 8)
      std::fill(std::begin(silence), std::end(silence), 0x80);
    for (uint64_t frame = first; frame < end; ++frame) {
      const uint8_t* bytes = silence;
      // When paused or starved the frame is silence: nothing is recorded and the position stays,
      // but the line still gets a 0 so time keeps moving for the loopback.
      WaveHdr* h = m_running ? m_queue.Front() : nullptr;
      if (h) {
        bytes = h->data + m_offset;
        // Only the heard open records. The others of a shared slot still consume and complete
        // their buffers.
        if (heard) {
          slot.Record(bytes, m_frameBytes);
          slot.recordedEnd = frame + 1;
        }
        m_position += m_frameBytes;
        m_offset += m_frameBytes;
      }
      if (line) {
        // Without a buffer, bytes points at silence, so 0.0 is written directly.
        slot.line[frame % slot.line.size()] = h ? DecodeFrame(m_format, bytes) : 0.0;
        slot.lineEnd = frame + 1;
      }
      // A buffer completes once it cannot hold another whole frame. With a length of 10 and 4-byte
      // frames it completes at offset 8, and its last 2 bytes are never played.
      if (h && m_offset + m_frameBytes > h->bufferLength) {
        m_queue.Pop();
        m_offset = 0;
        Complete(h);
      }
    }
  }

  void StepCapture(uint64_t first, uint64_t end) {
    Slot& slot = *m_slot;
    // The source is resolved once per step, and only while capture runs.
    Slot* from = m_running ? m_impl->LoopSource(slot) : nullptr;
    const uint32_t fromRate = from ? from->open->Format().sampleRate : 0;
    for (uint64_t frame = first; frame < end && m_running; ++frame) {
      WaveHdr* h = m_queue.Front();
      if (!h)
        continue; // nobody listening: the sound is lost, as on a real device
      // The generator gets the absolute frame, so what is heard depends on time alone, not on
      // which buffers were queued.
      double v = slot.generator ? slot.generator(frame, m_format.sampleRate) : 0.0;
      if (from && !from->line.empty()) {
        // Maps the capture frame to the source's rate, then subtracts the delay. At 16000 Hz
        // capture from 48000 Hz playback with a 10 ms delay, frame 1600 reads 4800 - 480 = 4320.
        const int64_t at = int64_t(frame * fromRate / m_format.sampleRate) -
                           int64_t(FramesAt(slot.loopDelayMs, fromRate));
        // Adds nothing unless that frame was written since the line was sized and has not yet been
        // overwritten in the ring, so the first delay's worth of frames hears only the generator.
        if (at >= int64_t(from->lineStart) && uint64_t(at) < from->lineEnd &&
            from->lineEnd - uint64_t(at) <= from->line.size())
          v += slot.loopGain * from->line[uint64_t(at) % from->line.size()];
      }
      EncodeFrame(v, m_format, h->data + m_offset);
      m_offset += m_frameBytes;
      m_position += m_frameBytes;
      // The same whole-frame rule as playback; bytesRecorded is the filled part.
      if (m_offset + m_frameBytes > h->bufferLength) {
        h->bytesRecorded = m_offset;
        m_queue.Pop();
        m_offset = 0;
        Complete(h);
      }
    }
  }

  std::shared_ptr<VirtualBackend::Impl> m_impl;
  // Null once detached.
  Slot* m_slot;
  PcmFormat m_format;
  Callback m_callback;
  void* m_instance;
  uint32_t m_frameBytes;
  detail::HeaderQueue m_queue;
  std::vector<WaveHdr*> m_returning;
  // Only Stop and Reset clear this outside a buffer's completion.
  uint32_t m_offset = 0; // bytes done in the front buffer
  bool m_running;        // capture started, playback not paused
  uint64_t m_position = 0;
};

} // namespace

// A step at time t covers the frames [FramesAt(t), FramesAt(t + 1)) of every open device, and
// m_nowMs moves on only after all of them.
void VirtualBackend::Impl::Step() {
  // Playback first, so that a loopback without delay is heard in the same step.
  for (VirtualDevice* d : m_open)
    if (d->GetSlot()->direction == Direction::Playback)
      d->Step(m_nowMs);
  for (VirtualDevice* d : m_open)
    if (d->GetSlot()->direction == Direction::Capture)
      d->Step(m_nowMs);
  ++m_nowMs;
}

// Entered and left with the lock held; the clock thread does not step while a batch runs.
void VirtualBackend::Impl::Deliver(std::unique_lock<std::mutex>& lock) {
  if (m_completed.empty())
    return;
  m_delivering = true;
  // The completed list is swapped out under the lock, so the callbacks run
  // unlocked on a batch of their own while new completions go to a fresh
  // list; Detach, which removes a device's entries, waits for the batch.
  std::vector<std::pair<VirtualDevice*, WaveHdr*>> batch;
  batch.swap(m_completed);
  lock.unlock();
  for (auto& [device, header] : batch)
    device->Notify(header);
  lock.lock();
  batch.clear();
  // After clear, batch holds the old storage; whichever of the two has the larger storage is kept
  // in m_completed.
  if (m_completed.capacity() < batch.capacity())
    m_completed.swap(batch); // keep the storage for the next step
  m_delivering = false;
  // Wakes WaitDelivered and Advance, which wait for m_delivering to clear.
  m_cond.notify_all();
}

bool VirtualBackend::Impl::HasWork() const {
  return std::any_of(m_open.begin(), m_open.end(), [](VirtualDevice* d) { return d->HasWork(); });
}

// Each pass runs at most one 1 ms step and delivers its completions before the next.
void VirtualBackend::Impl::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    switch (m_clock) {
    case Clock::Manual:
      // Advance raises m_targetMs; this steps up to it, then notifies the waiting Advance.
      if (m_nowMs < m_targetMs) {
        Step();
        Deliver(lock);
        if (m_nowMs >= m_targetMs)
          m_cond.notify_all();
      } else {
        // Woken by Advance or Shutdown.
        m_cond.wait(lock);
      }
      break;
    case Clock::Free:
      // Steps as fast as possible while any device has work, and idles until AddBuffer or Start
      // notifies.
      if (HasWork()) {
        Step();
        Deliver(lock);
      } else {
        m_cond.wait(lock);
      }
      break;
    case Clock::Paced: {
      const auto elapsed = std::chrono::steady_clock::now() - m_epoch;
      const uint64_t due =
          uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
      // Catches up to wall-clock milliseconds since the epoch, so after a 5 ms stall with m_nowMs
      // at 2 it runs three steps back to back. Otherwise it sleeps at most 1 ms.
      if (m_nowMs < due) {
        Step();
        Deliver(lock);
      } else {
        m_cond.wait_for(lock, std::chrono::milliseconds(1));
      }
      break;
    }
    }
  }
}

std::shared_ptr<VirtualBackend> VirtualBackend::New(Clock clock) {
  // The constructor is private, so make_shared cannot reach it; enable_shared_from_this needs the
  // object owned by a shared_ptr.
  return std::shared_ptr<VirtualBackend>(new VirtualBackend(clock));
}

VirtualBackend::VirtualBackend(Clock clock) : m_impl(std::make_shared<Impl>(clock)) {}

// The clock thread is joined here rather than when Impl ends, because open devices can keep Impl
// alive through their shared_ptr.
VirtualBackend::~VirtualBackend() { m_impl->Shutdown(); }

// Appended, so the device takes the next index of its direction in List and Open.
void VirtualBackend::AddDevice(Direction direction, const std::string& name,
                               const std::string& description) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  auto slot = std::make_unique<Slot>();
  slot->direction = direction;
  slot->name = name;
  // An empty description falls back to the name.
  slot->description = description.empty() ? name : description;
  m_impl->m_slots.push_back(std::move(slot));
}

// An unknown name is ignored. The generator runs on the clock thread with the backend's lock held.
void VirtualBackend::SetGenerator(const std::string& name, Generator generator) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Direction capture = Direction::Capture;
  if (Slot* s = m_impl->FindSlot(name, &capture))
    s->generator = std::move(generator);
}

// The source need not be open, or even added yet; its line is sized when it opens.
void VirtualBackend::SetLoopback(const std::string& from, const std::string& to, uint32_t delayMs,
                                 double gain) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Direction capture = Direction::Capture;
  Direction playback = Direction::Playback;
  Slot* dst = m_impl->FindSlot(to, &capture);
  if (!dst)
    return;
  dst->loopFrom = from;
  dst->loopDelayMs = delayMs;
  dst->loopGain = gain;
  Slot* src = m_impl->FindSlot(from, &playback);
  // If the source is already open, its line is sized now for the new delay; it only ever grows.
  if (src && src->open)
    m_impl->SizeLine(*src, src->open->Format().sampleRate);
}

void VirtualBackend::SetShared(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Direction playback = Direction::Playback;
  if (Slot* s = m_impl->FindSlot(name, &playback))
    s->shared = true;
}

// Applies to every slot with that name in either direction, replacing any earlier entry for that
// operation.
void VirtualBackend::InjectFailure(const std::string& name, Op op, int code, unsigned count) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  for (auto& s : m_impl->m_slots)
    if (s->name == name)
      s->failures[op] = {code, count};
}

std::vector<uint8_t> VirtualBackend::Recorded(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Direction playback = Direction::Playback;
  Slot* s = m_impl->FindSlot(name, &playback);
  return s ? s->RecordedInOrder() : std::vector<uint8_t>{};
}

void VirtualBackend::ClearRecorded(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Direction playback = Direction::Playback;
  if (Slot* s = m_impl->FindSlot(name, &playback))
    s->ClearRecorded();
}

// Reading and clearing under one lock means no frame played in between is lost. endFrame survives
// the clear, so successive takes can be lined up in time.
std::vector<uint8_t> VirtualBackend::TakeRecorded(const std::string& name, uint64_t& endFrame) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Direction playback = Direction::Playback;
  Slot* s = m_impl->FindSlot(name, &playback);
  if (!s) {
    endFrame = 0;
    return {};
  }
  endFrame = s->recordedEnd;
  std::vector<uint8_t> taken = s->RecordedInOrder();
  s->ClearRecorded();
  return taken;
}

// Keeps the latest bytes and lays them out oldest first at head 0. With 10 bytes held and a limit
// of 4, the last 4 remain; 0 removes the limit.
void VirtualBackend::SetRecordLimit(const std::string& name, size_t bytes) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Direction playback = Direction::Playback;
  if (Slot* s = m_impl->FindSlot(name, &playback)) {
    std::vector<uint8_t> kept = s->RecordedInOrder();
    if (bytes != 0 && kept.size() > bytes)
      kept.erase(kept.begin(), kept.end() - ptrdiff_t(bytes));
    s->recorded = std::move(kept);
    s->recordHead = 0;
    s->recordLimit = bytes;
  }
}

// Counts the first open slot with that name; for a shared slot, that is the open made longest ago.
unsigned VirtualBackend::Queued(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  for (auto& s : m_impl->m_slots)
    if (s->name == name && s->open)
      return unsigned(s->open->Queued());
  return 0;
}

bool VirtualBackend::IsOpen(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  for (auto& s : m_impl->m_slots)
    if (s->name == name && s->open)
      return true;
  return false;
}

// Does nothing unless the clock is Manual.
void VirtualBackend::Advance(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_impl->m_mutex);
  if (m_impl->m_clock != Clock::Manual)
    return;
  m_impl->m_targetMs += ms;
  m_impl->m_cond.notify_all();
  // Returns only after the clock has reached the target and its last batch of callbacks has
  // returned, or once shutdown starts.
  m_impl->m_cond.wait(lock, [&] {
    return m_impl->m_stopping || (m_impl->m_nowMs >= m_impl->m_targetMs && !m_impl->m_delivering);
  });
}

uint64_t VirtualBackend::NowMs() const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_nowMs;
}

// Listed in the order Open indexes them.
std::vector<DeviceInfo> VirtualBackend::List(Direction direction) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  std::vector<DeviceInfo> out;
  for (auto& s : m_impl->m_slots)
    if (s->direction == direction)
      out.push_back({s->name, s->description});
  return out;
}

int VirtualBackend::Open(Direction direction, unsigned index, const PcmFormat& format,
                         Callback callback, void* instance, std::unique_ptr<Device>& device) {
  std::unique_ptr<VirtualDevice> opened;
  {
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    Slot* slot = nullptr;
    unsigned i = 0;
    // The index counts only slots of this direction, in the order they were added.
    for (auto& s : m_impl->m_slots)
      if (s->direction == direction && i++ == index) {
        slot = s.get();
        break;
      }
    if (!slot)
      return kBadDeviceId;
    // An injected Open failure fires before the arguments are checked, so it applies even to a bad
    // format.
    if (int err = m_impl->Fail(*slot, Op::Open))
      return err;
    if (!callback)
      return kInvalidParam;
    if (!detail::IsSupportedFormat(format))
      return kBadFormat;
    const bool another = slot->open != nullptr;
    // A second open is refused unless the slot is shared and for playback.
    if (another && !(slot->shared && direction == Direction::Playback))
      return kAllocated;
    opened = std::make_unique<VirtualDevice>(m_impl, slot, format, callback, instance);
    m_impl->m_open.push_back(opened.get());
    // The first open becomes the heard one and starts a fresh loopback line at its rate.
    if (!another) {
      slot->open = opened.get();
      if (direction == Direction::Playback) {
        slot->line.clear();
        m_impl->SizeLine(*slot, format.sampleRate);
      }
    }
  }
  // The Open message comes outside the lock and before the caller receives the device.
  callback(Message::Open, instance, nullptr);
  device = std::move(opened);
  return kOk;
}

VirtualBackend::Generator ToneGenerator(double hz, double amplitude) {
  return [hz, amplitude](uint64_t frame, uint32_t rate) {
    // The phase is reduced in integer frames first so long runs keep precision.
    const double cycle = double(rate) / hz;
    // Reduces the frame modulo 1000 cycles before taking the sine; 440 Hz at 48000 Hz gives a
    // cycle of about 109.09 frames.
    const double within = std::fmod(double(frame), cycle * 1000.0);
    return amplitude * std::sin(2.0 * M_PI * within / cycle);
  };
}

// Ignores the rate: the value depends only on the frame and the seed.
VirtualBackend::Generator NoiseGenerator(double amplitude, uint32_t seed) {
  return [amplitude, seed](uint64_t frame, uint32_t) {
    // A stateless hash of the frame number: the same frame always sounds the same.
    uint64_t x = frame * 0x9E3779B97F4A7C15ull + seed * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    // The top 53 bits divided by 2^53 give a value in [0, 1), which is then stretched to [-1, 1)
    // and scaled.
    return amplitude * (double(x >> 11) / double(1ull << 53) * 2.0 - 1.0);
  };
}

} // namespace wave
