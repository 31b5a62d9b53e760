// The status bar's texts and the online clock's rules.
#include "pages/status_page_logic.h"

#include "protocol/ymp_enums.h"

namespace ui {

namespace {

constexpr const char* kAgentLabel = "座席号：";
constexpr const char* kInboundLabel = "呼入电话：";
constexpr const char* kOutboundLabel = "呼出电话：";
constexpr const char* kOnlineLabel = "在线时间：";
constexpr const char* kVersionLabel = "版本号：";
constexpr const char* kVersion = "1.0.21";
// Before the first tick: no blank after the minutes, unlike every tick.
constexpr const char* kOnlineInitial = "0小时0分钟0秒";
// Seconds in a day; OnlineText shows only the part of a day, so the display wraps at it.
constexpr uint64_t kSecondsPerDay = 24 * 3600;

} // namespace

// Part order matches the kPart indices: agent, inbound, outbound, online, version; both call
// counts start at 0.
std::array<std::string, StatusPageLogic::kPartCount> StatusPageLogic::InitialTexts(const std::string& agentNumber) {
  return {std::string(kAgentLabel) + agentNumber, InboundText(0), OutboundText(0),
          std::string(kOnlineLabel) + kOnlineInitial, std::string(kVersionLabel) + kVersion};
}

std::string StatusPageLogic::InboundText(int count) { return kInboundLabel + std::to_string(count); }

std::string StatusPageLogic::OutboundText(int count) { return kOutboundLabel + std::to_string(count); }

// Worked: 90061 s % 86400 = 3661, so 1 hour, 1 minute and 1 second; 86400 s reads as zero again.
std::string StatusPageLogic::OnlineText(uint64_t seconds) {
  const uint64_t ofDay = seconds % kSecondsPerDay;
  return kOnlineLabel + std::to_string(ofDay / 3600) + "小时" + std::to_string(ofDay / 60 % 60) + "分钟 " +
         std::to_string(ofDay % 60) + "秒";
}

// Only idle and busy count; a repeated idle or busy returns e_none, so the page starts or stops
// its timer only on a real change. m_onlineSeconds is never reset here, so after busy and idle
// again the clock continues where it stopped.
StatusPageLogic::ClockChange StatusPageLogic::OnPresence(int presence) {
  if (presence == e_subState_normal) {
    // Re-arming a running clock would restart its second.
    if (m_running)
      return ClockChange::e_none;
    m_running = true;
    return ClockChange::e_arm;
  }
  if (presence == e_subState_busy) {
    if (!m_running)
      return ClockChange::e_none;
    m_running = false;
    return ClockChange::e_stop;
  }
  return ClockChange::e_none;
}

// Pre-increment: the first tick reports 1 second, not 0.
std::string StatusPageLogic::Tick() { return OnlineText(++m_onlineSeconds); }

} // namespace ui
