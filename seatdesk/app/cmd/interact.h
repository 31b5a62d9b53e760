// cmd::IInteract: an interaction received from the server (a call offered, a
// call's progress), or answered: then the acknowledgement rides along as its
// attachment, which is not part of the message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmd/base_user_info.h"
#include "cmd/interact_ack.h"
#include "cmd/interact_body.h"
#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class IInteract : public pelta::IBase {
public:
  static std::shared_ptr<IInteract> New(const YMPSignal& signal);

  // Never null: an empty identity or body when the message has none.
  virtual std::shared_ptr<IBaseUserInfo> GetTo() const = 0;
  // Nests the argument's message; an argument that is not a command does nothing.
  virtual void SetTo(const std::shared_ptr<IBaseUserInfo>& to) = 0;
  virtual std::shared_ptr<IBaseUserInfo> GetFrom() const = 0;
  virtual void SetFrom(const std::shared_ptr<IBaseUserInfo>& from) = 0;
  virtual std::shared_ptr<IInteractBody> GetBody() const = 0;
  virtual void SetBody(const std::shared_ptr<IInteractBody>& body) = 0;
  virtual unsigned GetType() const = 0;
  virtual void SetType(unsigned type) = 0;
  // Seconds since 1970; the message carries the low 32 bits.
  virtual int64_t GetTime() const = 0;
  virtual void SetTime(int64_t time) = 0;
  virtual bool IsTemporary() const = 0;
  virtual void SetTemporary(int on) = 0;
  virtual void SetNoAck(int on) = 0;
  virtual bool IsNoAck() const = 0;
  virtual std::vector<uint8_t> GetGuid() const = 0;
  virtual void SetGuid(const std::vector<uint8_t>& guid) = 0;
  virtual bool IsService() const = 0;
  virtual void SetService(int on) = 0;
  virtual std::string GetIp() const = 0;
  virtual void SetIp(const std::string& ip) = 0;
  // Null unless this interaction arrived as the request an acknowledgement answers.
  virtual std::shared_ptr<IInteractAck> GetAttachment() const = 0;
  virtual void SetAttachment(const std::shared_ptr<IInteractAck>& ack) = 0;
};

} // namespace cmd
