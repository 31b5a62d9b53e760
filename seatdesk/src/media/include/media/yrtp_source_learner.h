// YRTPSourceLearner: which source address a call's media is taken from, and
// which frames are taken at all. Anyone who reaches the media port can send
// datagrams, and a quarter of random bytes pass the version check once
// deciphered; anyone on the path can send captured frames again, which
// decipher fine, the agent's own included (both directions share the
// channel and the key), and can cut them short: the cipher works on each
// 8-byte block alone, so the header block of a cut frame still deciphers.
// Nobody without the key makes a header that was never sent, so a frame's
// identity is its header. So:
// - A sender adds one packet's samples to its timestamp per frame: the
//   adopted stream is a line of numbers and timestamps, and a frame is the
//   stream's only when it lies on that line. Its distance from the newest
//   taken is counted along the line, which also tells a frame of an
//   earlier round of the 16 bits. Newer means ahead by at most kMaxDropout.
// - A source, the first one included, is adopted only after kProbation
//   frames from it in a row (consecutive numbers, timestamps one step
//   apart, the call's media channel), its frames dropped until then; and
//   while another source is adopted, only once that one has been silent
//   for kSilenceMs. Such a run either goes on along the adopted line (a NAT
//   that moved the peer to a new port), or starts a line of its own (a
//   sender that opened its channel again, from the same port or a new one).
//   A live source is never taken over.
// - Each source has a run of its own, so frames from elsewhere, junk or
//   forged, hold no sender back; a frame a little behind its run's last
//   (late, or sent twice by the path) neither counts nor breaks it. At most
//   kTracked runs are kept: a new source takes a free one or one silent for
//   kSilenceMs, else that of a source with a single frame, drawn at random.
//   New sources, however many, never evict a run that has made progress,
//   and cannot aim at a sender's first frame.
// - A frame whose header was taken, or that lies on the adopted line
//   kReplayWindow or more behind, is never taken nor counts for a run,
//   whatever its source: a replay, whole or cut.
// - A frame with one of the agent's own headers that is the agent's frame
//   or shorter is the agent's own, sent back whole or cut; never taken.
//   Longer or other bytes of the same length: a peer that drew the agent's
//   first number, whose headers coincide with the agent's frame by frame.
// Silence is read on the tick clock (a test clock in tests). Safe from any
// thread: the media socket's read path asks it, its send path tells it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "network/ip_port.h"

class YRTPSourceLearner {
public:
  static constexpr int kProbation = 4;
  // Sources on probation at once.
  static constexpr int kTracked = 32;
  // A frame this far behind its run's last, or less, came late or twice.
  static constexpr int kLate = 16;
  // Numbers this far behind the newest taken are replays, taken or not.
  static constexpr int kReplayWindow = 64;
  // A minute of 20 ms frames: a jump further ahead is no newer frame.
  static constexpr int kMaxDropout = 3000;
  // Longer than any gap of a live path (the jitter buffer holds at most
  // 150 ms), short enough that a moved peer is followed well within a second.
  static constexpr uint32_t kSilenceMs = 200;
  // The session's one media channel.
  static constexpr uint8_t kMediaChannel = 0;

  YRTPSourceLearner();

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
  // The agent's last frame per 16-bit number: its header, length and a
  // fingerprint of the whole.
  class OwnFrames {
  public:
    void Remember(const uint8_t* frame, size_t length);
    bool Holds(const uint8_t* frame, size_t length) const;
    void Clear();

  private:
    struct Entry {
      uint32_t timestamp;
      uint32_t print;
      uint16_t length; // 0: none
      uint8_t flags;
      uint8_t channel;
    };
    std::vector<Entry> m_entries; // 768 KB, sized with the first frame
  };

  // Per 16-bit number, a fingerprint of the last header taken with it.
  class TakenHeaders {
  public:
    void Remember(uint16_t sequence, uint32_t print);
    bool Holds(uint16_t sequence, uint32_t print) const;
    void Clear();

  private:
    std::vector<uint32_t> m_prints; // 0: none; 256 KB, sized with the first frame
  };

  // Frames from one source, each the next number and one step of
  // timestamp after the last.
  struct Run {
    IPPort from;
    uint16_t lastSequence = 0;
    uint32_t lastTimestamp = 0;
    uint32_t step = 0;
    uint32_t heardAt = 0; // tick of its last frame
    int count = 0; // at most kProbation; 0: a free slot
  };

  // Whether the frame lies on the adopted line, and if so how far ahead of
  // the newest taken.
  bool OnLine(uint16_t sequence, uint32_t timestamp, int& ahead) const;
  // On the line, within the window: whether it was taken.
  bool WasTaken(int ahead) const;
  // Counts the frame into its source's run; that run once kProbation in a
  // row, else null.
  Run* Prove(const IPPort& from, uint16_t sequence, uint32_t timestamp, uint32_t now);
  // A slot for a new source's run; null while every run makes progress.
  Run* FreeRun(uint32_t now);
  // The adopted source's newest frame is at least kSilenceMs old.
  bool AdoptedIsSilent(uint32_t now) const;
  void MarkTaken(uint16_t sequence, uint32_t timestamp, uint32_t header, int ahead, uint32_t now);

  mutable std::mutex m_mutex;
  bool m_hasAdopted = false;
  IPPort m_adopted;
  uint32_t m_adoptedHeardAt = 0; // tick of the last frame taken
  std::array<Run, kTracked> m_runs;
  uint64_t m_draw; // xorshift state: which single-frame run a new source takes
  // The adopted line: its newest frame taken, and its timestamp step.
  bool m_hasNewest = false;
  uint16_t m_newest = 0;
  uint32_t m_newestTimestamp = 0;
  uint32_t m_step = 0;
  uint64_t m_taken = 0; // bit i: newest - i was taken
  TakenHeaders m_takenHeaders;
  OwnFrames m_ownFrames;
};
