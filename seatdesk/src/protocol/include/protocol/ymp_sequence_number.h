// YMPSequenceNumber: the source of interaction sequence numbers (never 0).
// Safe from any thread: the counter is atomic.
#pragma once

#include <atomic>
#include <cstdint>

class YMPSequenceNumber {
public:
  // Starts at a random value, so numbers of a restarted desktop do not
  // collide with acknowledgements still in flight for the previous one.
  YMPSequenceNumber();
  // Starts at a given value (the next number is start + 1, or 1 past 0).
  explicit YMPSequenceNumber(uint32_t start);
  virtual ~YMPSequenceNumber() = default;

  // The next number: the counter incremented; 0 is skipped when it wraps.
  uint32_t Next();

  // The process-wide counter that numbers interactions.
  static YMPSequenceNumber& Process();

private:
  std::atomic<uint32_t> m_counter;
};
