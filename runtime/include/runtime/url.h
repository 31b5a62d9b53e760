// URLs and the schemes the process knows. Each scheme says which parts its
// URLs carry (user, password, host and port, path, query, parameters,
// fragment) and its default port; the parser applies those rules to any URL
// of that scheme. Built in: "http", "https", "file" and "brisko".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct PURLLegacyScheme {
  std::string name;
  bool hasUsername = false;
  bool hasPassword = false;
  bool hasHostPort = false;
  // Text before the host without an "@" is the user (and password), not a host.
  bool defaultToUserIfNoAt = false;
  // An empty host stands for this machine ("localhost").
  bool defaultHostToLocal = false;
  bool hasPath = false;
  bool hasQuery = false;
  bool hasParameters = false;
  bool hasFragment = false;
  // A relative form (no "//" before the path) is still a URL of this scheme;
  // without it such text is refused where the scheme has a host.
  bool relativeImpliesScheme = false;
  uint16_t defaultPort = 0;
};

namespace rt {
// Adds a scheme; an existing one of the same name is replaced.
void RegisterUrlScheme(const PURLLegacyScheme& scheme);
std::optional<PURLLegacyScheme> FindUrlScheme(const std::string& name);
} // namespace rt

class PURL {
public:
  PURL() = default;
  explicit PURL(const std::string& text) { Parse(text); }

  // false for text without a known scheme or with a part the scheme forbids.
  bool Parse(const std::string& text);
  bool IsEmpty() const { return m_scheme.empty(); }

  const std::string& GetScheme() const { return m_scheme; }
  const std::string& GetUserName() const { return m_username; }
  const std::string& GetPassword() const { return m_password; }
  const std::string& GetHostName() const { return m_host; }
  uint16_t GetPort() const { return m_port; }
  bool HasPort() const { return m_portGiven; }
  const std::string& GetPath() const { return m_path; }
  const std::string& GetQuery() const { return m_query; }
  // Query as decoded name/value pairs ("a=1&b=%20" -> a:"1", b:" ").
  std::map<std::string, std::string> GetQueryVars() const;
  const std::map<std::string, std::string>& GetParamVars() const { return m_params; }
  const std::string& GetFragment() const { return m_fragment; }
  const std::string& AsString() const { return m_text; }

  static std::string UntranslateString(const std::string& text); // %xx and '+' decoded
  static std::string TranslateString(const std::string& text);   // reserved bytes as %XX

private:
  std::string m_text, m_scheme, m_username, m_password, m_host, m_path, m_query, m_fragment;
  std::map<std::string, std::string> m_params;
  uint16_t m_port = 0;
  bool m_portGiven = false;
};
