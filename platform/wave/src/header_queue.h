// The buffers queued at a device, in order, in storage sized when buffers are
// prepared, so queueing never allocates; and the prepare, unprepare and queue
// steps on a buffer that every backend takes once its own checks have passed.
// Guarded by its device's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave/wave_types.h"

namespace wave::detail {

class HeaderQueue {
public:
  // Room for at least n buffers, keeping the order of those queued.
  void Reserve(size_t n) {
    if (n <= m_ring.size())
      return;
    std::vector<WaveHdr*> ring(n);
    for (size_t i = 0; i < m_count; ++i)
      ring[i] = m_ring[(m_head + i) % m_ring.size()];
    m_ring.swap(ring);
    m_head = 0;
  }
  bool Push(WaveHdr* h) {
    if (m_count == m_ring.size())
      return false;
    m_ring[(m_head + m_count) % m_ring.size()] = h;
    ++m_count;
    return true;
  }
  WaveHdr* Front() const { return m_count ? m_ring[m_head] : nullptr; }
  WaveHdr* Pop() {
    if (!m_count)
      return nullptr;
    WaveHdr* h = m_ring[m_head];
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    return h;
  }
  size_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }

  // Marks a buffer prepared and makes room to queue it; twice is harmless.
  int PrepareHeader(WaveHdr* h) {
    if (!h)
      return kInvalidParam;
    if (!(h->flags & WaveHdr::kPrepared)) {
      h->flags = WaveHdr::kPrepared;
      Reserve(++m_prepared);
    }
    return kOk;
  }
  int UnprepareHeader(WaveHdr* h) {
    if (!h)
      return kInvalidParam;
    if (h->flags & WaveHdr::kInQueue)
      return kStillPlaying;
    if (h->flags & WaveHdr::kPrepared) {
      h->flags &= ~WaveHdr::kPrepared;
      --m_prepared;
    }
    return kOk;
  }
  // Queues a prepared buffer that is not queued yet; a capture buffer starts
  // empty.
  int AddHeader(WaveHdr* h, Direction direction) {
    if (!h || !h->data || h->bufferLength == 0)
      return kInvalidParam;
    if (!(h->flags & WaveHdr::kPrepared))
      return kUnprepared;
    if (h->flags & WaveHdr::kInQueue)
      return kStillPlaying;
    if (!Push(h))
      return kNoMemory;
    h->flags = (h->flags | WaveHdr::kInQueue) & ~WaveHdr::kDone;
    if (direction == Direction::Capture)
      h->bytesRecorded = 0;
    return kOk;
  }
  // How many buffers are prepared (queued or not).
  size_t Prepared() const { return m_prepared; }
  // Empties the queue into `out`, in order, each buffer marked handed back;
  // a capture device's front buffer keeps the `offset` bytes it was filling,
  // the others none. `out` is cleared and reserved for every prepared buffer.
  void TakeAll(std::vector<WaveHdr*>& out, Direction direction, uint32_t offset);

private:
  std::vector<WaveHdr*> m_ring;
  size_t m_head = 0;
  size_t m_count = 0;
  size_t m_prepared = 0;
};

// A buffer handed back: out of the queue and done.
inline void FinishHeader(WaveHdr* h) { h->flags = (h->flags & ~WaveHdr::kInQueue) | WaveHdr::kDone; }

inline void HeaderQueue::TakeAll(std::vector<WaveHdr*>& out, Direction direction, uint32_t offset) {
  out.clear();
  out.reserve(m_prepared);
  bool first = true;
  while (WaveHdr* h = Pop()) {
    if (direction == Direction::Capture)
      h->bytesRecorded = first ? offset : 0;
    first = false;
    FinishHeader(h);
    out.push_back(h);
  }
}

// Format limits both backends accept: 8- or 16-bit PCM, 1 to 8 channels,
// rates a sound path can carry. Anything else is refused, never divided by.
inline bool IsSupportedFormat(const PcmFormat& f) {
  return (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.channels >= 1 && f.channels <= 8 &&
         f.sampleRate >= 1000 && f.sampleRate <= 384000;
}

} // namespace wave::detail
