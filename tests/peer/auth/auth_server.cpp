// The loopback redirect server: token, sign check and the enciphered reply.
#include "peer_auth/auth_server.h"

#include <cctype>
#include <map>

#include "protocol/ymp_cypher.h"
#include "runtime/xml.h"

namespace peer {
namespace {

// Serves the scripted login exchange: Handle routes each request by path to Token or Auth, lays
// the script's fault over the result, and otherwise serves a scripted page or a 404. Auth decodes
// the query, looks up the account by name and ext, checks the token and the sign, and records the
// code; ReplyXml builds the XML with the credentials enciphered under the account's password. The
// script, the accounts, the codes and the listener are shared with test threads under m_mutex, and
// the handlers copy them out under the lock and then work on the copies. The HTTP server's handler
// captures this, so the server is reset first in the destructor.
constexpr int kBadTokenCode = 101;
constexpr int kNoAccountCode = 102;
constexpr int kBadSignCode = 103;
constexpr int kNotFound = 404;
constexpr int kServerError = 500;

// "a=1&b=%0D" as decoded pairs; '+' stays a plus.
std::map<std::string, std::string> QueryPairs(const std::string& query) {
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  // With <=, a trailing empty item is visited: "a=1&" yields "a=1" and "". Empty names are dropped
  // and the first value wins: "a=1&a=2&=x&b" gives a="1" and b="".
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    const std::string item = query.substr(start, end - start);
    const size_t equals = item.find('=');
    std::string name = item.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    std::string decoded;
    for (size_t i = 0; i < value.size(); ++i) {
      // A '%' is decoded only when two hex digits follow: "%0D" becomes a carriage return, while a
      // trailing "%4" stays as written.
      if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
        decoded += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += value[i];
      }
    }
    if (!name.empty() && !pairs.count(name))
      pairs[name] = decoded;
    start = end + 1;
  }
  return pairs;
}

std::string Encipher(const std::string& value, const std::string& password) {
  // TEA is keyed with the password's bytes, and the ciphertext is sent as hex.
  const YMPCypher::TEA tea(password.data(), password.size());
  return YMPCypher::Hex(tea.Encrypt(std::vector<uint8_t>(value.begin(), value.end())));
}

HttpResponse Answer(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// The fault the script asks for, laid over the normal answer.
HttpResponse WithFault(AuthScript::Fault fault, HttpResponse normal) {
  // 404 and 500 keep the normal body; close and stall keep the whole answer and only set the
  // action; oversized asks for kOversizedBytes of body.
  switch (fault) {
  case AuthScript::e_answer:
    return normal;
  case AuthScript::e_notFound:
    return Answer(kNotFound, normal.body);
  case AuthScript::e_serverError:
    return Answer(kServerError, normal.body);
  case AuthScript::e_close:
    normal.action = HttpResponse::e_close;
    return normal;
  case AuthScript::e_stall:
    normal.action = HttpResponse::e_stall;
    return normal;
  case AuthScript::e_oversized:
    normal.streamBytes = AuthServer::kOversizedBytes;
    return normal;
  }
  return normal;
}

} // namespace

std::vector<AuthGroup> AuthScript::DefaultGroups() {
  return {{"11", "一组", {{"21", "1001"}, {"22", "1002"}}},
          {"12", "二组", {{"23", "1003"}}},
          {"11", "重名组", {{"24", "1004"}}}};
}

std::vector<AuthGroup> AuthScript::BadIdGroups() {
  return {{"x11", "坏组", {{"31", "1005"}}},
          {"13", "三组", {{"99999999999999999999", "1006"}, {"32", "1007"}, {"", "1008"}}},
          {"-", "空组", {}}};
}

AuthServer::AuthServer() : AuthServer(AuthScript{}) {}

// The table starts with one default AuthAccount.
AuthServer::AuthServer(AuthScript script)
    : m_script(std::move(script)), m_accounts{AuthAccount{}},
      m_http(std::make_unique<HttpServer>([this](const HttpRequest& request) { return Handle(request); })) {}

// The connections go before the tables their handler reads.
AuthServer::~AuthServer() { m_http.reset(); }

bool AuthServer::Start() { return m_http->Start(); }

std::string AuthServer::GetAddressText() const { return m_http->GetAddressText(); }

void AuthServer::SetScript(const AuthScript& script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script = script;
}

AuthScript AuthServer::GetScript() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_script;
}

void AuthServer::AddAccount(const AuthAccount& account) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts.push_back(account);
}

std::vector<std::string> AuthServer::GetTargets() const {
  std::vector<std::string> targets;
  for (const auto& request : m_http->GetRequests())
    targets.push_back(request.target);
  return targets;
}

bool AuthServer::WaitRequests(size_t count, int timeoutMs) const { return m_http->WaitRequests(count, timeoutMs); }

std::vector<int> AuthServer::GetCodes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_codes;
}

std::string AuthServer::Sign(const std::vector<std::pair<std::string, std::string>>& entries,
                             const std::string& password) {
  // Sixteen zero bytes, XORed with each entry's MD5, so the order of the entries does not change
  // the sign, and the same entry given twice cancels out.
  std::vector<uint8_t> sign(16, 0);
  for (const auto& [key, value] : entries) {
    const std::string text = key + password + value;
    const std::vector<uint8_t> digest = YMPCypher::MD5Bytes(text.data(), text.size());
    for (size_t i = 0; i < sign.size(); ++i)
      sign[i] ^= digest[i];
  }
  return YMPCypher::Hex(sign);
}

void AuthServer::SetRequestListener(std::function<void(const std::string&)> listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onRequest = std::move(listener);
}

HttpResponse AuthServer::Handle(const HttpRequest& request) {
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied under the lock and called outside it, so the listener may call back into the server
    // (SetScript, AddAccount) without deadlocking on the non-recursive mutex.
    listener = m_onRequest;
  }
  if (listener)
    listener(request.target);
  // A snapshot for this request: a SetScript arriving meanwhile affects only later requests.
  const AuthScript script = GetScript();
  // Without '?', npos keeps the whole target as the path, and Auth gets an empty query.
  const size_t question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  if (path == "/qel_token")
    return WithFault(script.tokenFault, Token(script));
  if (path == "/qel_auth")
    return WithFault(script.authFault,
                     Auth(script, question == std::string::npos ? std::string() : request.target.substr(question + 1)));
  // Pages match the exact path, and the first match wins.
  for (const auto& [pagePath, html] : script.pages) {
    if (pagePath != path)
      continue;
    HttpResponse page = Answer(200, html);
    page.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return page;
  }
  return Answer(kNotFound, "");
}

HttpResponse AuthServer::Token(const AuthScript& script) const {
  switch (script.tokenForm) {
  case AuthScript::e_lines:
    // With the defaults, e_lines answers "abc123\nfrom=crm\n".
    return Answer(200, script.token + "\n" + script.extra + "\n");
  case AuthScript::e_crlfLines:
    return Answer(200, script.token + "\r\n" + script.extra + "\r\n");
  case AuthScript::e_oneLine:
    return Answer(200, script.token);
  case AuthScript::e_emptyToken:
    return Answer(200, "");
  }
  return Answer(200, "");
}

HttpResponse AuthServer::Auth(const AuthScript& script, const std::string& query) {
  auto pairs = QueryPairs(query);
  const AuthAccount* account = nullptr;
  std::vector<AuthAccount> accounts;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Account points into this local copy and is valid until the function returns; when several
    // accounts match, the last one wins.
    accounts = m_accounts;
  }
  for (const auto& a : accounts)
    if (a.account == pairs["name"] && a.agentNumber == pairs["ext"])
      account = &a;

  int code = AuthServer::kGrantedCode;
  // A forced code skips every check, even with no matching account; if an account does match, its
  // info is still sent.
  if (script.codeForm == AuthScript::e_forced) {
    code = script.code;
  } else if (!account) {
    code = kNoAccountCode;
  } else {
    // The token is part of the sign only for the line forms; e_oneLine and e_emptyToken sign only
    // name and ext. The token is checked before the sign, so a request where both are wrong gets
    // 101.
    const bool lines = script.tokenForm == AuthScript::e_lines || script.tokenForm == AuthScript::e_crlfLines;
    std::vector<std::pair<std::string, std::string>> entries;
    if (lines)
      entries.emplace_back("token", pairs["token"]);
    entries.emplace_back("name", pairs["name"]);
    entries.emplace_back("ext", pairs["ext"]);
    if (pairs["token"] != script.token)
      code = kBadTokenCode;
    else if (pairs["sign"] != Sign(entries, account->password))
      code = kBadSignCode;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before WithFault runs, so a code is logged even when the reply is later dropped,
    // stalled or replaced.
    m_codes.push_back(code);
  }
  return Answer(200, ReplyXml(script, code, account));
}

std::string AuthServer::ReplyXml(const AuthScript& script, int code, const AuthAccount* account) const {
  // A cut-off document whose info element is never closed; the code is numeric whatever codeForm
  // asks for.
  if (script.malformedXml)
    return "<qel><code>" + std::to_string(code) + "</code><info>";
  rt::XmlDocument document;
  rt::XmlElement* root = document.SetRoot("qel");
  if (script.codeForm == AuthScript::e_codeNotNumeric)
    root->AddElement("code")->AddData("ok");
  else if (script.codeForm != AuthScript::e_codeMissing)
    root->AddElement("code")->AddData(std::to_string(code));
  // Info is written only for a matched account. e_infoBadHex prefixes "zz" to the ext ciphertext
  // alone, while pwd and switch stay valid.
  if (account && script.infoForm != AuthScript::e_infoMissing) {
    rt::XmlElement* info = root->AddElement("info");
    const bool bad = script.infoForm == AuthScript::e_infoBadHex;
    info->AddElement("ext")->AddData(bad ? "zz" + Encipher(account->ympExt, account->password)
                                         : Encipher(account->ympExt, account->password));
    info->AddElement("pwd")->AddData(Encipher(account->ympPassword, account->password));
    info->AddElement("switch")->AddData(Encipher(account->switchCode, account->password));
  }
  rt::XmlElement* url = root->AddElement("url");
  // All six url elements are always written, in this order, even when their text is empty.
  const std::pair<const char*, const std::string*> addresses[] = {
      {"home_page", &script.homePage},     {"customer_info", &script.customerInfo},
      {"call_log", &script.callLog},       {"set_password", &script.setPassword},
      {"bind_phone", &script.bindPhone},   {"calling", &script.calling}};
  for (const auto& [name, text] : addresses)
    url->AddElement(name)->AddData(*text);
  rt::XmlElement* groups = root->AddElement("groups");
  // Groups are written as given, so duplicate ids and non-numeric ids reach the client unchanged.
  for (const auto& group : script.groups) {
    rt::XmlElement* g = groups->AddElement("group");
    g->SetAttribute("id", group.id);
    g->SetAttribute("name", group.name);
    for (const auto& member : group.members) {
      rt::XmlElement* m = g->AddElement("member");
      m->SetAttribute("id", member.id);
      m->SetAttribute("ext", member.ext);
    }
  }
  std::string text;
  document.Write(text);
  return text;
}

} // namespace peer
