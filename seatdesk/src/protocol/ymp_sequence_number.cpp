// The interaction sequence counter.
#include "protocol/ymp_sequence_number.h"

#include <cstring>

#include "protocol/ymp_cypher.h"

namespace {
// Four random bytes give each process its own starting point, so separate processes do not begin
// counting from the same value.
uint32_t RandomStart() {
  YMPCypher::RandomKey bytes(sizeof(uint32_t));
  uint32_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof(value));
  return value;
}
} // namespace

YMPSequenceNumber::YMPSequenceNumber() : m_counter(RandomStart()) {}

YMPSequenceNumber::YMPSequenceNumber(uint32_t start) : m_counter(start) {}

uint32_t YMPSequenceNumber::Next() {
  // fetch_add returns the old count, and +1 makes it the value just claimed. When that value is 0
  // after a wrap, a second increment yields 1, so Next never returns 0. Relaxed order keeps each
  // value unique but orders no other memory.
  uint32_t value = m_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  if (value == 0) value = m_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return value;
}

YMPSequenceNumber& YMPSequenceNumber::Process() {
  // A function-local static is built once, with thread-safe initialisation, and every caller then
  // shares this single counter.
  static YMPSequenceNumber counter;
  return counter;
}
