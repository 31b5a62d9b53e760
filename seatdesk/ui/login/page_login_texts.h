// The login dialog's own captions, word for word (UTF-8).
#pragma once

namespace qel::login {

inline constexpr const char* kTextAccountLabel = "企业账号：";
inline constexpr const char* kTextAgentNumberLabel = "座席编号：";
inline constexpr const char* kTextPasswordLabel = "座席密码：";
inline constexpr const char* kTextBusyAfterLogin = "登录后置忙";
inline constexpr const char* kTextLogin = "登录";
inline constexpr const char* kTextCancel = "取消";

} // namespace qel::login
