// The process-wide globals of qel::env. The services' types are only named
// here: a shared pointer destroys what it holds through the deleter it was
// given, so none of them has to be complete.
#include "env/env.h"

namespace qel::env {

std::shared_ptr<qel::client::IClient> g_client;
std::shared_ptr<cmd::IRequestQueue> g_requestQueue;
std::shared_ptr<cmd::IResponseQueue> g_responseQueue;
std::shared_ptr<phone::IPhoneContainer> g_phoneContainer;
std::shared_ptr<config::IConfig> g_config;
std::shared_ptr<qel::user::IUser> g_currentUser;
std::shared_ptr<qel::util::IServerQueue> g_serverQueue;
USBController::CUsbPhoneMgr* g_usbPhoneMgr = nullptr;

DepartmentContainer g_departments;
ExtensionContainer g_extensions;

std::string g_serverOption;
std::string g_account;
std::string g_agentNumber;
std::string g_password;
std::string g_switchCode;
std::string g_ympExt;
std::string g_ympPassword;
std::string g_homeUrl;
std::string g_customerInfoUrl;
std::string g_callLogUrl;
std::string g_setPasswordUrl;
std::string g_bindPhoneUrl;
std::string g_callingUrl;
std::string g_programDir;
std::string g_dataDir;

} // namespace qel::env
