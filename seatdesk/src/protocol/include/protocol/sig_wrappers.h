// Sig: thin typed views over one YMPSignal per kind of message, so that the
// sessions never touch element tags. A wrapper holds a pointer to a signal
// owned elsewhere (never null); it neither frees the signal nor sets its type:
// whoever creates the signal types it and then wraps it. Same threading as
// the wrapped signal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ymp_records.h"
#include "protocol/ymp_signal.h"

namespace Sig {

using Bytes = std::vector<uint8_t>;

// The accessors every wrapper shares; a getter returns its default when the
// element is absent.
class Wrap {
public:
  explicit Wrap(YMPSignal* signal) : m_signal(signal) {}
  virtual ~Wrap() = default;
  Wrap(const Wrap&) = default;
  Wrap& operator=(const Wrap&) = default;

  YMPSignal* Signal() const { return m_signal; }

  // e_ele_resultIndicator (11), hex; absent reads as e_r_unknownError (0x300).
  unsigned GetResult() const;
  void SetResult(unsigned result);
  // e_ele_seqNumber (29), hex.
  unsigned GetSeqNumber() const;
  void SetSeqNumber(unsigned seqNumber);
  // e_ele_key (30), binary.
  Bytes GetKey() const;
  void SetKey(const Bytes& key);
  // e_ele_guid (2), binary.
  Bytes GetGUID() const;
  void SetGUID(const Bytes& guid);
  // e_ele_ip (37), text.
  std::string GetIP() const;
  void SetIP(std::string_view ip);
  // e_ele_type (49), hex.
  unsigned GetType() const;
  void SetType(unsigned type);
  // e_ele_dataBlock (52), binary or text depending on the message.
  Bytes GetDataBlock() const;
  void SetDataBlock(const Bytes& data);
  std::string GetDataBlockText() const;
  void SetDataBlockText(std::string_view text);
  // e_ele_version (1), hex.
  unsigned GetVersion() const;
  void SetVersion(unsigned version);
  // e_ele_capabilities (59): hex values joined by ";".
  std::vector<unsigned> GetCapabilities() const;
  void SetCapabilities(const std::vector<unsigned>& capabilities);
  // A user record nested as a signal of type e_sig_baseUserInfo under the
  // tag 0x80B; false when absent or undecodable.
  bool GetUserRecord(BaseUserInfo& user) const;
  void SetUserRecord(const BaseUserInfo& user);

protected:
  unsigned GetHex(int tag, unsigned def) const;
  std::string GetText(int tag) const;
  Bytes GetBytes(int tag) const;
  bool GetNestedUser(int tag, BaseUserInfo& user) const;
  void SetNestedUser(int tag, const BaseUserInfo& user);

  YMPSignal* m_signal;
};

// e_sig_getBaseUserInfo (0x80A): no elements.
class GetBaseUserInfo : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_getBaseGroupInfo (0x810): no elements.
class GetBaseGroupInfo : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_login (0x800): user record, version, capabilities and these.
class Login : public Wrap {
public:
  using Wrap::Wrap;
  bool GetForceFlag() const;
  void SetForceFlag(bool on);
  bool GetEncryptFlag() const;
  void SetEncryptFlag(bool on);
  bool GetForwardFlag() const;
  void SetForwardFlag(bool on);
  // e_ele_clientType (68), hex.
  unsigned GetClientType() const;
  void SetClientType(unsigned clientType);
};

// e_sig_roundTrip (0x822): the server's online count.
class RoundTrip : public Wrap {
public:
  using Wrap::Wrap;
  unsigned GetOnlineCount() const;
  void SetOnlineCount(unsigned count);
};

// e_sig_roundTripAck (0x823): no elements.
class RoundTripAck : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_loginAck (0x801): result, enciphered session key, forward and url.
class LoginAck : public Wrap {
public:
  using Wrap::Wrap;
  // e_ele_forwardTo (19), the server to log in at instead.
  std::string GetForwardTo() const;
  void SetForwardTo(std::string_view server);
  // e_ele_url (60).
  std::string GetURL() const;
  void SetURL(std::string_view url);
};

// e_sig_pologin (0x803): client information, digested key, last guid.
class Pologin : public Wrap {
public:
  using Wrap::Wrap;
  // Nested e_sig_clientInfo signal under 0x819.
  bool GetClientInfo(YMPSignal& clientInfo) const;
  void SetClientInfo(const YMPSignal& clientInfo);
  // e_ele_lastGUID (78), binary.
  Bytes GetLastGUID() const;
  void SetLastGUID(const Bytes& guid);
};

// e_sig_pologinAck (0x804): result, guid and the enciphered user information.
class PologinAck : public Wrap {
public:
  using Wrap::Wrap;
  // The e_sig_userInfo signal under 0x81A, enciphered, as bytes.
  Bytes GetUserInfoBytes() const;
  void SetUserInfoBytes(const Bytes& data);
};

// e_sig_serverInfo (0x818): addresses of the server's helpers.
class ServerInfo : public Wrap {
public:
  using Wrap::Wrap;
  std::string GetName() const;                // e_ele_name (32)
  void SetName(std::string_view name);
  std::string GetReflectorListener() const;   // e_ele_reflectorListener (58)
  void SetReflectorListener(std::string_view address);
  std::string GetUdpProxy() const;            // e_ele_udpProxy (1030)
  void SetUdpProxy(std::string_view address);
  std::string GetFxListener() const;          // e_ele_fxListener (95)
  void SetFxListener(std::string_view address);
  unsigned GetOnlineCount() const;            // e_ele_onlineCount (62), hex
  void SetOnlineCount(unsigned count);
};

// e_sig_clientInfo (0x819): what the client runs on.
class ClientInfo : public Wrap {
public:
  using Wrap::Wrap;
  std::string GetOSInfo() const;              // e_ele_osInfo (14)
  void SetOSInfo(std::string_view info);
  std::string GetInterfaces() const;          // e_ele_interfaces (54)
  void SetInterfaces(std::string_view interfaces);
};

// e_sig_setUserSubState (0x816): presence change.
class SetUserSubState : public Wrap {
public:
  using Wrap::Wrap;
  unsigned GetSubState() const;               // e_ele_userSubState (13), hex
  void SetSubState(unsigned subState);
  std::string GetDescription() const;         // e_ele_description (48)
  void SetDescription(std::string_view description);
};

// e_sig_forceOffline (0x802): the result says why.
class ForceOffline : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_getRelatedUsers (0x80E): no elements.
class GetRelatedUsers : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_relatedUsers (0x80F): the packed contact list in the data block.
class RelatedUsers : public GetRelatedUsers {
public:
  using GetRelatedUsers::GetRelatedUsers;
  RelatedUserMap GetRelatedUserMap() const;
};

// e_sig_interact (0x808): an interaction between two users.
class Interact : public Wrap {
public:
  using Wrap::Wrap;
  bool GetTo(BaseUserInfo& to) const;         // e_ele_to (21), nested record
  void SetTo(const BaseUserInfo& to);
  bool GetFrom(BaseUserInfo& from) const;     // e_ele_from (22), nested record
  void SetFrom(const BaseUserInfo& from);
  bool GetBody(YMPSignal& body) const;        // e_ele_body (24), nested
  void SetBody(const YMPSignal& body);
  bool GetServiceFlag() const;                // e_ele_serviceFlag (44)
  void SetServiceFlag(bool on);
};

// e_sig_interactAck (0x809): sequence number and result.
class InteractAck : public Wrap {
public:
  using Wrap::Wrap;
};

// The body of an interaction: the peer's address in e_ele_ip.
class InteractBody : public Wrap {
public:
  using Wrap::Wrap;
};

class InteractBodyStart : public InteractBody {
public:
  using InteractBody::InteractBody;
};

class InteractBodyStop : public InteractBody {
public:
  using InteractBody::InteractBody;
};

// e_sig_bridgeSetup (0xA0E): guid, data block, key, type and these flags.
class BridgeSetup : public Wrap {
public:
  using Wrap::Wrap;
  // Tag 42, which the enumeration names e_ele_masterFlag: the flag the
  // bridge setup carries, whatever the element is called.
  bool GetPseudoFlag() const;
  void SetPseudoFlag(bool on);
  bool GetUdpForwarderFlag() const;           // e_ele_udpForwarderFlag (88)
  void SetUdpForwarderFlag(bool on);
};

// e_sig_bridgeReady (0xA0F): the bridge's view of the call's addresses.
class BridgeReady : public Wrap {
public:
  using Wrap::Wrap;
  std::string GetName() const;                // e_ele_name (32)
  void SetName(std::string_view name);
  std::string GetUdpForwarder() const;        // e_ele_udpForwarder (89)
  void SetUdpForwarder(std::string_view address);
  std::string GetPeerAddress() const;         // e_ele_peerAddress (98)
  void SetPeerAddress(std::string_view address);
  std::string GetSelfAddress() const;         // e_ele_selfAddress (99)
  void SetSelfAddress(std::string_view address);
};

// e_sig_release (0xA11): the result says why.
class Release : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_bridge (0xA10, inside a call body): where to connect.
class Bridge : public Wrap {
public:
  using Wrap::Wrap;
  std::string GetBridgeListener() const;      // tag 20, text
  void SetBridgeListener(std::string_view address);
};

// e_sig_callSetup / callAlert / callConnect (0xC00-0xC02).
class CallSignal : public Wrap {
public:
  using Wrap::Wrap;
  // Written as signed hex here (read back as hex by Wrap::GetType).
  void SetType(int type);
  bool GetAcceptInbandDTMF() const;           // e_ele_acceptInbandDTMF (1027)
  void SetAcceptInbandDTMF(bool on);
  bool GetYrtpViaTCP() const;                 // e_ele_yrtpViaTCP (1028)
  void SetYrtpViaTCP(bool on);
  bool GetSupportRAC() const;                 // e_ele_supportRAC (1029)
  void SetSupportRAC(bool on);
};

// e_sig_openChannel (0xC03): channel number and codec type.
class OpenChannel : public Wrap {
public:
  using Wrap::Wrap;
  // e_ele_identifier (35): a char as signed hex; absent reads as 0.
  uint8_t GetIdentifier() const;
  void SetIdentifier(uint8_t channel);
};

// e_sig_closeChannel (0xC04): channel number, result, direction.
class CloseChannel : public Wrap {
public:
  using Wrap::Wrap;
  // e_ele_identifier (35): a char as signed hex; absent reads as 0xFF.
  uint8_t GetIdentifier() const;
  void SetIdentifier(uint8_t channel);
  // e_ele_direction (47), hex; absent reads as e_cd_transmit (1).
  unsigned GetDirection() const;
  void SetDirection(unsigned direction);
};

// e_sig_yrtpTransport (0xC09): the media addresses.
class YRTPTransport : public Wrap {
public:
  using Wrap::Wrap;
  std::string GetWanAddress() const;          // e_ele_wanAddress (61)
  void SetWanAddress(std::string_view address);
  std::string GetLanAddress() const;          // e_ele_lanAddress (97)
  void SetLanAddress(std::string_view address);
};

// e_sig_yrtpReport (0xC05): receive statistics of one channel.
class YRTPReport : public Wrap {
public:
  using Wrap::Wrap;
  uint8_t GetIdentifier() const;              // e_ele_identifier (35), char
  void SetIdentifier(uint8_t channel);
  unsigned GetFrameRecvd() const;             // e_ele_frameRecvd (1024), hex
  void SetFrameRecvd(unsigned frames);
  unsigned GetFrameLost() const;              // e_ele_frameLost (1025), hex
  void SetFrameLost(unsigned frames);
  unsigned GetFrameLostFraction() const;      // e_ele_frameLostFraction (1026), hex
  void SetFrameLostFraction(unsigned fraction);
};

// e_sig_durationLimit (0xC06): the call's time limit.
class DurationLimit : public Wrap {
public:
  using Wrap::Wrap;
  unsigned GetTime() const;                   // e_ele_time (28), hex
  void SetTime(unsigned time);
};

// e_sig_userInfo (0x81A): the user record; the rest is handed on whole.
class UserInfo : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_setUserData (0x81D) and e_sig_userData (0x81E): handed on whole.
class SetUserData : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_dtmf (0xC07): the digits, as text in the data block.
class DTMF : public Wrap {
public:
  using Wrap::Wrap;
};

// e_sig_forward (0xC08): the user the call goes on to.
class Forward : public Wrap {
public:
  using Wrap::Wrap;
  bool GetForwardTo(BaseUserInfo& user) const; // e_ele_forwardTo (19), nested record
  void SetForwardTo(const BaseUserInfo& user);
};

// e_sig_notify (0x81F): handed on whole.
class Notify : public Wrap {
public:
  using Wrap::Wrap;
};

} // namespace Sig
