// qel::env: the process-wide services and what a login left behind (texts,
// web addresses, transfer groups), shared by the services, the login flow and
// the windows. GUI thread only. The services live from one build of the
// services to their release; the texts and containers outlive them.
#pragma once

#include <memory>
#include <string>

#include "env/department_container.h"
#include "env/extension_container.h"

namespace cmd {
class IRequestQueue;
class IResponseQueue;
} // namespace cmd
namespace config {
class IConfig;
}
namespace phone {
class IPhoneContainer;
}
namespace qel::client {
class IClient;
}
namespace qel::user {
class IUser;
}
namespace qel::util {
class IServerQueue;
}
namespace USBController {
class CUsbPhoneMgr;
}

namespace qel::env {

extern std::shared_ptr<qel::client::IClient> g_client;
extern std::shared_ptr<cmd::IRequestQueue> g_requestQueue;
extern std::shared_ptr<cmd::IResponseQueue> g_responseQueue;
extern std::shared_ptr<phone::IPhoneContainer> g_phoneContainer;
extern std::shared_ptr<config::IConfig> g_config;
// Null until a login succeeds.
extern std::shared_ptr<qel::user::IUser> g_currentUser;
extern std::shared_ptr<qel::util::IServerQueue> g_serverQueue;
// Null until first asked for.
extern USBController::CUsbPhoneMgr* g_usbPhoneMgr;

extern DepartmentContainer g_departments;
extern ExtensionContainer g_extensions;

// Non-empty: log in at the development server only.
extern std::string g_serverOption;
extern std::string g_account;
extern std::string g_agentNumber;
extern std::string g_password;
extern std::string g_switchCode;
extern std::string g_ympExt;
extern std::string g_ympPassword;
extern std::string g_homeUrl;
extern std::string g_customerInfoUrl;
extern std::string g_callLogUrl;
extern std::string g_setPasswordUrl;
extern std::string g_bindPhoneUrl;
extern std::string g_callingUrl;
extern std::string g_programDir;
extern std::string g_dataDir;

} // namespace qel::env
