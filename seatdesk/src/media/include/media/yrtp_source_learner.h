// YRTPSourceLearner: which source address a call's media is taken from, and
// which frames are taken at all. Anyone who reaches the media port can send
// datagrams, and a quarter of random bytes pass the version check once
// deciphered; anyone on the path can send captured frames again, which
// decipher fine, the agent's own included (both directions share the
// channel and the key). So:
// - A frame's age is its number extended by a count of wraps, which its
//   timestamp tells: a number ahead of the newest taken whose timestamp is
//   behind belongs to an earlier round of the 16 bits. Newer means ahead by
//   at most kMaxDropout.
// - A source, the first one included, is adopted only after kProbation
//   frames from it in a row (consecutive newer numbers, the call's media
//   channel), its frames dropped until then; and while another source is
//   adopted, only once that one has been silent for kSilenceMs. A NAT that
//   moves the peer to a new port leaves the old one silent, so the peer is
//   followed a moment later; a live source is never taken over.
// - A frame the agent sent, or one already taken, is never taken, whatever
//   its source: both are remembered by number for a whole round of the 16
//   bits. Nor is a frame whose number was taken within the last
//   kReplayWindow, or that lies further behind.
// - The adopted source may start its numbers afresh far off (a sender that
//   opens its channel again): kProbation such frames in a row from it, once
//   its current numbers have been silent for kSilenceMs, start them again.
// Silence is read on the tick clock (a test clock in tests). Safe from any
// thread: the media socket's read path asks it, its send path tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "network/ip_port.h"

class YRTPSourceLearner {
public:
  static constexpr int kProbation = 4;
  // Numbers this far behind the newest taken are replays, taken or not.
  static constexpr int kReplayWindow = 64;
  // A minute of 20 ms frames: a jump further ahead is no newer frame.
  static constexpr int kMaxDropout = 3000;
  // Longer than any gap of a live path (the jitter buffer holds at most
  // 150 ms), short enough that a moved peer is followed well within a second.
  static constexpr uint32_t kSilenceMs = 200;
  // The session's one media channel.
  static constexpr uint8_t kMediaChannel = 0;

  // Whether a frame (version 01, header and payload) from `from` is taken;
  // the frame that completes a new source's probation is.
  bool Take(const IPPort& from, const uint8_t* frame, size_t length);
  // A frame of the agent's own, about to go out: never taken as incoming.
  void RememberOwn(const uint8_t* frame, size_t length);
  bool IsAdopted(const IPPort& from) const;
  // any:0 while none.
  IPPort GetAdopted() const;
  // Nothing adopted, no probation running, nothing taken or sent.
  void Reset();

  const char* GetClass() const { return "YRTPSourceLearner"; }

private:
  // Per 16-bit number, a fingerprint of the last frame that carried it.
  class FrameMemory {
  public:
    void Remember(uint16_t sequence, uint32_t print);
    bool Holds(uint16_t sequence, uint32_t print) const;
    void Clear();

  private:
    std::vector<uint32_t> m_prints; // 0: none; 256 KB, sized with the first frame
  };

  // Signed distance of a frame ahead of the newest taken, its round told by
  // its timestamp.
  int AheadOfNewest(uint16_t sequence, uint32_t timestamp) const;
  static bool IsFar(int ahead) { return ahead <= -kReplayWindow || ahead > kMaxDropout; }
  bool WasTaken(int ahead) const;
  // The adopted source's newest frame is at least kSilenceMs old.
  bool AdoptedIsSilent(uint32_t now) const;
  void MarkTaken(uint16_t sequence, uint32_t timestamp, uint32_t print, int ahead, uint32_t now);
  // Counts a far frame of the adopted source; true once kProbation in a row.
  bool RestartedAt(uint16_t sequence);

  mutable std::mutex m_mutex;
  bool m_hasAdopted = false;
  IPPort m_adopted;
  uint32_t m_adoptedHeardAt = 0; // tick of the last frame taken
  IPPort m_candidate;
  uint16_t m_lastSequence = 0;
  int m_run = 0; // frames in a row from the candidate, at most kProbation
  bool m_hasNewest = false;
  uint16_t m_newest = 0;
  uint32_t m_newestTimestamp = 0;
  uint64_t m_taken = 0; // bit i: newest - i was taken
  uint16_t m_restartLast = 0;
  int m_restartRun = 0; // far frames in a row from the adopted source
  FrameMemory m_takenFrames;
  FrameMemory m_ownFrames;
};
