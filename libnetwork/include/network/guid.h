// GloballyUniqueID: a 16-byte time-based identifier, printed as 32 lower-case
// hex digits in the 8-4-4-4-12 form. Generation is safe from any thread (one
// process-wide lock); an identifier itself is a plain value.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class GloballyUniqueID {
public:
  static constexpr size_t kSize = 16;

  // A fresh identifier.
  GloballyUniqueID();
  // Takes bytes as they are (a wrong size is kept and reported by every
  // operation, which then does nothing harmful).
  explicit GloballyUniqueID(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
  bool IsValidSize() const { return m_bytes.size() == kSize; }
  // All zero (for example after failed text input).
  bool IsNULL() const;

  std::string AsString() const;
  // (sum of the four little-endian words + sum >> 25 + sum >> 15) mod 23.
  unsigned HashFunction() const;
  GloballyUniqueID Clone() const;

  bool operator==(const GloballyUniqueID& other) const { return m_bytes == other.m_bytes; }
  bool operator!=(const GloballyUniqueID& other) const { return m_bytes != other.m_bytes; }

  // Writes the 36-character form; restores the stream's fill character.
  void PrintOn(std::ostream& out) const;
  // Reads 32 hex digits (either case) after leading white space; "-" only
  // after 8, 12, 16 or 20 digits. Anything else before 32 digits zeroes the
  // identifier and sets the stream's fail state.
  void ReadFrom(std::istream& in);

private:
  bool CheckSize() const;
  std::vector<uint8_t> m_bytes;
};

std::ostream& operator<<(std::ostream& out, const GloballyUniqueID& id);
std::istream& operator>>(std::istream& in, GloballyUniqueID& id);
