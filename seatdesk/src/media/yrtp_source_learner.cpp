// YRTPSourceLearner: probation of new media sources.
#include "media/yrtp_source_learner.h"

#include "media/yrtp_frame.h"

bool YRTPSourceLearner::Take(const IPPort& from, const uint8_t* frame, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hasAdopted && from == m_adopted)
    return true;
  if (length < YRTPFrame::kHeaderSize || frame[1] != kMediaChannel)
    return false; // neither counts towards nor breaks a run
  const uint16_t sequence = uint16_t(frame[2] << 8 | frame[3]);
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
  return true;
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
}
