// What the main frame shows and asks, word for word (UTF-8). Its title is
// the login's title text.
#pragma once

namespace qel::shell {

// Follows the title while the agent is busy.
inline constexpr const char* kTextBusySuffix = " - [状态置忙]";
inline constexpr const char* kTextConfirmExit = "是否确认退出";
inline constexpr const char* kTextKicked = "您所在的座席已经在别的地方登录";
inline constexpr const char* kTextNoticeCaption = "提示";

} // namespace qel::shell
