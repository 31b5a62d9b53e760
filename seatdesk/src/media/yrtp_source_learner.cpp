// YRTPSourceLearner: probation of new media sources, the adopted stream's
// line and replay window, and the memories of frames taken and sent.
#include "media/yrtp_source_learner.h"

#include <algorithm>
#include <random>

#include "media/yrtp_frame.h"
#include "runtime/tick.h"

static_assert(YRTPSourceLearner::kReplayWindow <= 64, "one bit per number of the window");

namespace {

constexpr size_t kNumbers = 1 << 16;

uint16_t SequenceOf(const uint8_t* frame) { return uint16_t(frame[2] << 8 | frame[3]); }

uint32_t TimestampOf(const uint8_t* frame) {
  return uint32_t(frame[4]) << 24 | uint32_t(frame[5]) << 16 | uint32_t(frame[6]) << 8 | frame[7];
}

// FNV-1a, never 0 (which means "none"): another header or frame with the
// same number matches a remembered one about once in 2^32.
uint32_t Fingerprint(const uint8_t* bytes, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i)
    hash = (hash ^ bytes[i]) * 16777619u;
  return hash != 0 ? hash : 1;
}

uint32_t HeaderPrint(const uint8_t* frame) { return Fingerprint(frame, YRTPFrame::kHeaderSize); }

} // namespace

// ---- OwnFrames --------------------------------------------------------------

void YRTPSourceLearner::OwnFrames::Remember(const uint8_t* frame, size_t length) {
  if (m_entries.empty())
    m_entries.resize(kNumbers, Entry{0, 0, 0, 0, 0});
  m_entries[SequenceOf(frame)] = Entry{TimestampOf(frame), Fingerprint(frame, length),
                                       uint16_t(std::min<size_t>(length, UINT16_MAX)), frame[0], frame[1]};
}

bool YRTPSourceLearner::OwnFrames::Holds(const uint8_t* frame, size_t length) const {
  if (m_entries.empty())
    return false;
  const Entry& own = m_entries[SequenceOf(frame)];
  if (own.length == 0 || own.timestamp != TimestampOf(frame) || own.flags != frame[0] || own.channel != frame[1])
    return false;
  // Cutting makes a frame shorter; a peer's frame with our header (it drew
  // our first number) has our length and bytes of its own.
  return length < own.length || (length == own.length && Fingerprint(frame, length) == own.print);
}

void YRTPSourceLearner::OwnFrames::Clear() { std::fill(m_entries.begin(), m_entries.end(), Entry{0, 0, 0, 0, 0}); }

// ---- TakenHeaders -----------------------------------------------------------

void YRTPSourceLearner::TakenHeaders::Remember(uint16_t sequence, uint32_t print) {
  if (m_prints.empty())
    m_prints.resize(kNumbers);
  m_prints[sequence] = print;
}

bool YRTPSourceLearner::TakenHeaders::Holds(uint16_t sequence, uint32_t print) const {
  return !m_prints.empty() && m_prints[sequence] == print;
}

void YRTPSourceLearner::TakenHeaders::Clear() { std::fill(m_prints.begin(), m_prints.end(), 0u); }

// ---- YRTPSourceLearner ------------------------------------------------------

YRTPSourceLearner::YRTPSourceLearner() {
  std::random_device device;
  m_draw = uint64_t(device()) << 32 | device() | 1; // xorshift stays at 0 once there
}

bool YRTPSourceLearner::Take(const IPPort& from, const uint8_t* frame, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool adopted = m_hasAdopted && from == m_adopted;
  if (length < YRTPFrame::kHeaderSize || frame[1] != kMediaChannel)
    return adopted; // the session judges other channels; they neither count towards nor break a run
  const uint16_t sequence = SequenceOf(frame);
  const uint32_t header = HeaderPrint(frame);
  // Our own frames come back only through a reflector, and a header taken
  // once is a replay: neither counts towards anything.
  if (m_ownFrames.Holds(frame, length) || m_takenHeaders.Holds(sequence, header))
    return false;
  const uint32_t timestamp = TimestampOf(frame);
  const uint32_t now = rt::Tick();
  int ahead = 0;
  const bool onLine = m_hasNewest && OnLine(sequence, timestamp, ahead) && ahead <= kMaxDropout;
  if (onLine) {
    if (ahead <= -kReplayWindow || WasTaken(ahead))
      return false;
    if (adopted) {
      MarkTaken(sequence, timestamp, header, ahead, now);
      return true;
    }
    // A new source proves itself only with numbers nobody has sent yet:
    // late frames of the adopted stream may have been captured on their way.
    if (ahead <= 0)
      return false;
  }
  // Off the line, or ahead on it from elsewhere: a sender that opened its
  // channel again, or the adopted stream from a new port. Either waits for
  // the adopted source to fall silent.
  Run* proven = Prove(from, sequence, timestamp, now);
  if (!proven || !AdoptedIsSilent(now))
    return false;
  if (!onLine) {
    m_hasNewest = false;
    m_taken = 0;
    m_step = proven->step;
    ahead = 1;
  }
  m_adopted = from;
  m_hasAdopted = true;
  *proven = Run();
  MarkTaken(sequence, timestamp, header, ahead, now);
  return true;
}

void YRTPSourceLearner::RememberOwn(const uint8_t* frame, size_t length) {
  if (length <= YRTPFrame::kHeaderSize)
    return; // keep-alives are never taken anyway
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ownFrames.Remember(frame, length);
}

YRTPSourceLearner::Run* YRTPSourceLearner::Prove(const IPPort& from, uint16_t sequence, uint32_t timestamp,
                                                  uint32_t now) {
  auto found = std::find_if(m_runs.begin(), m_runs.end(), [&](const Run& r) { return r.count > 0 && r.from == from; });
  Run* run = found != m_runs.end() ? &*found : nullptr;
  if (run == nullptr) {
    run = FreeRun(now);
    if (run == nullptr)
      return nullptr;
    *run = Run();
    run->from = from;
  }
  run->heardAt = now;
  if (run->count > 0 && uint16_t(run->lastSequence - sequence) <= kLate)
    return nullptr;
  const uint32_t step = timestamp - run->lastTimestamp;
  const bool next = run->count > 0 && sequence == uint16_t(run->lastSequence + 1);
  // A sender's timestamps only go forward, by the same step every frame.
  if (next && run->count == 1 && int32_t(step) >= 0) {
    run->step = step;
    run->count = 2;
  } else if (next && run->count > 1 && step == run->step) {
    run->count = std::min(run->count + 1, kProbation);
  } else {
    run->count = 1;
  }
  run->lastSequence = sequence;
  run->lastTimestamp = timestamp;
  return run->count >= kProbation ? run : nullptr;
}

YRTPSourceLearner::Run* YRTPSourceLearner::FreeRun(uint32_t now) {
  Run* idlest = nullptr;
  int single = 0;
  for (Run& r : m_runs) {
    if (r.count == 0)
      return &r;
    if (now - r.heardAt >= kSilenceMs && (idlest == nullptr || now - r.heardAt > now - idlest->heardAt))
      idlest = &r;
    single += r.count == 1 ? 1 : 0;
  }
  if (idlest != nullptr || single == 0)
    return idlest;
  // Drawn at random: a flood of new sources drops a sender's first frame
  // only by chance, and its next frame tries again.
  m_draw ^= m_draw << 13;
  m_draw ^= m_draw >> 7;
  m_draw ^= m_draw << 17;
  int pick = int(m_draw % uint64_t(single));
  for (Run& r : m_runs)
    if (r.count == 1 && pick-- == 0)
      return &r;
  return nullptr;
}

bool YRTPSourceLearner::OnLine(uint16_t sequence, uint32_t timestamp, int& ahead) const {
  const int numbers = int16_t(uint16_t(sequence - m_newest));
  const int32_t samples = int32_t(timestamp - m_newestTimestamp);
  if (m_step == 0) {
    ahead = numbers;
    return samples == 0;
  }
  if (samples % int64_t(m_step) != 0)
    return false;
  // Timestamps run on through 2^31 samples (three days at 8 kHz) where the
  // 16 bits wrap in 22 minutes: the timestamp tells the round.
  const int64_t packets = samples / int64_t(m_step);
  if (uint16_t(packets) != uint16_t(numbers))
    return false;
  ahead = int(packets);
  return true;
}

bool YRTPSourceLearner::WasTaken(int ahead) const { return ahead <= 0 && (m_taken >> -ahead & 1) != 0; }

bool YRTPSourceLearner::AdoptedIsSilent(uint32_t now) const {
  return !m_hasAdopted || now - m_adoptedHeardAt >= kSilenceMs;
}

void YRTPSourceLearner::MarkTaken(uint16_t sequence, uint32_t timestamp, uint32_t header, int ahead, uint32_t now) {
  m_takenHeaders.Remember(sequence, header);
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
  m_runs.fill(Run());
  m_hasNewest = false;
  m_newest = 0;
  m_newestTimestamp = 0;
  m_step = 0;
  m_taken = 0;
  m_takenHeaders.Clear();
  m_ownFrames.Clear();
}
