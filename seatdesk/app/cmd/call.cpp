// cmd::impl::Call, CallStart, CallStop and CallBody: the call commands, each an
// interaction of a fixed type whose body is read, changed and written back
// by the body accessors.
#include "cmd/call.h"

#include "cmd/call_body.h"
#include "cmd/call_start.h"
#include "cmd/call_stop.h"
#include "cmd/impl/command.h"
#include "protocol/ymp_enums.h"

namespace cmd::impl {

// What the three call commands share: the constant type, both identities,
// the guid and the body.
template <class Interface, unsigned kType> class callCommand : public command, public Interface {
public:
  using command::command;
  // The type comes from the template argument, so each class returns its own constant and no
  // message element is consulted.
  unsigned GetType() const override { return kType; }
  // SetNested receives the raw object behind the shared pointer and stores that identity's message
  // under e_ele_to.
  void SetTo(const std::shared_ptr<IBaseUserInfo>& to) override { SetNested(e_ele_to, to.get()); }
  std::shared_ptr<IBaseUserInfo> GetTo() const override { return Identity(e_ele_to); }
  void SetFrom(const std::shared_ptr<IBaseUserInfo>& from) override { SetNested(e_ele_from, from.get()); }
  std::shared_ptr<IBaseUserInfo> GetFrom() const override { return Identity(e_ele_from); }
  std::vector<uint8_t> GetGuid() const override { return Binary(e_ele_guid); }
  void SetGuid(const std::vector<uint8_t>& guid) override { SetBinary(e_ele_guid, guid); }
  // Overwrites the caller's message entirely with the nested body.
  void GetBody(YMPSignal& body) const override { body = Nested(e_ele_body); }
};

class Call : public callCommand<ICall, e_interactType_phone> {
public:
  using callCommand::callCommand;
  // The key lives inside the body, so ChangeNested hands the body to the lambda, which sets only
  // the key; the body's other elements stay as they were.
  void SetKey(const std::vector<uint8_t>& key) override {
    ChangeNested(e_ele_body, [&](YMPSignal& body) { body.SetBinary(e_ele_key, key); });
  }
  std::vector<uint8_t> GetKey() const override { return Binary(Nested(e_ele_body), e_ele_key); }
  // The service value is stored in the command message itself, not in the body, through the
  // unsigned hex helper. A negative int is converted to unsigned first, and IsService converts it
  // back.
  void SetService(int service) override { SetHex(e_ele_serviceFlag, unsigned(service)); }
  int IsService() const override { return int(Hex(e_ele_serviceFlag)); }
};

class CallStart : public callCommand<ICallStart, e_interactType_start> {
public:
  using callCommand::callCommand;
  // As with Call's key, the address is read from and written into the body, not into the top-level
  // message.
  std::string GetIp() const override { return Text(Nested(e_ele_body), e_ele_ip); }
  void SetIp(const std::string& ip) override {
    ChangeNested(e_ele_body, [&](YMPSignal& body) { body.SetString(e_ele_ip, ip); });
  }
};

class CallStop : public callCommand<ICallStop, e_interactType_stop> {
public:
  using callCommand::callCommand;
  // An absent body or an absent result element yields e_r_unknownError.
  unsigned GetResult() const override { return Hex(Nested(e_ele_body), e_ele_resultIndicator, e_r_unknownError); }
  void SetResult(unsigned result) override {
    ChangeNested(e_ele_body, [&](YMPSignal& body) { body.SetUnsigned(e_ele_resultIndicator, result); });
  }
};

// Wraps a body message directly, so its elements are top-level here, unlike in the call commands
// that reach them through e_ele_body.
class CallBody : public command, public ICallBody {
public:
  using command::command;
  // The bridge is a nested message of type e_sig_bridge, and GetSignal's result tells whether one
  // was present.
  bool GetBridge(YMPSignal& bridge) const override { return m_signal.GetSignal(e_sig_bridge, bridge); }
  void SetBridge(const YMPSignal& bridge) override { m_signal.SetSignal(e_sig_bridge, bridge); }
  std::string GetIp() const override { return Text(e_ele_ip); }
  void SetIp(const std::string& ip) override { SetText(e_ele_ip, ip); }
  unsigned GetResult() const override { return Hex(e_ele_resultIndicator, e_r_unknownError); }
  void SetResult(unsigned result) override { SetHex(e_ele_resultIndicator, result); }
};

} // namespace cmd::impl

namespace cmd {

// callCommand inherits command's constructors. New() therefore uses command's default constructor,
// and New(signal) builds the command over the given message.
std::shared_ptr<ICall> ICall::New() { return std::make_shared<impl::Call>(); }
std::shared_ptr<ICall> ICall::New(const YMPSignal& signal) { return std::make_shared<impl::Call>(signal); }
std::shared_ptr<ICallStart> ICallStart::New() { return std::make_shared<impl::CallStart>(); }
std::shared_ptr<ICallStop> ICallStop::New() { return std::make_shared<impl::CallStop>(); }
std::shared_ptr<ICallStop> ICallStop::New(const YMPSignal& signal) { return std::make_shared<impl::CallStop>(signal); }
std::shared_ptr<ICallBody> ICallBody::New(const YMPSignal& signal) { return std::make_shared<impl::CallBody>(signal); }

} // namespace cmd
