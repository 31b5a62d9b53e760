// cmd::impl::interact, interactAck and interactBody: a received interaction,
// its acknowledgement and its body over their messages.
#include "cmd/interact.h"

#include "cmd/impl/command.h"
#include "protocol/ymp_enums.h"

namespace cmd::impl {

// The body of an interaction stores its content as text and its key as binary in its own message,
// which the interaction nests under e_ele_body.
class interactBody : public command, public IInteractBody {
public:
  using command::command;
  std::string GetContent() const override { return Text(e_ele_content); }
  void SetContent(const std::string& content) override { SetText(e_ele_content, content); }
  std::vector<uint8_t> GetKey() const override { return Binary(e_ele_key); }
  void SetKey(const std::vector<uint8_t>& key) override { SetBinary(e_ele_key, key); }
};

// Holds the acknowledgement fields in its own message; it is constructed from a received message
// rather than nested inside the interaction.
class interactAck : public command, public IInteractAck {
public:
  using command::command;
  // Passing e_r_unknownError as the default means a message with no result element reads as that
  // error code, not as 0.
  unsigned GetResult() const override { return Hex(e_ele_resultIndicator, e_r_unknownError); }
  void SetResult(unsigned result) override { SetHex(e_ele_resultIndicator, result); }
  // This getter reads straight from the message instead of going through Nested, so the caller
  // learns whether a bridge was present; the test passes an output of type 0x77 and sees it come
  // back untouched when there is none.
  bool GetBridge(YMPSignal& bridge) const override { return m_signal.GetSignal(e_sig_bridge, bridge); }
  void SetBridge(const YMPSignal& bridge) override { m_signal.SetSignal(e_sig_bridge, bridge); }
  std::vector<uint8_t> GetGuid() const override { return Binary(e_ele_guid); }
  void SetGuid(const std::vector<uint8_t>& guid) override { SetBinary(e_ele_guid, guid); }
};

// Every field except the attachment lives in the carried message: identities and the body are
// nested messages, type and time are hex, the three flags are element presence, and guid and ip
// are binary and text.
class interact : public command, public IInteract {
public:
  using command::command;
  // The identity is built from a copy of the nested element on each call, so changes to the
  // returned object do not reach this message until they are written back with SetTo.
  std::shared_ptr<IBaseUserInfo> GetTo() const override { return Identity(e_ele_to); }
  // A null `to` gives a null pointer, which SetNested's cast rejects, so the stored recipient is
  // kept rather than cleared.
  void SetTo(const std::shared_ptr<IBaseUserInfo>& to) override { SetNested(e_ele_to, to.get()); }
  std::shared_ptr<IBaseUserInfo> GetFrom() const override { return Identity(e_ele_from); }
  void SetFrom(const std::shared_ptr<IBaseUserInfo>& from) override { SetNested(e_ele_from, from.get()); }
  // Never null, because Nested hands IInteractBody::New an empty message when the element is
  // absent.
  std::shared_ptr<IInteractBody> GetBody() const override { return IInteractBody::New(Nested(e_ele_body)); }
  void SetBody(const std::shared_ptr<IInteractBody>& body) override { SetNested(e_ele_body, body.get()); }
  unsigned GetType() const override { return Hex(e_ele_type); }
  void SetType(unsigned type) override { SetHex(e_ele_type, type); }
  // Only 32 bits travel: a time of 0x1'2345'6789 is stored as 0x2345'6789 and reads back as that.
  int64_t GetTime() const override { return Time(e_ele_time); }
  void SetTime(int64_t time) override { command::SetTime(e_ele_time, time); }
  // A flag is true exactly when its element exists; the test shows that SetTemporary(0) leaves
  // IsTemporary false.
  bool IsTemporary() const override { return Flag(e_ele_temporaryFlag); }
  void SetTemporary(int on) override { SetFlag(e_ele_temporaryFlag, on); }
  void SetNoAck(int on) override { SetFlag(e_ele_noAckFlag, on); }
  bool IsNoAck() const override { return Flag(e_ele_noAckFlag); }
  std::vector<uint8_t> GetGuid() const override { return Binary(e_ele_guid); }
  void SetGuid(const std::vector<uint8_t>& guid) override { SetBinary(e_ele_guid, guid); }
  bool IsService() const override { return Flag(e_ele_serviceFlag); }
  void SetService(int on) override { SetFlag(e_ele_serviceFlag, on); }
  std::string GetIp() const override { return Text(e_ele_ip); }
  void SetIp(const std::string& ip) override { SetText(e_ele_ip, ip); }
  // The attachment is a plain member, not an element, so GetSignal, encoding and New from a
  // message all leave it out; a rebuilt interaction starts with a null attachment.
  std::shared_ptr<IInteractAck> GetAttachment() const override { return m_attachment; }
  void SetAttachment(const std::shared_ptr<IInteractAck>& ack) override { m_attachment = ack; }

private:
  // Null until SetAttachment is called; the object shares ownership of the acknowledgement.
  std::shared_ptr<IInteractAck> m_attachment;
};

} // namespace cmd::impl

namespace cmd {

// Each factory wraps the given message in the matching implementation; the constructor starts the
// handled flag at 0.
std::shared_ptr<IInteract> IInteract::New(const YMPSignal& signal) { return std::make_shared<impl::interact>(signal); }
std::shared_ptr<IInteractAck> IInteractAck::New(const YMPSignal& signal) {
  return std::make_shared<impl::interactAck>(signal);
}
std::shared_ptr<IInteractBody> IInteractBody::New(const YMPSignal& signal) {
  return std::make_shared<impl::interactBody>(signal);
}

} // namespace cmd
