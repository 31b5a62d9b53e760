// YMPSignal: one message of the signalling protocol, a type and elements
// (tag -> text value), with typed accessors and the compact text wire form.
// A value type without locks: one thread at a time, copies are independent.
//
// Wire form: "%X|" (the type), then for each element in ascending tag order
// "%X=" (the tag), the value's bytes and a NUL; a signal without elements
// ends with one NUL after the bar. Values are kept as their wire bytes; text
// accessors convert between the program's UTF-8 and the wire's GBK, binary
// values travel through the NR escape, nested signals as their encoded form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class YMPSignal {
public:
  // Longest encoded text a signal may have (one block payload minus its flag).
  static constexpr size_t kMaxEncodedLength = 65519;

  using Elements = std::map<int, std::string>;

  explicit YMPSignal(int type = 0) : m_type(type) {}

  int GetType() const { return m_type; }
  void SetType(int type) { m_type = type; }

  bool HasElement(int tag) const { return m_elements.count(tag) != 0; }
  // Whether the element was there.
  bool RemoveElement(int tag);
  // Removes every element and sets the type to 0.
  void Clear();
  // The elements as their wire bytes, ascending by tag.
  const Elements& GetElements() const { return m_elements; }
  int GetElementCount() const { return int(m_elements.size()); }

  // Getters return whether the element was present and leave the output
  // untouched when it was not. Setters insert or replace.

  // Text (UTF-8 here, GBK on the wire).
  bool GetString(int tag, std::string& value) const;
  void SetString(int tag, std::string_view value);
  // The wire bytes unchanged (merging signals, peers); a NUL ends the value.
  bool GetRaw(int tag, std::string& value) const;
  void SetRaw(int tag, std::string_view value);

  // Signed hexadecimal ("-1", "7F"), upper-case digits.
  bool GetChar(int tag, int8_t& value) const;
  void SetChar(int tag, int8_t value);
  bool GetInt(int tag, int& value) const;
  void SetInt(int tag, int value);
  // Unsigned hexadecimal ("FFFFFFFF").
  bool GetUnsigned(int tag, unsigned& value) const;
  void SetUnsigned(int tag, unsigned value);
  // Decimal.
  bool GetInt64(int tag, int64_t& value) const;
  void SetInt64(int tag, int64_t value);
  void SetUInt64(int tag, uint64_t value);
  // "%f" on the wire (six decimals, always a point).
  bool GetDouble(int tag, double& value) const;
  void SetDouble(int tag, double value);

  // A byte string through the NR escape.
  bool GetBinary(int tag, std::vector<uint8_t>& value) const;
  void SetBinary(int tag, const std::vector<uint8_t>& value);
  void SetBinary(int tag, const void* data, size_t length);

  // A nested signal (by convention under a tag equal to its own type).
  // Getting fails when the element is absent or does not decode.
  bool GetSignal(int tag, YMPSignal& value) const;
  // Does nothing when the nested signal is too long to encode.
  void SetSignal(int tag, const YMPSignal& value);

  // Flags: present with an empty value, or absent.
  void SetFlag(int tag, bool on);

  // Encoded length L (what Encode writes).
  size_t GetLength() const;

  // Into a caller buffer: length in = room, out = L (0 when L exceeds
  // kMaxEncodedLength). Writes only when the room holds L bytes.
  bool Encode(uint8_t* buffer, size_t& length) const;
  // Into an array sized to L; fails when L exceeds kMaxEncodedLength.
  bool Encode(std::vector<uint8_t>& out) const;

  // From received bytes: reads exactly `length` bytes and needs no NUL after
  // them. Clears the signal first; fails (leaving it empty) when no "|"
  // stands among the first 9 bytes or the type or a tag is not hexadecimal.
  // Pieces without "=" are skipped; bytes after the last NUL are ignored.
  bool Decode(const void* data, size_t length);
  bool Decode(const std::vector<uint8_t>& data) { return Decode(data.data(), data.size()); }

  // The trace dump: "Sig:\t" and the type's name, then one line per element,
  // its name, "=\t" right-aligned so that the "=" of names shorter than 28
  // characters stands in column 29, and the value.
  std::string Dump() const;

  bool operator==(const YMPSignal& other) const = default;

private:
  int m_type = 0;
  Elements m_elements;
};

std::ostream& operator<<(std::ostream& out, const YMPSignal& signal);
