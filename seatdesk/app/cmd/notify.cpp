// cmd::impl::notify and notifyBody: a received notification and its body.
#include "cmd/notify.h"

#include "cmd/impl/command.h"
#include "protocol/ymp_enums.h"

namespace cmd::impl {

namespace {
// The priority read when the message has no priority element, as opposed to the 0 that the other
// hex getters fall back to.
constexpr unsigned kDefaultPriority = 1;
}

// The five fields of a notification body are all text elements, and each reads as an empty string
// when absent.
class notifyBody : public command, public INotifyBody {
public:
  using command::command;
  std::string GetTitle() const override { return Text(e_ele_title); }
  void SetTitle(const std::string& title) override { SetText(e_ele_title, title); }
  std::string GetContent() const override { return Text(e_ele_content); }
  void SetContent(const std::string& content) override { SetText(e_ele_content, content); }
  std::string GetUrl() const override { return Text(e_ele_url); }
  void SetUrl(const std::string& url) override { SetText(e_ele_url, url); }
  std::string GetHyperLink() const override { return Text(e_ele_hyperLink); }
  void SetHyperLink(const std::string& link) override { SetText(e_ele_hyperLink, link); }
  std::string GetVar() const override { return Text(e_ele_var); }
  void SetVar(const std::string& var) override { SetText(e_ele_var, var); }
};

// A notification addresses its recipient by a bare int64 user id, where an interaction nests a
// whole identity; type, time and the body follow the interaction's encodings.
class notify : public command, public INotify {
public:
  using command::command;
  // The id is stored as int64, not hex, so values wider than 32 bits survive; the test writes
  // 9000000000 and reads it back.
  int64_t GetTo() const override { return Int64(e_ele_to); }
  void SetTo(int64_t userID) override { SetInt64(e_ele_to, userID); }
  unsigned GetType() const override { return Hex(e_ele_type); }
  void SetType(unsigned type) override { SetHex(e_ele_type, type); }
  // The time goes through the 32-bit hex element, so 0x1'2345'6789 comes back as 0x2345'6789.
  int64_t GetTime() const override { return Time(e_ele_time); }
  void SetTime(int64_t time) override { command::SetTime(e_ele_time, time); }
  // An absent body yields an empty message, so callers always get an object whose getters return
  // empty strings.
  std::shared_ptr<INotifyBody> GetBody() const override { return INotifyBody::New(Nested(e_ele_body)); }
  void SetBody(const std::shared_ptr<INotifyBody>& body) override { SetNested(e_ele_body, body.get()); }
  // A message without a priority element reads as kDefaultPriority, which is 1.
  unsigned GetPriority() const override { return Hex(e_ele_priority, kDefaultPriority); }
  void SetPriority(unsigned priority) override { SetHex(e_ele_priority, priority); }
  // Temporariness is the presence of its element; SetTemporary(0) leaves IsTemporary false.
  void SetTemporary(int on) override { SetFlag(e_ele_temporaryFlag, on); }
  bool IsTemporary() const override { return Flag(e_ele_temporaryFlag); }
};

} // namespace cmd::impl

namespace cmd {

// Both factories wrap the given message; INotify::GetBody uses INotifyBody::New to read its nested
// body.
std::shared_ptr<INotify> INotify::New(const YMPSignal& signal) { return std::make_shared<impl::notify>(signal); }
std::shared_ptr<INotifyBody> INotifyBody::New(const YMPSignal& signal) {
  return std::make_shared<impl::notifyBody>(signal);
}

} // namespace cmd
