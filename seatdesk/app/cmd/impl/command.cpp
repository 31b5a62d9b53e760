// The element encodings shared by every command class.
#include "cmd/impl/command.h"

namespace cmd::impl {

// An absent or unreadable element reads as 0, because the getter's boolean result picks between
// the value it read and 0.
int64_t command::Int64(int tag) const {
  int64_t value = 0;
  return m_signal.GetInt64(tag, value) ? value : 0;
}

// When the element is missing or does not decode, this returns a freshly built empty message
// rather than whatever GetSignal left in `nested`.
YMPSignal command::Nested(int tag) const {
  YMPSignal nested;
  if (!m_signal.GetSignal(tag, nested))
    return YMPSignal();
  return nested;
}

// A null `source` and a `pelta::IBase` that is not also an ICmd both fail this cast, so the call
// returns and any element already stored under `tag` stays unchanged.
void command::SetNested(int tag, const pelta::IBase* source) {
  const auto* other = dynamic_cast<const ICmd*>(source);
  if (!other)
    return;
  YMPSignal nested;
  other->GetSignal(nested);
  m_signal.SetSignal(tag, nested);
}

std::string command::Text(const YMPSignal& signal, int tag) {
  std::string value;
  return signal.GetString(tag, value) ? value : std::string();
}

// `dflt` seeds `value` and is also the fallback, so a failed read returns the default whatever
// GetUnsigned did to its output.
unsigned command::Hex(const YMPSignal& signal, int tag, unsigned dflt) {
  unsigned value = dflt;
  return signal.GetUnsigned(tag, value) ? value : dflt;
}

std::vector<uint8_t> command::Binary(const YMPSignal& signal, int tag) {
  std::vector<uint8_t> value;
  return signal.GetBinary(tag, value) ? value : std::vector<uint8_t>();
}

} // namespace cmd::impl
