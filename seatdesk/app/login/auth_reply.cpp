// Reading the authentication reply into the login's results.
#include "login/auth_reply.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "env/env.h"
#include "login/login_texts.h"
#include "protocol/ymp_cypher.h"
#include "runtime/trace.h"
#include "runtime/xml.h"

namespace qel::login {
namespace {

constexpr const char* kModule = "auth_reply";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// A value counts only when from_chars consumes the whole text. "12" gives 12, while "", "12a", "
// 12", "+12" and values out of range for Int give none.
template <class Int> std::optional<Int> Decimal(std::string_view text) {
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Returns empty for a null parent or a missing child, so chained lookups need no null checks.
std::string ChildText(const rt::XmlElement* parent, const char* name) {
  const rt::XmlElement* element = parent ? parent->GetElement(name) : nullptr;
  return element ? element->GetData() : std::string();
}

// The hex text deciphered up to its first zero byte; none when the element
// is missing or its text is not hex.
std::optional<std::string> Decipher(const rt::XmlElement* info, const char* name, const YMPCypher::TEA& tea) {
  const rt::XmlElement* element = info ? info->GetElement(name) : nullptr;
  if (!element)
    return std::nullopt;
  const std::string hex(Trim(element->GetData()));
  const std::vector<uint8_t> bytes = YMPCypher::Hex(hex).Decode();
  if (bytes.empty())
    return std::nullopt;
  const std::vector<uint8_t> plain = tea.Decrypt(bytes);
  std::string text(plain.begin(), plain.end());
  // Bytes from the first zero on are dropped, so decrypted 'a','b',0,0 gives "ab". With no zero,
  // the whole text is kept.
  return text.substr(0, text.find('\0'));
}

// Always returns 0, so a caller can return it directly as the parse result.
int Refuse(AuthRefusal& refusal, const char* text, bool focusPassword = false) {
  refusal.text = text;
  refusal.focusPassword = focusPassword;
  return 0;
}

// The text of a refusing code; null when the code grants the login.
const char* RefusalText(long long code, bool& focusPassword) {
  focusPassword = false;
  // Any code not listed here grants the login.
  switch (code) {
  case e_authBusy:
    return kTextServerTimeout;
  case e_authNoAccount:
    return kTextNoAccount;
  // Both codes show the wrong-password text and ask for the password field to be focused.
  case e_authWrongPassword:
  case e_authWrongAccount:
    focusPassword = true;
    return kTextWrongPassword;
  case e_authDisabled:
    return kTextAgentDisabled;
  default:
    return nullptr;
  }
}

std::string Address(const rt::XmlElement* url, const char* name) {
  std::string text(Trim(ChildText(url, name)));
  if (text.empty())
    PTRACE(1, kModule, "WARN\tParseAuthReply no address " << name);
  return text;
}

void StoreGroups(const rt::XmlElement* groups) {
  if (!groups) {
    PTRACE(1, kModule, "WARN\tParseAuthReply no groups");
    return;
  }
  for (size_t i = 0; i < groups->GetSize(); ++i) {
    auto* group = dynamic_cast<rt::XmlElement*>(groups->GetChild(i));
    if (!group)
      continue;
    // The id attribute is not trimmed, so " 7" fails. A group with a bad id is skipped together
    // with its members.
    const auto groupID = Decimal<int64_t>(group->GetAttribute("id"));
    if (!groupID) {
      PTRACE(1, kModule, "WARN\tParseAuthReply group skipped, id \"" << group->GetAttribute("id") << "\"");
      continue;
    }
    // The group is recorded even when it has no members; a repeated id keeps the name it first
    // had.
    env::g_departments.Add(*groupID, group->GetAttribute("name"));
    for (size_t j = 0; j < group->GetSize(); ++j) {
      auto* member = dynamic_cast<rt::XmlElement*>(group->GetChild(j));
      if (!member)
        continue;
      const std::string ext = member->GetAttribute("ext");
      // The agent's own extension is left out of the transfer list, and this check comes before
      // the member id is parsed.
      if (ext == env::g_agentNumber)
        continue;
      const auto memberID = Decimal<int64_t>(member->GetAttribute("id"));
      if (!memberID) {
        PTRACE(1, kModule, "WARN\tParseAuthReply member skipped, id \"" << member->GetAttribute("id") << "\"");
        continue;
      }
      env::g_extensions.Add(*groupID, *memberID, ext);
    }
  }
}

} // namespace

int ParseAuthReply(std::string_view reply, std::string& user, std::string& password, AuthRefusal& refusal) {
  rt::XmlDocument document;
  // A failed load, or a document with no root, is refused with the same text as a busy server.
  const rt::XmlElement* root = document.Load(reply) ? document.GetRoot() : nullptr;
  if (!root) {
    PTRACE(1, kModule, "WARN\tParseAuthReply unreadable reply: " << document.GetErrorString());
    return Refuse(refusal, kTextServerTimeout);
  }
  // A missing or non-numeric code is refused the same way as an unreadable reply.
  const auto code = Decimal<long long>(Trim(ChildText(root, "code")));
  if (!code) {
    PTRACE(1, kModule, "WARN\tParseAuthReply reply without a numeric code");
    return Refuse(refusal, kTextServerTimeout);
  }
  PTRACE(3, kModule, "INFO\tParseAuthReply code " << *code);
  bool focusPassword = false;
  if (const char* text = RefusalText(*code, focusPassword))
    return Refuse(refusal, text, focusPassword);

  // The cipher is keyed with the password held in g_password, so that password must be set before
  // this call.
  const YMPCypher::TEA tea(env::g_password.data(), env::g_password.size());
  const rt::XmlElement* info = root->GetElement("info");
  const auto ext = Decipher(info, "ext", tea);
  const auto pwd = Decipher(info, "pwd", tea);
  const auto switchCode = Decipher(info, "switch", tea);
  // A missing switch code is only warned about and does not refuse the login.
  if (!switchCode)
    PTRACE(1, kModule, "WARN\tParseAuthReply no switch code");
  // A value the grant lacks or garbles ends up empty, never the last login's.
  user = ext.value_or(std::string());
  password = pwd.value_or(std::string());
  env::g_switchCode = switchCode.value_or(std::string());
  const rt::XmlElement* url = root->GetElement("url");
  const std::string home = Address(url, "home_page");
  env::g_homeUrl = home.empty() ? std::string() : home + env::g_homeUrl;
  // Each address is overwritten even when empty, so none carries over from an earlier login.
  env::g_customerInfoUrl = Address(url, "customer_info");
  env::g_callLogUrl = Address(url, "call_log");
  env::g_setPasswordUrl = Address(url, "set_password");
  env::g_bindPhoneUrl = Address(url, "bind_phone");
  env::g_callingUrl = Address(url, "calling");
  // Groups go into the process-wide containers before the credential check, so they stay even when
  // the reply is refused below.
  StoreGroups(root->GetElement("groups"));
  // Without both credentials the session login could only fail.
  if (!ext || !pwd) {
    PTRACE(1, kModule, "WARN\tParseAuthReply granted without readable signalling credentials");
    return Refuse(refusal, kTextServerTimeout);
  }
  // 1 means granted, with user and password set to the deciphered credentials.
  return 1;
}

} // namespace qel::login
