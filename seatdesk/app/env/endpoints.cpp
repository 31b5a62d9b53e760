// The endpoints and their overrides from the settings.
#include "env/endpoints.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "runtime/trace.h"

namespace qel::env {
namespace {

constexpr const char* kModule = "endpoints";
constexpr char kEntrySeparator = ';';
constexpr unsigned kMaxPort = 65535;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// A host is one or more letters, digits, dots, hyphens or underscores. An empty host fails, and so
// does one with a space or slash, as in "x y" or "a/b".
bool IsHost(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

// "host:port" from "host[:port]"; nothing when the entry is not one.
std::optional<std::string> Normalise(std::string_view entry, uint16_t defaultPort) {
  entry = Trim(entry);
  const size_t colon = entry.find(':');
  const std::string_view host = entry.substr(0, colon);
  if (!IsHost(host))
    return std::nullopt;
  unsigned port = defaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view text = entry.substr(colon + 1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars must consume the whole text and takes no sign, so "18x0", "-1" and an empty port
    // all fail. 0 and anything above 65535 are rejected, so "65536" is dropped while "65535" is
    // kept.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port == 0 || port > kMaxPort)
      return std::nullopt;
  }
  return std::string(host) + ":" + std::to_string(port);
}

void WarnSkipped(const char* setting, std::string_view value) {
  PTRACE(1, kModule, "WARN\tEndpoints skipped " << setting << " entry \"" << value << "\"");
}

std::string OneServer(const rt::Settings& settings, const char* setting, const char* fallback, uint16_t defaultPort) {
  const auto value = settings.Get(setting);
  // A missing or blank setting keeps the fallback without a word. Only a present but malformed
  // value is warned about, and the warning shows it untrimmed.
  if (!value || Trim(*value).empty())
    return fallback;
  if (auto server = Normalise(*value, defaultPort))
    return *server;
  WarnSkipped(setting, *value);
  return fallback;
}

std::vector<std::string> DefaultLoginServers() {
  std::vector<std::string> servers;
  // Ports form the outer loop and hosts the inner one, so all four hosts on 1800 come before any
  // host on 1810.
  for (uint16_t port : {kLoginPort, kLoginAltPort})
    for (const char* host : kLoginHosts)
      servers.push_back(std::string(host) + ":" + std::to_string(port));
  return servers;
}

} // namespace

std::vector<std::string> Endpoints::LoginList(const std::string& serverOption) const {
  // Any non-empty option, even "0", selects the development server alone.
  if (!serverOption.empty())
    return {devServer};
  return loginServers;
}

Endpoints GetEndpoints(const rt::Settings& settings) {
  Endpoints endpoints;
  if (const auto list = settings.Get(kLoginServersSetting)) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const size_t end = rest.find(kEntrySeparator);
      const std::string_view entry = rest.substr(0, end);
      // When no separator is left, rest becomes empty and the loop ends. So "a;;b" yields "a", ""
      // and "b", and a trailing ";" adds nothing.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Blank entries are skipped without a warning, so ";; ;" warns about nothing.
      if (Trim(entry).empty())
        continue;
      if (auto server = Normalise(entry, kLoginPort))
        endpoints.loginServers.push_back(*server);
      else
        WarnSkipped(kLoginServersSetting, entry);
    }
  }
  // The constants come back only when no entry survived, whether the setting was absent or every
  // entry was bad.
  if (endpoints.loginServers.empty())
    endpoints.loginServers = DefaultLoginServers();
  endpoints.devServer = OneServer(settings, kDevServerSetting, kDevServer, kLoginPort);
  endpoints.redirectServer = OneServer(settings, kRedirectServerSetting, kRedirectServer, kRedirectPort);
  return endpoints;
}

} // namespace qel::env
