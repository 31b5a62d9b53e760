// cmd::INotify: a notification the server sent to a user.
#pragma once

#include <cstdint>
#include <memory>

#include "cmd/notify_body.h"
#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class INotify : public pelta::IBase {
public:
  static std::shared_ptr<INotify> New(const YMPSignal& signal);

  // The addressee's user id.
  virtual int64_t GetTo() const = 0;
  virtual void SetTo(int64_t userID) = 0;
  virtual unsigned GetType() const = 0;
  virtual void SetType(unsigned type) = 0;
  // Seconds since 1970; the message carries the low 32 bits.
  virtual int64_t GetTime() const = 0;
  virtual void SetTime(int64_t time) = 0;
  // Never null: an empty body when the message has none.
  virtual std::shared_ptr<INotifyBody> GetBody() const = 0;
  // Nests the argument's message; an argument that is not a command does nothing.
  virtual void SetBody(const std::shared_ptr<INotifyBody>& body) = 0;
  // 1 when absent.
  virtual unsigned GetPriority() const = 0;
  virtual void SetPriority(unsigned priority) = 0;
  virtual void SetTemporary(int on) = 0;
  virtual bool IsTemporary() const = 0;
};

} // namespace cmd
