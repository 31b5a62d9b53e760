// cmd::impl::WebMsg and WebCtrlMsg: requests for the web pages; their fields
// are local and their messages stay empty.
#include "cmd/web_msg.h"

#include "cmd/impl/command.h"
#include "cmd/web_ctrl_msg.h"

namespace cmd::impl {

// Stores the four fields by value. Each getter returns a copy, and a new message starts with kind
// 0 and empty strings.
class WebMsg : public command, public IWebMsg {
public:
  std::string GetSource() const override { return m_source; }
  void SetSource(const std::string& source) override { m_source = source; }
  int GetKind() const override { return m_kind; }
  void SetKind(int kind) override { m_kind = kind; }
  std::string GetTarget() const override { return m_target; }
  void SetTarget(const std::string& target) override { m_target = target; }
  std::string GetText() const override { return m_text; }
  void SetText(const std::string& text) override { m_text = text; }

private:
  std::string m_source;
  int m_kind = 0;
  std::string m_target;
  std::string m_text;
};

// Stores only the navigation operation. It starts at 0, which matches none of the Op values.
class WebCtrlMsg : public command, public IWebCtrlMsg {
public:
  int GetOp() const override { return m_op; }
  void SetOp(int op) override { m_op = op; }

private:
  int m_op = 0;
};

} // namespace cmd::impl

namespace cmd {

// Each New call creates a separate object, owned by the returned shared_ptr, with every field at
// its starting value.
std::shared_ptr<IWebMsg> IWebMsg::New() { return std::make_shared<impl::WebMsg>(); }
std::shared_ptr<IWebCtrlMsg> IWebCtrlMsg::New() { return std::make_shared<impl::WebCtrlMsg>(); }

} // namespace cmd
