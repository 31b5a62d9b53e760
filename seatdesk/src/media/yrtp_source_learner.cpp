// YRTPSourceLearner: probation of new media sources, the replay window and
// the memories of frames taken and sent.
#include "media/yrtp_source_learner.h"

#include <algorithm>

#include "media/yrtp_frame.h"
#include "runtime/tick.h"

static_assert(YRTPSourceLearner::kReplayWindow <= 64, "one bit per number of the window");

namespace {

constexpr size_t kNumbers = 1 << 16;

uint16_t SequenceOf(const uint8_t* frame) { return uint16_t(frame[2] << 8 | frame[3]); }

uint32_t TimestampOf(const uint8_t* frame) {
  return uint32_t(frame[4]) << 24 | uint32_t(frame[5]) << 16 | uint32_t(frame[6]) << 8 | frame[7];
}

// FNV-1a over header and payload, never 0 (which means "none"): a frame of
// a later round (another timestamp) or another payload matches a remembered
// one with the same number about once in 2^32.
uint32_t Fingerprint(const uint8_t* frame, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i)
    hash = (hash ^ frame[i]) * 16777619u;
  return hash != 0 ? hash : 1;
}

} // namespace

// ---- FrameMemory ------------------------------------------------------------

void YRTPSourceLearner::FrameMemory::Remember(uint16_t sequence, uint32_t print) {
  if (m_prints.empty())
    m_prints.resize(kNumbers);
  m_prints[sequence] = print;
}

bool YRTPSourceLearner::FrameMemory::Holds(uint16_t sequence, uint32_t print) const {
  return !m_prints.empty() && m_prints[sequence] == print;
}

void YRTPSourceLearner::FrameMemory::Clear() { std::fill(m_prints.begin(), m_prints.end(), 0u); }

// ---- YRTPSourceLearner ------------------------------------------------------

bool YRTPSourceLearner::Take(const IPPort& from, const uint8_t* frame, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool adopted = m_hasAdopted && from == m_adopted;
  if (length < YRTPFrame::kHeaderSize || frame[1] != kMediaChannel)
    return adopted; // the session judges other channels; they neither count towards nor break a run
  const uint16_t sequence = SequenceOf(frame);
  const uint32_t print = Fingerprint(frame, length);
  // Our own frames come back only through a reflector, and a frame taken
  // once is a replay: neither counts towards anything.
  if (m_ownFrames.Holds(sequence, print) || m_takenFrames.Holds(sequence, print))
    return false;
  const uint32_t timestamp = TimestampOf(frame);
  const uint32_t now = rt::Tick();
  const int ahead = AheadOfNewest(sequence, timestamp);
  if (IsFar(ahead)) {
    // A sender that opens its channel again starts from a new random number,
    // which may lie anywhere: kProbation such frames in a row from the
    // adopted source, with none of its live frames between them and its
    // live numbers silent, start the numbers afresh instead of silencing
    // the call until they catch up. A burst from its spoofed address while
    // it talks never does.
    if (!adopted || !RestartedAt(sequence) || !AdoptedIsSilent(now))
      return false;
    m_restartRun = 0;
    m_hasNewest = false;
    m_taken = 0;
    MarkTaken(sequence, timestamp, print, 1, now);
    return true;
  }
  if (WasTaken(ahead))
    return false;
  if (adopted) {
    m_restartRun = 0;
    MarkTaken(sequence, timestamp, print, ahead, now);
    return true;
  }
  // A new source proves itself only with numbers nobody has sent yet: late
  // frames of the current source's may have been captured on their way.
  if (ahead <= 0)
    return false;
  if (m_run > 0 && from == m_candidate && sequence == uint16_t(m_lastSequence + 1)) {
    m_run = std::min(m_run + 1, kProbation);
  } else {
    m_candidate = from;
    m_run = 1;
  }
  m_lastSequence = sequence;
  // The run goes on while the adopted source still talks.
  if (m_run < kProbation || (m_hasAdopted && !AdoptedIsSilent(now)))
    return false;
  m_adopted = from;
  m_hasAdopted = true;
  m_run = 0;
  MarkTaken(sequence, timestamp, print, ahead, now);
  return true;
}

void YRTPSourceLearner::RememberOwn(const uint8_t* frame, size_t length) {
  if (length <= YRTPFrame::kHeaderSize)
    return; // keep-alives are never taken anyway
  const uint32_t print = Fingerprint(frame, length);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ownFrames.Remember(SequenceOf(frame), print);
}

bool YRTPSourceLearner::RestartedAt(uint16_t sequence) {
  if (m_restartRun > 0 && sequence == uint16_t(m_restartLast + 1))
    m_restartRun = std::min(m_restartRun + 1, kProbation);
  else
    m_restartRun = 1;
  m_restartLast = sequence;
  return m_restartRun >= kProbation;
}

int YRTPSourceLearner::AheadOfNewest(uint16_t sequence, uint32_t timestamp) const {
  // Before anything is taken every number is new.
  if (!m_hasNewest)
    return 1;
  int ahead = int16_t(uint16_t(sequence - m_newest));
  // Timestamps run on through 2^31 samples (three days at 8 kHz) where the
  // 16 bits wrap in 22 minutes: ahead in number but behind in time is a
  // frame of an earlier round.
  if (ahead > 0 && int32_t(timestamp - m_newestTimestamp) < 0)
    ahead -= int(kNumbers);
  return ahead;
}

bool YRTPSourceLearner::WasTaken(int ahead) const {
  return m_hasNewest && ahead <= 0 && (m_taken >> -ahead & 1) != 0;
}

bool YRTPSourceLearner::AdoptedIsSilent(uint32_t now) const {
  return !m_hasAdopted || now - m_adoptedHeardAt >= kSilenceMs;
}

void YRTPSourceLearner::MarkTaken(uint16_t sequence, uint32_t timestamp, uint32_t print, int ahead, uint32_t now) {
  m_takenFrames.Remember(sequence, print);
  m_adoptedHeardAt = now;
  if (ahead <= 0) {
    m_taken |= uint64_t(1) << -ahead;
    return;
  }
  m_taken = (ahead >= 64 ? 0 : m_taken << ahead) | 1;
  m_newest = sequence;
  m_newestTimestamp = timestamp;
  m_hasNewest = true;
}

bool YRTPSourceLearner::IsAdopted(const IPPort& from) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasAdopted && from == m_adopted;
}

IPPort YRTPSourceLearner::GetAdopted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasAdopted ? m_adopted : IPPort();
}

void YRTPSourceLearner::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hasAdopted = false;
  m_adopted = IPPort();
  m_candidate = IPPort();
  m_run = 0;
  m_restartRun = 0;
  m_hasNewest = false;
  m_newest = 0;
  m_newestTimestamp = 0;
  m_taken = 0;
  m_takenFrames.Clear();
  m_ownFrames.Clear();
}
