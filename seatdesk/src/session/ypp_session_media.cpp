// YPPSession, the media half: UDP or the bridge connection, the media
// addresses both ways, the codec choice, opening and closing channels, frames
// in and out, and the periodic receive statistics.
#include "session/ypp_session.h"

#include "bridge/address_text.h"
#include "channel/ypp_codec.h"
#include "media/yrtp_tunnel.h"
#include "network/ip_socket.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_enums.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "ypp_session";

bool IsUsable(const IPPort& address) { return address.GetAddress().IsValid() && address.GetPort() != 0; }

// A media address from the peer or the bridge: numeric only, since a name
// would block the pump thread in a lookup on the peer's say-so.
bool ParseMediaAddress(const std::string& text, IPPort& address) {
  IPPort parsed;
  if (ParseAddressText(text, 0, parsed) != AddressText::e_numeric)
    return false;
  address = parsed;
  return true;
}

const char* TransportName(bool inband) { return inband ? "inband" : "outband"; }
} // namespace

// ---- transport and addresses -------------------------------------------------------

void YPPSession::PrepareMedia() {
  PIPSocket::RouteTable routes;
  if (!PIPSocket::GetRouteTable(routes) || routes.empty()) {
    PTRACE(3, kModule, "INFO\t" << GetClass() << " no route table, yrtp via tcp");
    SetYrtpViaTCP(1);
    return;
  }
  m_media.SetCypherKey(GetBridgeKey());
  if (!m_media.Open()) {
    // Without a media port the frames would go nowhere; the bridge still
    // carries them.
    PTRACE(1, kModule, "WARN\t" << GetClass() << " no media socket, yrtp via tcp");
    SetYrtpViaTCP(1);
    return;
  }
  SendMediaAddresses();
  const std::string forwarder = GetInfo().GetUdpForwarder();
  const size_t separator = forwarder.find(';');
  IPPort address;
  if (separator != std::string::npos && ParseMediaAddress(forwarder.substr(0, separator), address))
    m_media.SetForwarderAddress(address);
}

void YPPSession::SendMediaAddresses() {
  if (GetBridgeState() != e_bridgeReady)
    return;
  YMPSignal signal(e_sig_yrtpTransport);
  // With media through the bridge there is no address to tell: the signal
  // goes all the same, with neither element, as peers expect it.
  if (!m_media.IsOpen()) {
    SendSignal(signal);
    return;
  }
  Sig::YRTPTransport transport(&signal);
  const IPPort wan = m_media.GetPublicAddress();
  if (IsUsable(wan))
    transport.SetWanAddress(wan.AsString());
  const IPPort lan(GetLocalAddress().GetAddress(), m_media.GetLocalAddress().GetPort());
  if (IsUsable(lan))
    transport.SetLanAddress(lan.AsString());
  SendSignal(signal);
}

bool YPPSession::OnTransportSignal(YMPSignal& signal) {
  if (!m_media.IsOpen())
    return true;
  Sig::YRTPTransport transport(&signal);
  IPPort address;
  if (ParseMediaAddress(transport.GetWanAddress(), address))
    m_media.SetWanAddress(address);
  // Both parties behind one public address: the private one reaches too.
  const IPPort peer = GetInfo().GetPeerAddress();
  if (peer.GetAddress().IsValid() && peer.GetAddress() == GetInfo().GetSelfAddress().GetAddress() &&
      ParseMediaAddress(transport.GetLanAddress(), address))
    m_media.SetLanAddress(address);
  return true;
}

// ---- channels -------------------------------------------------------------------------

void YPPSession::OpenReceiveOnCommonCodec() {
  for (const unsigned id : m_localCapabilities.GetList())
    if (m_remote.GetCapabilities().Contains(id) && OpenReceiveChannel(id))
      return;
}

int YPPSession::OpenReceiveChannel(unsigned codec) {
  if (YPPCodec::GetKind(codec) != YPPCodec::e_kindAudio) {
    PTRACE(0, kModule, "ERR\t" << GetClass() << " OpenReceiveChannel only support audio channel now");
    return 0;
  }
  YPPChannel::Receiver& receiver = m_channel.GetReceiver();
  if (receiver.IsOpen())
    return 1;
  if (!receiver.Open(codec)) {
    PTRACE(0, kModule, "ERR\t" << GetClass() << " OpenReceiveChannel failed, chNumber=" << int(m_channel.GetNumber())
                               << ",capability=" << TagName(E_ChannelCodec(codec)));
    return 0;
  }
  YMPSignal open(e_sig_openChannel);
  Sig::OpenChannel wrapped(&open);
  wrapped.SetIdentifier(m_channel.GetNumber());
  wrapped.SetType(codec);
  SendSignal(open);
  receiver.SetDelay(YPPChannel::kMinDelayMs, YPPChannel::kMaxDelayMs);
  if (m_sink)
    m_sink->OnChannelOpened(this, receiver.GetInfo());
  return 1;
}

int YPPSession::OpenTransmitChannel(unsigned codec) {
  if (YPPCodec::GetKind(codec) != YPPCodec::e_kindAudio) {
    PTRACE(0, kModule, "ERR\t" << GetClass() << " OpenTransmitChannel only support audio channel now");
    return 0;
  }
  YPPChannel::Transmitter& transmitter = m_channel.GetTransmitter();
  if (transmitter.IsOpen())
    return 1;
  if (transmitter.Open(codec)) {
    if (m_sink)
      m_sink->OnChannelOpened(this, transmitter.GetInfo());
    return 1;
  }
  PTRACE(0, kModule, "ERR\t" << GetClass() << " OpenTransmitChannel failed, chNumber=" << int(m_channel.GetNumber())
                             << ",capability=" << TagName(E_ChannelCodec(codec)));
  SendCloseChannel(e_r_codecError, true);
  return 0;
}

void YPPSession::SendCloseChannel(int reason, bool ownTransmit) {
  if (GetState() == e_yppIdle)
    return;
  YMPSignal close(e_sig_closeChannel);
  Sig::CloseChannel wrapped(&close);
  wrapped.SetIdentifier(m_channel.GetNumber());
  wrapped.SetResult(unsigned(reason));
  // The direction names the side the peer has to close.
  wrapped.SetDirection(ownTransmit ? e_cd_receive : e_cd_transmit);
  SendSignal(close);
}

bool YPPSession::OnOpenChannelSignal(YMPSignal& signal) {
  const unsigned codec = Sig::OpenChannel(&signal).GetType();
  OpenTransmitChannel(codec);
  // The calling side follows the codec the called side chose, both ways.
  if (GetCallerFlag())
    OpenReceiveChannel(codec);
  return true;
}

bool YPPSession::OnCloseChannelSignal(YMPSignal& signal) {
  Sig::CloseChannel close(&signal);
  const uint8_t number = close.GetIdentifier();
  if (number != m_channel.GetNumber()) {
    PTRACE(0, kModule, "ERR\t" << GetClass() << " CloseChannel channel number unknown,chNumber=" << int(number));
    return true;
  }
  const unsigned direction = close.GetDirection();
  if (direction == e_cd_transmit || direction == e_cd_both)
    m_channel.GetTransmitter().Close();
  if (direction == e_cd_receive || direction == e_cd_both)
    m_channel.GetReceiver().Close();
  return true;
}

// ---- frames ---------------------------------------------------------------------------

void YPPSession::SendMediaFrame(const YRTPFrame& frame) {
  if (IsMediaViaBridge()) {
    if (YRTPTunnel::Send(*this, frame))
      ++m_inbandSent;
    return;
  }
  if (m_media.Send(frame))
    ++m_outbandSent;
}

void YPPSession::ReceiveFrame(const uint8_t* data, size_t length, bool inband) {
  // The media socket only delivers frames; a tunnelled block is checked here.
  if (!YRTPTunnel::Accept(data, length))
    return;
  const uint8_t number = data[1];
  if (number != m_channel.GetNumber()) {
    PTRACE(1, kModule, "WARN\t" << GetClass() << " unknown channel number " << int(number) << " detected in yrtp ("
                                << TransportName(inband) << ")");
  } else if (!m_channel.GetReceiver().Write(data, length)) {
    // Write checks that the channel is open under the receiver's lock, so a
    // close racing this frame never sees it reach a buffer being dropped.
    PTRACE(1, kModule, "WARN\t" << GetClass() << " channel " << int(number) << " not opened ("
                                << TransportName(inband) << ")");
  }
  ++(inband ? m_inbandReceived : m_outbandReceived);
}

// ---- statistics -----------------------------------------------------------------------

void YPPSession::SendStatisticsReport() {
  if (GetBridgeState() != e_bridgeReady || GetState() == e_yppIdle)
    return;
  YPPChannel::Receiver& receiver = m_channel.GetReceiver();
  if (receiver.IsOpen()) {
    YMPSignal report(e_sig_yrtpReport);
    Sig::YRTPReport wrapped(&report);
    wrapped.SetIdentifier(m_channel.GetNumber());
    wrapped.SetFrameRecvd(receiver.GetReceived());
    wrapped.SetFrameLost(receiver.GetLost());
    wrapped.SetFrameLostFraction(receiver.TakeLossFraction());
    SendSignal(report);
  }
  PTRACE(5, kModule, "INFO\t" << GetClass() << " YRTP Stat.{\n\tInband recvd:\t" << m_inbandReceived.load()
                              << "\n\tInband sent:\t" << m_inbandSent.load() << "\n\tOutband recvd:\t"
                              << m_outbandReceived.load() << "\n\tOutband sent:\t" << m_outbandSent.load()
                              << "\n}");
}
