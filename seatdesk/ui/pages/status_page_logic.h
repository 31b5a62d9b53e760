// StatusPageLogic: what the main page's status bar says (agent number, calls
// in and out, time online, version) and when its online clock runs. No
// windows: the page arms its timer and writes the parts this class hands it.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ui {

class StatusPageLogic {
public:
  static constexpr int kPartCount = 5;
  static constexpr int kPartAgent = 0;
  static constexpr int kPartInbound = 1;
  static constexpr int kPartOutbound = 2;
  static constexpr int kPartOnline = 3;
  static constexpr int kPartVersion = 4;
  // Right edges in pixels; the last part runs to the end (-1).
  static constexpr std::array<int, kPartCount> kPartRightEdges{100, 220, 340, 560, -1};

  enum class ClockChange { e_none, e_arm, e_stop };

  // The five parts' texts before anything happened, UTF-8.
  static std::array<std::string, kPartCount> InitialTexts(const std::string& agentNumber);
  static std::string InboundText(int count);
  static std::string OutboundText(int count);
  // A tick's text for `seconds` online: a time of day, whole days dropped.
  static std::string OnlineText(uint64_t seconds);

  // The agent's presence changed: idle arms a stopped clock, busy stops it,
  // anything else leaves it as it is.
  ClockChange OnPresence(int presence);
  // One second of the online clock; returns part 3's new text.
  std::string Tick();

  bool ClockRunning() const { return m_running; }
  uint64_t OnlineSeconds() const { return m_onlineSeconds; }

private:
  uint64_t m_onlineSeconds = 0;
  bool m_running = false;
};

} // namespace ui
