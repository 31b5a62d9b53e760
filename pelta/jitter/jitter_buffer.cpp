// Adaptive jitter buffer: a pooled packet queue whose play-out delay follows
// the measured jitter. Timestamps, sequence numbers and ticks all wrap, so
// every "earlier/later" test is a serial-number comparison.
#include "jitter_buffer.h"

#include <algorithm>

#include "runtime/tick.h"
#include "trace_line.h"

namespace pelta::io {

IJitterBuffer::~IJitterBuffer() = default;

std::shared_ptr<IJitterBuffer> IJitterBuffer::New(uint32_t frameSamples, uint32_t sampleRate) {
  return std::make_shared<impl::JitterBuffer>(frameSamples, sampleRate);
}

namespace impl {

namespace {
constexpr uint32_t kMinCapacity = 20;
constexpr uint32_t kFullWritesBeforeFlush = 20;
constexpr uint32_t kShrinkAfterMs = 5000;
constexpr uint32_t kShrinkAfterMeasurements = 50;
constexpr uint32_t kInitialMinDelayMs = 60;
constexpr uint32_t kInitialMaxDelayMs = 240;
// Twice the measured jitter may fill up to this share of the delay; beyond
// it the target follows the current delay, below it the target is set so
// the jitter fills exactly this share.
constexpr int64_t kJitterSharePercent = 80;
constexpr int64_t kPercent = 100;

// True when 32-bit value `a` comes after `b` in serial-number order.
bool After(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }
} // namespace

// A rate below 1 kHz or a frame shorter than 1 ms would divide by zero later:
// both are clamped to one unit.
JitterBuffer::JitterBuffer(uint32_t frameSamples, uint32_t sampleRate)
    : m_unitsPerMs(std::max<uint32_t>(sampleRate / 1000, 1)),
      m_frameMs(std::max<uint32_t>(frameSamples / m_unitsPerMs, 1)) {
  std::lock_guard lock(m_mutex);
  SetDelayLocked(kInitialMinDelayMs, kInitialMaxDelayMs);
}

JitterBuffer::~JitterBuffer() {
  std::lock_guard lock(m_mutex);
  m_queue.Clear();
  m_pool.clear();
}

std::shared_ptr<IJitterBufferPacket> JitterBuffer::AllocatePacket() {
  std::lock_guard lock(m_mutex);
  for (auto it = m_pool.begin(); it != m_pool.end(); ++it) {
    if (it->use_count() != 1)
      continue;
    // Taking a reference is an acquire on the count, so everything the last
    // holder did with the packet happens before it is reused here.
    std::shared_ptr<JitterBufferPacket> packet = *it;
    if (packet.use_count() != 2)
      continue;
    m_pool.splice(m_pool.end(), m_pool, it);
    packet->Recycle();
    return packet;
  }
  auto packet = std::make_shared<JitterBufferPacket>();
  m_pool.push_back(packet);
  return packet;
}

void JitterBuffer::SetDelay(uint32_t minMs, uint32_t maxMs) {
  std::lock_guard lock(m_mutex);
  SetDelayLocked(minMs, maxMs);
}

void JitterBuffer::SetDelayLocked(uint32_t minMs, uint32_t maxMs) {
  m_mutex.AssertHeld();
  m_queue.Clear();
  const uint64_t capacity = uint64_t(maxMs / m_frameMs) + 1;
  m_capacity = uint32_t(std::clamp<uint64_t>(capacity, kMinCapacity, UINT32_MAX));
  m_queue.Reserve(m_capacity);
  m_minDelay = m_currentDelay = m_targetDelay = minMs;
  m_maxDelay = maxMs;
  m_waitingFirst = true;
  m_noReadYet = true;
  m_tooLateCount = 0;
  m_overrunCount = 0;
  m_consecutiveFull = 0;
  m_markerCount = 0;
  m_lastAdjust = 0;
}

void JitterBuffer::GetDelay(uint32_t& minMs, uint32_t& maxMs) const {
  std::lock_guard lock(m_mutex);
  minMs = m_minDelay;
  maxMs = m_maxDelay;
}

uint32_t JitterBuffer::GetFrameSamples() const { return m_unitsPerMs * m_frameMs; }

uint32_t JitterBuffer::GetClockRate() const { return m_unitsPerMs * 1000; }

void JitterBuffer::Reset() {
  std::lock_guard lock(m_mutex);
  SetDelayLocked(m_minDelay, m_maxDelay);
}

void JitterBuffer::Write(const std::shared_ptr<IJitterBufferPacket>& packet) {
  if (!packet)
    return;
  std::lock_guard lock(m_mutex);

  if (m_queue.Count() < m_capacity) {
    m_consecutiveFull = 0;
  } else {
    m_queue.TakeOldest();
    ++m_overrunCount;
    if (++m_consecutiveFull > kFullWritesBeforeFlush) {
      PELTA_WARN("buffer continuously full, throwing away entire buffer.");
      m_queue.Clear();
      m_waitingFirst = true;
    }
  }

  if (m_markerCount < m_markerLimit) {
    if (packet->GetMarker()) {
      PELTA_INFO(4, "Received start of talk burst: " << packet->GetTimestamp());
      ++m_markerCount;
    } else {
      m_markerCount = 0;
    }
  } else {
    // A sender that marks every packet would hold each one back; its markers
    // are ignored until the next SetDelay.
    packet->SetMarker(false);
    PELTA_WARN("Every packet has Marker bit, ignoring them from this client!");
  }

  packet->SetArrivalTime(rt::Tick());
  m_queue.Add(packet);
}

std::shared_ptr<IJitterBufferPacket> JitterBuffer::Read() {
  std::lock_guard lock(m_mutex);
  std::shared_ptr<IJitterBufferPacket> packet = ReadLocked(rt::Tick());
  if (packet)
    m_expectedTimestamp = packet->GetTimestamp() + GetFrameSamples();
  return packet;
}

std::shared_ptr<IJitterBufferPacket> JitterBuffer::ReadLocked(uint32_t now) {
  m_mutex.AssertHeld();
  if (m_queue.Empty()) {
    m_currentDelay = m_targetDelay;
    m_waitingFirst = true;
    return nullptr;
  }
  if (HoldBackLocked(now))
    return nullptr;

  std::shared_ptr<IJitterBufferPacket> packet = m_queue.TakeOldest();
  if (packet->GetMarker())
    ForgetLast();
  MeasureLocked(*packet, now);
  if (!TrimLocked(packet, now))
    return packet;
  ShrinkLocked(now);
  m_noReadYet = false;
  return packet;
}

bool JitterBuffer::HoldBackLocked(uint32_t now) {
  // The delay falls back toward the target as the queue drains.
  const uint32_t spanMs =
      (m_queue.Newest().GetTimestamp() - m_queue.Oldest().GetTimestamp()) / m_unitsPerMs;
  if (m_targetDelay < m_currentDelay && spanMs < m_currentDelay)
    m_currentDelay = std::max(spanMs, m_targetDelay);

  // The first packet of a run waits half the delay.
  if (m_waitingFirst) {
    ForgetLast();
    if (now - m_queue.Oldest().GetArrivalTime() < m_currentDelay / 2)
      return true;
    m_waitingFirst = false;
  }

  if (m_markerCount < m_markerLimit) {
    // A talk burst starts after half the delay.
    const IJitterBufferPacket& oldest = m_queue.Oldest();
    if (oldest.GetMarker() && now - oldest.GetArrivalTime() < m_currentDelay / 2) {
      ForgetLast();
      return true;
    }
    return false;
  }
  // A packet is missing: wait for it while the delay allows.
  const uint32_t oldestTs = m_queue.Oldest().GetTimestamp();
  const uint32_t waitLimit = m_queue.Newest().GetTimestamp() - m_currentDelay * m_unitsPerMs;
  if (After(oldestTs, m_expectedTimestamp) && After(m_expectedTimestamp, waitLimit)) {
    ForgetLast();
    return true;
  }
  return false;
}

void JitterBuffer::MeasureLocked(const IJitterBufferPacket& packet, uint32_t now) {
  if (m_lastTimestamp != 0 && m_lastArrival != 0) {
    int64_t jitter = 0;
    const uint32_t timestamp = packet.GetTimestamp();
    const uint32_t arrival = packet.GetArrivalTime();
    if (!After(m_lastTimestamp, timestamp) && !After(m_lastArrival, arrival)) {
      // Both differences measured forward from the last packet, so a wrap of
      // either counter in between changes nothing.
      const uint64_t lastTs = m_lastTimestamp;
      const uint64_t thisTs = lastTs + uint32_t(timestamp - m_lastTimestamp);
      const int64_t mediaMs = int64_t(thisTs / m_unitsPerMs) - int64_t(lastTs / m_unitsPerMs);
      jitter = int64_t(uint32_t(arrival - m_lastArrival)) - mediaMs;
      if (jitter < 0)
        jitter = -jitter;
    }
    const int64_t twice = 2 * jitter;
    if (twice > int64_t(m_currentDelay) * kJitterSharePercent / kPercent) {
      m_targetDelay = m_currentDelay;
      PELTA_INFO(6, "target realigned to current jitter buffer");
      m_lastAdjust = now;
      m_measureCount = 0;
      m_observed = 0;
    } else {
      m_observed = std::max(m_observed, twice);
      ++m_measureCount;
      const int64_t headroom = std::min<int64_t>(m_maxDelay, twice * kPercent / kJitterSharePercent);
      if (int64_t(m_targetDelay) < headroom) {
        m_targetDelay = uint32_t(headroom);
        PELTA_INFO(4, "target size increased to " << m_targetDelay << " ms");
      }
    }
  }

  m_lastTimestamp = packet.GetTimestamp();
  m_lastArrival = packet.GetArrivalTime();
}

bool JitterBuffer::TrimLocked(std::shared_ptr<IJitterBufferPacket>& packet, uint32_t now) {
  if (m_queue.Empty())
    return true;
  const uint32_t newest = m_queue.Newest().GetTimestamp();
  auto lengthMs = [&] { return (newest - packet->GetTimestamp()) / m_unitsPerMs; };
  if (lengthMs() <= m_currentDelay)
    return true;

  PELTA_INFO(4, "length exceeded");
  m_lastAdjust = now;
  m_measureCount = 0;
  m_observed = 0;
  ForgetLast();

  if (m_noReadYet) {
    PELTA_INFO(4, "length exceed was prior to first write. Not increasing buffer size");
    while (packet && lengthMs() > m_currentDelay)
      packet = m_queue.TakeOldest();
    m_noReadYet = false;
    return false;
  }

  for (;;) {
    const uint32_t length = lengthMs();
    if (length <= m_maxDelay) {
      m_currentDelay = std::max(m_currentDelay, length);
      m_targetDelay = m_currentDelay;
      PELTA_INFO(4, "size increased to " << m_currentDelay << " ms)");
      return true;
    }
    PELTA_INFO(4, "oldest packet (" << packet->GetTimestamp() << " < "
                                    << (newest - m_unitsPerMs * m_maxDelay)
                                    << ") too late, throwing away");
    m_currentDelay = m_maxDelay;
    ++m_tooLateCount;
    packet = m_queue.TakeOldest();
    if (!packet)
      return false;
  }
}

void JitterBuffer::ShrinkLocked(uint32_t now) {
  if (now - m_lastAdjust <= kShrinkAfterMs || m_measureCount < kShrinkAfterMeasurements)
    return;
  uint32_t target = uint32_t(std::min<int64_t>(m_observed * kPercent / kJitterSharePercent, UINT32_MAX));
  target = std::max(target, m_targetDelay / 2);
  target = std::max(target, m_minDelay);
  if (target < m_targetDelay)
    PELTA_INFO(4, "target size decreased to " << target << " ms)");
  m_targetDelay = target;
  m_observed = 0;
  m_measureCount = 0;
  m_lastAdjust = now;
}

JitterBuffer::State JitterBuffer::GetState() const {
  std::lock_guard lock(m_mutex);
  return State{m_currentDelay, m_targetDelay, m_capacity, m_tooLateCount,
               m_overrunCount, m_queue.Count(), m_pool.size()};
}

} // namespace impl
} // namespace pelta::io
