// YMPClientSession: the server information and its helpers' addresses. Names
// among them are looked up on a pool thread (LatestNameLookup) so the pump
// never blocks in a lookup; the newest information wins.
#include "client/ymp_client_session.h"

#include "network/ip_socket.h"
#include "protocol/ymp_enums.h"

namespace {

// A host text that needs no lookup: empty, "*", or dotted. Parses it into
// `out` with the default port; false for a name (or a bad port).
bool ParseWithoutLookup(const std::string& text, uint16_t defaultPort, IPPort& out) {
  std::string host = text.substr(0, text.find(':'));
  PIPSocket::Address dotted;
  if (!host.empty() && host != "*" && !PIPSocket::Address::FromString(host, dotted))
    return false;
  IPPort parsed(PIPSocket::Address::GetAny(), defaultPort);
  if (host.empty()) {
    // ":port" or nothing: no host at all, only the port.
    if (text.size() > 1 && !parsed.Parse("*" + text, defaultPort))
      parsed = IPPort(PIPSocket::Address::GetAny(), defaultPort);
  } else if (!parsed.Parse(text, defaultPort)) {
    parsed = IPPort(PIPSocket::Address::GetAny(), defaultPort);
  }
  out = parsed;
  return true;
}
} // namespace

void YMPClientSession::HandleServerInfo(YMPSignal& signal) {
  static const int kTags[3] = {e_ele_reflectorListener, e_ele_udpProxy, e_ele_fxListener};
  static const uint16_t kPorts[3] = {kReflectorPort, kUdpProxyPort, kFxPort};
  PendingInfo pending;
  pending.signal = signal;
  std::vector<LatestNameLookup::Name> names;
  for (int i = 0; i < 3; ++i) {
    std::string text;
    signal.GetString(kTags[i], text);
    // Names would block the pump in a lookup: they are looked up apart.
    if (!ParseWithoutLookup(text, kPorts[i], pending.helpers[i])) {
      pending.helpers[i] = IPPort(PIPSocket::Address::GetAny(), kPorts[i]);
      pending.slots.push_back(i);
      names.push_back({text, kPorts[i]});
    }
  }
  // The newest server information wins, whichever finishes first.
  const uint64_t ticket = ++m_infoTicket;
  if (names.empty()) {
    m_helperLookup.CancelWaiting();
    ReportServerInfo(pending.signal, pending.helpers);
    return;
  }
  m_pendingInfo = std::move(pending);
  m_helperLookup.Resolve(ticket, std::move(names));
}

void YMPClientSession::CompleteServerInfo(uint64_t ticket, const std::vector<LatestNameLookup::Answer>& answers) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  // Kept whether or not the login has finished, like dotted addresses are.
  if (ticket != m_infoTicket || GetState() == e_offline || answers.size() != m_pendingInfo.slots.size())
    return;
  PendingInfo info = std::move(m_pendingInfo);
  m_pendingInfo = PendingInfo();
  for (size_t i = 0; i < answers.size(); ++i) {
    IPPort& helper = info.helpers[info.slots[i]];
    const uint16_t defaultPort = helper.GetPort();
    helper = answers[i].address;
    if (!answers[i].ok)
      helper.SetAddress(PIPSocket::Address::GetAny());
    if (helper.GetPort() == 0)
      helper.SetPort(defaultPort);
  }
  ReportServerInfo(info.signal, info.helpers);
}

void YMPClientSession::ReportServerInfo(YMPSignal& signal, const IPPort (&helpers)[3]) {
  StoreServerInfo(signal, helpers);
  if (m_sink) {
    Sig::ServerInfo wrap(&signal);
    m_sink->OnServerInfo(this, wrap);
  }
}

void YMPClientSession::StoreServerInfo(const YMPSignal& signal, const IPPort (&helpers)[3]) {
  const IPPort server = m_sessionData.GetServerAddress();
  IPPort stored[3];
  for (int i = 0; i < 3; ++i) {
    stored[i] = helpers[i];
    // No usable host: the helper runs beside the login server.
    if (!stored[i].GetAddress().IsValid())
      stored[i].SetAddress(server.GetAddress());
  }
  m_sessionData.SetHelperAddresses(stored[0], stored[1], stored[2]);
  YMPSignal copy = signal;
  Sig::ServerInfo info(&copy);
  m_sessionData.SetServerName(info.GetName());
  m_sessionData.SetOnlineCount(int(info.GetOnlineCount()));
}
