// Where the desktop connects: the login servers, the development server (the
// command line's option s) and the redirect server of the HTTP login. The
// defaults below are placeholders set per deployment through the settings
// key "seatdesk/settings": "LoginServers" (host:port entries separated by
// ";"), "DevServer" and "RedirectServer". A test or a local demo call centre
// points the desktop at 127.0.0.1 this way.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/settings.h"

namespace qel::env {

inline constexpr uint16_t kLoginPort = 1800;
inline constexpr uint16_t kLoginAltPort = 1810;
inline constexpr uint16_t kRedirectPort = 780;
// The reserved .invalid domain never resolves: a deployment must say where.
inline constexpr std::array<const char*, 4> kLoginHosts = {"login1.seatdesk.invalid", "login2.seatdesk.invalid",
                                                           "login3.seatdesk.invalid", "login4.seatdesk.invalid"};
inline constexpr const char* kDevServer = "127.0.0.1:1800";
inline constexpr const char* kRedirectServer = "auth.seatdesk.invalid:780";

inline constexpr const char* kSettingsKey = "seatdesk/settings";
inline constexpr const char* kLoginServersSetting = "LoginServers";
inline constexpr const char* kDevServerSetting = "DevServer";
inline constexpr const char* kRedirectServerSetting = "RedirectServer";

struct Endpoints {
  // Every entry "host:port".
  std::vector<std::string> loginServers;
  std::string devServer;
  std::string redirectServer;

  // What a login walks: the development server alone when the server option
  // has any value, else the login servers.
  std::vector<std::string> LoginList(const std::string& serverOption) const;
};

// The constants (the four login hosts on 1800, then the same on 1810), each
// replaced by its override. An override entry that is not host[:port] with a
// port of 1-65535 is skipped with a warning naming it; a missing port takes
// the default; a login list with no good entry leaves the constants.
Endpoints GetEndpoints(const rt::Settings& settings = rt::Settings(kSettingsKey));

} // namespace qel::env
