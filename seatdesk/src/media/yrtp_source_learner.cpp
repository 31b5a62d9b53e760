// YRTPSourceLearner: probation of new media sources and the replay window.
#include "media/yrtp_source_learner.h"

#include "media/yrtp_frame.h"

static_assert(YRTPSourceLearner::kReplayWindow <= 64, "one bit per number of the window");

bool YRTPSourceLearner::Take(const IPPort& from, const uint8_t* frame, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool adopted = m_hasAdopted && from == m_adopted;
  if (length < YRTPFrame::kHeaderSize || frame[1] != kMediaChannel)
    return adopted; // the session judges other channels; they neither count towards nor break a run
  const uint16_t sequence = uint16_t(frame[2] << 8 | frame[3]);
  const int ahead = AheadOfNewest(sequence);
  if (ahead <= -kReplayWindow || WasTaken(ahead)) {
    // A sender that opens its channel again starts from a new random number,
    // which may lie far behind: kProbation such frames in a row from the
    // adopted source, with none of its live frames between them, start the
    // numbers afresh instead of silencing the call until they catch up.
    if (adopted && ahead <= -kReplayWindow && RestartedAt(sequence)) {
      m_newest = sequence;
      m_taken = 1;
      return true;
    }
    return false; // a replay, from wherever it comes
  }
  if (adopted) {
    m_restartRun = 0;
    MarkTaken(sequence, ahead);
    return true;
  }
  // A new source proves itself only with numbers nobody has sent yet: late
  // frames of the current source's may have been captured on their way.
  if (ahead <= 0)
    return false;
  if (m_run > 0 && from == m_candidate && sequence == uint16_t(m_lastSequence + 1)) {
    ++m_run;
  } else {
    m_candidate = from;
    m_run = 1;
  }
  m_lastSequence = sequence;
  if (m_run < kProbation)
    return false;
  m_adopted = from;
  m_hasAdopted = true;
  m_run = 0;
  MarkTaken(sequence, ahead);
  return true;
}

bool YRTPSourceLearner::RestartedAt(uint16_t sequence) {
  if (m_restartRun > 0 && sequence == uint16_t(m_restartLast + 1))
    ++m_restartRun;
  else
    m_restartRun = 1;
  m_restartLast = sequence;
  if (m_restartRun < kProbation)
    return false;
  m_restartRun = 0;
  return true;
}

int YRTPSourceLearner::AheadOfNewest(uint16_t sequence) const {
  // Before anything is taken every number is new.
  return m_hasNewest ? int(int16_t(uint16_t(sequence - m_newest))) : 1;
}

bool YRTPSourceLearner::WasTaken(int ahead) const {
  return m_hasNewest && ahead <= 0 && (m_taken >> -ahead & 1) != 0;
}

void YRTPSourceLearner::MarkTaken(uint16_t sequence, int ahead) {
  if (ahead <= 0) {
    m_taken |= uint64_t(1) << -ahead;
    return;
  }
  m_taken = (ahead >= 64 ? 0 : m_taken << ahead) | 1;
  m_newest = sequence;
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
  m_taken = 0;
}
