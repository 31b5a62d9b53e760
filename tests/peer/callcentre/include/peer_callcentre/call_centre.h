// peer::CallCentre: a whole call centre on 127.0.0.1 for the desktop to work
// against: the HTTP authentication peer (also serving small customer pages),
// the login server, the bridge, the reflector and a far party, a voice
// session of our own on two virtual sound devices. A few seconds after the
// agent goes idle the far party offers a call; it takes the agent's calls
// once the number and "#" have arrived as DTMF; a transfer target
// ("group_member") puts the call through, so it hangs up; on a call it plays a
// melody and repeats what it hears a second later. Test equipment, never
// shipped.
// The far party runs on a thread of its own; the accessors are safe from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer/login_server.h"
#include "peer_auth/auth_server.h"
#include "peer_bridge/loopback_bridge.h"
#include "peer_bridge/loopback_reflector.h"

namespace rt {
class Settings;
}
namespace wave {
class VirtualBackend;
}

namespace peer {

struct CallCentreOptions {
  // The demo account as the agent types it, and what its login grants.
  std::string account = "demo";
  std::string agentNumber = "8001";
  std::string password = "demo1234";
  std::string ympPassword = "ymp-demo";
  std::string switchCode = "95105";
  // The caller of the calls offered.
  std::string callerName = "客户";
  std::string callerNumber = "13800138000";

  bool offerCalls = true;
  // From the agent's presence becoming idle (1) to the offer; rt::Tick.
  uint32_t offerDelayMs = 3000;
  // The far party repeats what it hears this much later.
  uint32_t echoDelayMs = 1000;
  double melodyAmplitude = 0.2;
  // What the far party listens for in what it hears (an agent's test tone).
  double listenTone = 1000;

  // The far party's devices; the backend is installed for the process when
  // none is given.
  std::shared_ptr<wave::VirtualBackend> backend;
  std::string farMic = "callcentre-mic";
  std::string farSpeaker = "callcentre-speaker";

  // Told each thing the call centre sees, as one line ("online", "presence
  // 1", "offered 13800138000", "taken", "alerting", "connected", "dtmf 5#",
  // "transfer 11_22", "released 1", "ended", "logout", "request /crm/home",
  // and once a second in a call "hears 1000 Hz at 0.123": how loud the far
  // party hears `listenTone`, as a fraction of full scale), on the thread
  // that saw it and under no lock of the centre.
  std::function<void(const std::string&)> onEvent;
};

class CallCentre {
public:
  // The notes the far party plays in turn (Hz), each kNoteMs long.
  static const std::vector<double>& Melody();
  static constexpr uint32_t kNoteMs = 250;
  static constexpr int64_t kCallerId = 2002;

  explicit CallCentre(CallCentreOptions options = {});
  // Stops.
  ~CallCentre();
  CallCentre(const CallCentre&) = delete;
  CallCentre& operator=(const CallCentre&) = delete;

  // Every server listens and the far party's thread runs. false when a
  // listener could not open.
  bool Start();
  // Ends the far party's call and thread, then the servers.
  void Stop();

  const CallCentreOptions& GetOptions() const { return m_options; }
  // "127.0.0.1:port" of the authentication peer and the login server.
  std::string GetRedirectServer() const;
  std::string GetLoginServer() const;
  // The settings overrides that point a desktop here ("RedirectServer",
  // "LoginServers"); false when the store cannot be written.
  bool WriteOverrides(rt::Settings& settings) const;

  LoginServer& Login() { return m_login; }
  AuthServer& Auth() { return m_auth; }
  LoopbackBridge& Bridge() { return m_bridge; }

  // What the far party has seen.
  int GetCallsOffered() const { return m_offered.load(); }
  int GetCallsTaken() const { return m_taken.load(); }
  int GetCallsConnected() const { return m_connected.load(); }
  int GetCallsEnded() const { return m_ended.load(); }
  bool IsInCall() const { return m_inCall.load(); }
  // The DTMF keys of the current call (of the last one once it ended).
  std::string GetDigits() const;
  // The agent's last presence as the login server received it (-1 none).
  int GetAgentPresence() const { return m_presence.load(); }

  // Offers a call now, whatever the agent's presence (the far party must be
  // free); false otherwise.
  bool OfferNow();
  // The far party hangs up the call it has now (never one offered later).
  void HangUpNow();

  class FarParty;

private:
  void Tell(const std::string& event) const;

  CallCentreOptions m_options;
  AuthServer m_auth;
  LoginServer m_login;
  LoopbackBridge m_bridge;
  LoopbackReflector m_reflector;
  std::unique_ptr<FarParty> m_far;
  bool m_started = false;

  friend class FarParty;
  std::atomic<int> m_offered{0};
  std::atomic<int> m_taken{0};
  std::atomic<int> m_connected{0};
  std::atomic<int> m_ended{0};
  std::atomic<bool> m_inCall{false};
  std::atomic<int> m_presence{-1};
  mutable std::mutex m_mutex;
  std::string m_digits;
};

} // namespace peer
