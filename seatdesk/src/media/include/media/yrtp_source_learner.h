// YRTPSourceLearner: which source address a call's media is taken from, and
// which frames are taken at all. Anyone who reaches the media port can send
// datagrams, and a quarter of random bytes pass the version check once
// deciphered; so a source, the first one included, is adopted only after
// kProbation frames from it in a row (consecutive sequence numbers, the
// call's media channel), and its frames are dropped until then. Anyone on the
// path can also send captured frames again, which decipher fine: so a new
// source's run counts only numbers newer than the newest taken (16-bit serial
// arithmetic), and a frame whose number was already taken, or lies more than
// kReplayWindow behind the newest, is dropped whatever its source (but for a
// sender that starts its numbers afresh, below). Safe from
// any thread; the media socket's read path asks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "network/ip_port.h"

class YRTPSourceLearner {
public:
  static constexpr int kProbation = 4;
  // Numbers this far behind the newest taken are replays, taken or not.
  static constexpr int kReplayWindow = 64;
  // The session's one media channel.
  static constexpr uint8_t kMediaChannel = 0;

  // Whether a frame (version 01, header and payload) from `from` is taken;
  // the frame that completes a new source's probation is.
  bool Take(const IPPort& from, const uint8_t* frame, size_t length);
  bool IsAdopted(const IPPort& from) const;
  // any:0 while none.
  IPPort GetAdopted() const;
  // Nothing adopted, no probation running, no number taken.
  void Reset();

  const char* GetClass() const { return "YRTPSourceLearner"; }

private:
  // Signed distance of `sequence` ahead of the newest taken.
  int AheadOfNewest(uint16_t sequence) const;
  bool WasTaken(int ahead) const;
  void MarkTaken(uint16_t sequence, int ahead);
  // Counts a far-behind frame of the adopted source; true when it completes
  // a run of kProbation.
  bool RestartedAt(uint16_t sequence);

  mutable std::mutex m_mutex;
  bool m_hasAdopted = false;
  IPPort m_adopted;
  IPPort m_candidate;
  uint16_t m_lastSequence = 0;
  int m_run = 0; // frames in a row from the candidate
  bool m_hasNewest = false;
  uint16_t m_newest = 0;
  uint64_t m_taken = 0; // bit i: newest - i was taken
  uint16_t m_restartLast = 0;
  int m_restartRun = 0; // far-behind frames in a row from the adopted source
};
