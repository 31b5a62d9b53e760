// What the login shows the agent in its status line, word for word.
#pragma once

namespace qel::login {

inline constexpr const char* kTextWrongPassword = "您输入的账号或密码不正确，请重新输入";
inline constexpr const char* kTextAgentDisabled = "座席被禁用";
inline constexpr const char* kTextServerTimeout = "服务器登录超时，请稍候再试";
inline constexpr const char* kTextNetworkFailure = "本地网络故障，登录失败";
inline constexpr const char* kTextTitle = "翠岭呼叫中心座席";
inline constexpr const char* kTextStarting = "开始登录...";
inline constexpr const char* kTextNoAccount = "账号不存在";
inline constexpr const char* kTextEnterAccount = "请输入商户账号";
inline constexpr const char* kTextEnterAgentNumber = "请输入座席编号";
inline constexpr const char* kTextEnterPassword = "请输入密码";
// Followed by the result code in decimal.
inline constexpr const char* kTextLoginErrorPrefix = "无法登录 错误号 ";

} // namespace qel::login
