// peer::AuthServer: a loopback redirect server for the HTTP login. It answers
// "/qel_token" with a token and "/qel_auth" with the XML reply: it checks the
// sign against its account table and enciphers the signalling credentials
// under the account's password. Scripted per test (token forms, statuses,
// dropped or stalled requests, oversized bodies, refusal codes, broken
// replies) and records every request. Test equipment only, never shipped.
// Any thread may script or observe it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "peer_http/http_server.h"

namespace peer {

struct AuthAccount {
  std::string account = "acme";
  std::string agentNumber = "1001";
  std::string password = "secret";
  // What the reply grants.
  std::string ympExt = "8001";
  std::string ympPassword = "ymp-pass";
  std::string switchCode = "95105";
};

struct AuthMember {
  std::string id;
  std::string ext;
};

struct AuthGroup {
  std::string id;
  std::string name;
  std::vector<AuthMember> members;
};

struct AuthScript {
  enum TokenForm { e_lines, e_crlfLines, e_oneLine, e_emptyToken };
  enum Fault { e_answer, e_notFound, e_serverError, e_close, e_stall, e_oversized };
  enum CodeForm { e_checked, e_forced, e_codeMissing, e_codeNotNumeric };
  enum InfoForm { e_info, e_infoMissing, e_infoBadHex };

  // "/qel_token".
  TokenForm tokenForm = e_lines;
  std::string token = "abc123";
  std::string extra = "from=crm";
  Fault tokenFault = e_answer;

  // "/qel_auth".
  Fault authFault = e_answer;
  CodeForm codeForm = e_checked; // e_checked: granted, 101 bad token, 102 unknown account, 103 bad sign
  int code = 0;                  // e_forced
  bool malformedXml = false;
  InfoForm infoForm = e_info;
  std::string homePage = "http://crm.test/home";
  std::string customerInfo = "http://crm.test/customer";
  std::string callLog = "http://crm.test/calls";
  std::string setPassword = "http://crm.test/password";
  std::string bindPhone = "http://crm.test/bind";
  std::string calling = "http://crm.test/calling";
  std::vector<AuthGroup> groups = DefaultGroups();

  // Web pages served as they stand (UTF-8 HTML), by path without the query.
  std::vector<std::pair<std::string, std::string>> pages;

  // Two groups holding the default account's own number, and group 11 again
  // under another name.
  static std::vector<AuthGroup> DefaultGroups();
  // A group id and a member id that are not decimal 64-bit numbers.
  static std::vector<AuthGroup> BadIdGroups();
};

class AuthServer {
public:
  static constexpr int kGrantedCode = 100;
  static constexpr size_t kOversizedBytes = 2 * 1024 * 1024;

  AuthServer();
  explicit AuthServer(AuthScript script);
  ~AuthServer();

  bool Start();
  // "127.0.0.1:port", the redirect server's text.
  std::string GetAddressText() const;
  void SetScript(const AuthScript& script);
  AuthScript GetScript() const;
  // The default account is there from the start.
  void AddAccount(const AuthAccount& account);

  // Request targets (path and query as received), oldest first.
  std::vector<std::string> GetTargets() const;
  bool WaitRequests(size_t count, int timeoutMs = HttpServer::kWaitMs) const;
  // Told every request target as it arrives, on the server's thread and
  // under no lock of the server.
  void SetRequestListener(std::function<void(const std::string&)> listener);
  // The codes of the authentication replies sent, oldest first.
  std::vector<int> GetCodes() const;
  HttpServer& Http() { return *m_http; }

  // The peer's own reckoning of a sign: XOR of MD5(key + password + value).
  static std::string Sign(const std::vector<std::pair<std::string, std::string>>& entries,
                          const std::string& password);

private:
  HttpResponse Handle(const HttpRequest& request);
  HttpResponse Token(const AuthScript& script) const;
  HttpResponse Auth(const AuthScript& script, const std::string& query);
  std::string ReplyXml(const AuthScript& script, int code, const AuthAccount* account) const;

  mutable std::mutex m_mutex;
  AuthScript m_script;
  std::vector<AuthAccount> m_accounts;
  std::vector<int> m_codes;
  std::function<void(const std::string&)> m_onRequest;
  std::unique_ptr<HttpServer> m_http;
};

} // namespace peer
