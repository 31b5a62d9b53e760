// cmd::impl::command: the base of every command class, the carried message
// and the handled flag, with the element encodings the command tables use.
// Getters of absent (or unreadable) elements return the given default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/base_user_info.h"
#include "cmd/cmd.h"
#include "protocol/ymp_signal.h"

namespace cmd::impl {

class command : public ICmd {
public:
  explicit command(YMPSignal signal = YMPSignal()) : m_signal(std::move(signal)) {}

  void GetSignal(YMPSignal& signal) const override { signal = m_signal; }
  void SetHandled(int handled) override { m_handled = handled; }
  int GetHandled() const override { return m_handled; }

protected:
  // text
  std::string Text(int tag) const { return Text(m_signal, tag); }
  void SetText(int tag, const std::string& value) { m_signal.SetString(tag, value); }
  // hex
  unsigned Hex(int tag, unsigned dflt = 0) const { return Hex(m_signal, tag, dflt); }
  void SetHex(int tag, unsigned value) { m_signal.SetUnsigned(tag, value); }
  // A time as hex: the low 32 bits travel.
  int64_t Time(int tag) const { return int64_t(Hex(tag)); }
  void SetTime(int tag, int64_t time) { SetHex(tag, unsigned(uint64_t(time))); }
  // int64
  int64_t Int64(int tag) const;
  void SetInt64(int tag, int64_t value) { m_signal.SetInt64(tag, value); }
  // binary
  std::vector<uint8_t> Binary(int tag) const { return Binary(m_signal, tag); }
  void SetBinary(int tag, const std::vector<uint8_t>& value) { m_signal.SetBinary(tag, value); }
  // flag
  bool Flag(int tag) const { return m_signal.HasElement(tag); }
  void SetFlag(int tag, int on) { m_signal.SetFlag(tag, on != 0); }
  // nested: an empty message when absent or not decodable
  YMPSignal Nested(int tag) const;
  // Nests the message of `source` when it is a command; otherwise nothing.
  void SetNested(int tag, const pelta::IBase* source);
  // Reads a nested message, lets `change` edit it and writes it back.
  template <class Change> void ChangeNested(int tag, Change change) {
    YMPSignal nested = Nested(tag);
    change(nested);
    m_signal.SetSignal(tag, nested);
  }
  // A nested identity; an empty one when absent.
  std::shared_ptr<IBaseUserInfo> Identity(int tag) const { return IBaseUserInfo::New(Nested(tag)); }

  static std::string Text(const YMPSignal& signal, int tag);
  static unsigned Hex(const YMPSignal& signal, int tag, unsigned dflt);
  static std::vector<uint8_t> Binary(const YMPSignal& signal, int tag);

  YMPSignal m_signal;
  int m_handled = 0;
};

} // namespace cmd::impl
