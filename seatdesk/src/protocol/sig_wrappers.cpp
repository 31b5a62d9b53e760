// The typed message views: each accessor is one tag with its value kind.
#include "protocol/sig_wrappers.h"

#include "protocol/ymp_enums.h"

namespace Sig {

namespace {
// Sits between e_ele_forwardTo (19) and e_ele_to (21) with no enumerator of its own, so TagName
// prints it as Unknown Tag(0x14); Bridge below is its only user in this file.
constexpr int kBridgeListenerTag = 20; // carried by e_sig_bridge, has no name
} // namespace

// ---- helpers ----

unsigned Wrap::GetHex(int tag, unsigned def) const {
  // value starts as def and the GetUnsigned result is not checked, so the caller receives whatever
  // GetUnsigned leaves in value, and a stored value equal to def looks the same as the default.
  unsigned value = def;
  m_signal->GetUnsigned(tag, value);
  return value;
}

std::string Wrap::GetText(int tag) const {
  // Starts empty and ignores the GetString result, so the caller gets only the string, with no
  // report of whether the element was present; GetBytes below follows the same pattern for binary
  // elements.
  std::string value;
  m_signal->GetString(tag, value);
  return value;
}

Bytes Wrap::GetBytes(int tag) const {
  Bytes value;
  m_signal->GetBinary(tag, value);
  return value;
}

bool Wrap::GetNestedUser(int tag, BaseUserInfo& user) const {
  YMPSignal record;
  // Only this helper reports presence: on a missing nested record it returns false before touching
  // user, so the caller's earlier contents survive; on success user is replaced by a BaseUserInfo
  // built from the record, so fields the record lacks take that constructor's values rather than
  // keeping old ones.
  if (!m_signal->GetSignal(tag, record)) return false;
  user = BaseUserInfo(record);
  return true;
}

void Wrap::SetNestedUser(int tag, const BaseUserInfo& user) {
  // The nested record always carries the e_sig_baseUserInfo id, whatever outer tag it is stored
  // under (e_ele_to, e_ele_from, e_ele_forwardTo or e_sig_baseUserInfo itself); Write adds only
  // the fields that are set, so a default user becomes an empty record.
  YMPSignal record(e_sig_baseUserInfo);
  user.Write(record);
  m_signal->SetSignal(tag, record);
}

// ---- shared accessors ----

unsigned Wrap::GetResult() const { return GetHex(e_ele_resultIndicator, e_r_unknownError); }
// GetResult above falls back to e_r_unknownError rather than e_r_ok, so when the default is what
// comes back, the reply reads as a failure, not as success.
void Wrap::SetResult(unsigned result) { m_signal->SetUnsigned(e_ele_resultIndicator, result); }

// 0 is the value YMPSequenceNumber::Next skips when it wraps, so a reader can treat a 0 from here
// as no sequence number set.
unsigned Wrap::GetSeqNumber() const { return GetHex(e_ele_seqNumber, 0); }
void Wrap::SetSeqNumber(unsigned seqNumber) { m_signal->SetUnsigned(e_ele_seqNumber, seqNumber); }

Bytes Wrap::GetKey() const { return GetBytes(e_ele_key); }
void Wrap::SetKey(const Bytes& key) { m_signal->SetBinary(e_ele_key, key); }

Bytes Wrap::GetGUID() const { return GetBytes(e_ele_guid); }
void Wrap::SetGUID(const Bytes& guid) { m_signal->SetBinary(e_ele_guid, guid); }

std::string Wrap::GetIP() const { return GetText(e_ele_ip); }
void Wrap::SetIP(std::string_view ip) { m_signal->SetString(e_ele_ip, ip); }

unsigned Wrap::GetType() const { return GetHex(e_ele_type, 0); }
void Wrap::SetType(unsigned type) { m_signal->SetUnsigned(e_ele_type, type); }

// One e_ele_dataBlock tag is offered in two forms, bytes here and text below, and RelatedUsers
// reads it raw; the reader has to use the form the sender wrote.
Bytes Wrap::GetDataBlock() const { return GetBytes(e_ele_dataBlock); }
void Wrap::SetDataBlock(const Bytes& data) { m_signal->SetBinary(e_ele_dataBlock, data); }
std::string Wrap::GetDataBlockText() const { return GetText(e_ele_dataBlock); }
void Wrap::SetDataBlockText(std::string_view text) { m_signal->SetString(e_ele_dataBlock, text); }

unsigned Wrap::GetVersion() const { return GetHex(e_ele_version, 0); }
void Wrap::SetVersion(unsigned version) { m_signal->SetUnsigned(e_ele_version, version); }

std::vector<unsigned> Wrap::GetCapabilities() const {
  std::vector<unsigned> out;
  std::string text;
  // A signal with no capabilities element gives an empty vector, the same result as an element
  // holding empty text.
  if (!m_signal->GetRaw(e_ele_capabilities, text)) return out;
  std::string_view rest = text;
  // Splits on ';': for the text 1f;;a the items are 1f, an empty one that is skipped, and a, so
  // two values come out; leading, doubled and trailing separators add nothing.
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view item = rest.substr(0, semi);
    // With no ';' left, substr(0, npos) above has taken the whole remainder, and rest is emptied
    // here to end the loop.
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (item.empty()) continue;
    // Through a scratch element, so each item reads exactly like a hex element.
    YMPSignal scratch;
    scratch.SetRaw(0, item);
    // value starts at 0 and the GetUnsigned result is unchecked, so an item that does not parse
    // still adds an entry rather than being dropped.
    unsigned value = 0;
    scratch.GetUnsigned(0, value);
    out.push_back(value);
  }
  return out;
}

void Wrap::SetCapabilities(const std::vector<unsigned>& capabilities) {
  // Each number is formatted through a scratch element, so its text is the form GetUnsigned parses
  // back on the reading side.
  YMPSignal scratch;
  std::string text;
  for (size_t i = 0; i < capabilities.size(); ++i) {
    std::string item;
    scratch.SetUnsigned(0, capabilities[i]);
    scratch.GetRaw(0, item);
    // The separator goes before every item but the first, so three values give item;item;item with
    // no trailing ';', and an empty vector still writes the element with empty text.
    if (i) text += ';';
    text += item;
  }
  m_signal->SetRaw(e_ele_capabilities, text);
}

// The element tag here is the e_sig_baseUserInfo signal id itself, the same id the nested record
// carries.
bool Wrap::GetUserRecord(BaseUserInfo& user) const { return GetNestedUser(e_sig_baseUserInfo, user); }
void Wrap::SetUserRecord(const BaseUserInfo& user) { SetNestedUser(e_sig_baseUserInfo, user); }

// ---- Login ----

bool Login::GetForceFlag() const { return m_signal->HasElement(e_ele_forceFlag); }
// Flags carry no value: each Get checks only that the element is present, so a flag reads true
// exactly while its element exists in the signal.
void Login::SetForceFlag(bool on) { m_signal->SetFlag(e_ele_forceFlag, on); }
bool Login::GetEncryptFlag() const { return m_signal->HasElement(e_ele_encryptFlag); }
void Login::SetEncryptFlag(bool on) { m_signal->SetFlag(e_ele_encryptFlag, on); }
bool Login::GetForwardFlag() const { return m_signal->HasElement(e_ele_forwardFlag); }
void Login::SetForwardFlag(bool on) { m_signal->SetFlag(e_ele_forwardFlag, on); }
unsigned Login::GetClientType() const { return GetHex(e_ele_clientType, 0); }
void Login::SetClientType(unsigned clientType) { m_signal->SetUnsigned(e_ele_clientType, clientType); }

// ---- RoundTrip ----

unsigned RoundTrip::GetOnlineCount() const { return GetHex(e_ele_onlineCount, 0); }
void RoundTrip::SetOnlineCount(unsigned count) { m_signal->SetUnsigned(e_ele_onlineCount, count); }

// ---- LoginAck ----

std::string LoginAck::GetForwardTo() const { return GetText(e_ele_forwardTo); }
// Here e_ele_forwardTo holds a server as text; Forward below stores a nested user record under the
// same tag, so what the tag holds depends on which signal carries it.
void LoginAck::SetForwardTo(std::string_view server) { m_signal->SetString(e_ele_forwardTo, server); }
std::string LoginAck::GetURL() const { return GetText(e_ele_url); }
void LoginAck::SetURL(std::string_view url) { m_signal->SetString(e_ele_url, url); }

// ---- Pologin / PologinAck ----

bool Pologin::GetClientInfo(YMPSignal& clientInfo) const { return m_signal->GetSignal(e_sig_clientInfo, clientInfo); }
// The client information travels as a whole nested signal under the e_sig_clientInfo id and is
// passed on unparsed; GetClientInfo reports whether it was present.
void Pologin::SetClientInfo(const YMPSignal& clientInfo) { m_signal->SetSignal(e_sig_clientInfo, clientInfo); }
Bytes Pologin::GetLastGUID() const { return GetBytes(e_ele_lastGUID); }
void Pologin::SetLastGUID(const Bytes& guid) { m_signal->SetBinary(e_ele_lastGUID, guid); }

// The user information under the e_sig_userInfo id is kept as opaque bytes, not as a nested
// signal, and is not parsed here.
Bytes PologinAck::GetUserInfoBytes() const { return GetBytes(e_sig_userInfo); }
void PologinAck::SetUserInfoBytes(const Bytes& data) { m_signal->SetBinary(e_sig_userInfo, data); }

// ---- ServerInfo / ClientInfo ----

std::string ServerInfo::GetName() const { return GetText(e_ele_name); }
void ServerInfo::SetName(std::string_view name) { m_signal->SetString(e_ele_name, name); }
std::string ServerInfo::GetReflectorListener() const { return GetText(e_ele_reflectorListener); }
void ServerInfo::SetReflectorListener(std::string_view address) {
  m_signal->SetString(e_ele_reflectorListener, address);
}
std::string ServerInfo::GetUdpProxy() const { return GetText(e_ele_udpProxy); }
void ServerInfo::SetUdpProxy(std::string_view address) { m_signal->SetString(e_ele_udpProxy, address); }
std::string ServerInfo::GetFxListener() const { return GetText(e_ele_fxListener); }
void ServerInfo::SetFxListener(std::string_view address) { m_signal->SetString(e_ele_fxListener, address); }
// Same e_ele_onlineCount tag and default as RoundTrip.
unsigned ServerInfo::GetOnlineCount() const { return GetHex(e_ele_onlineCount, 0); }
void ServerInfo::SetOnlineCount(unsigned count) { m_signal->SetUnsigned(e_ele_onlineCount, count); }

std::string ClientInfo::GetOSInfo() const { return GetText(e_ele_osInfo); }
void ClientInfo::SetOSInfo(std::string_view info) { m_signal->SetString(e_ele_osInfo, info); }
std::string ClientInfo::GetInterfaces() const { return GetText(e_ele_interfaces); }
void ClientInfo::SetInterfaces(std::string_view interfaces) { m_signal->SetString(e_ele_interfaces, interfaces); }

// ---- SetUserSubState ----

unsigned SetUserSubState::GetSubState() const { return GetHex(e_ele_userSubState, 0); }
void SetUserSubState::SetSubState(unsigned subState) { m_signal->SetUnsigned(e_ele_userSubState, subState); }
std::string SetUserSubState::GetDescription() const { return GetText(e_ele_description); }
void SetUserSubState::SetDescription(std::string_view description) {
  m_signal->SetString(e_ele_description, description);
}

// ---- RelatedUsers ----

RelatedUserMap RelatedUsers::GetRelatedUserMap() const {
  RelatedUserMap map;
  std::string text;
  // Read with GetRaw and only when present, so a signal without a data block gives an empty map;
  // Decode takes packed text such as 10:1_1,2_0, which maps member 1 to {10, true} and member 2 to
  // {10, false}.
  if (m_signal->GetRaw(e_ele_dataBlock, text)) map.Decode(text);
  return map;
}

// ---- Interact ----

bool Interact::GetTo(BaseUserInfo& to) const { return GetNestedUser(e_ele_to, to); }
// To and From are written with SetNestedUser, so each is a full e_sig_baseUserInfo record, and
// each Get reports false when its record is missing.
void Interact::SetTo(const BaseUserInfo& to) { SetNestedUser(e_ele_to, to); }
bool Interact::GetFrom(BaseUserInfo& from) const { return GetNestedUser(e_ele_from, from); }
void Interact::SetFrom(const BaseUserInfo& from) { SetNestedUser(e_ele_from, from); }
// The body is any nested signal, passed through whole without being looked into.
bool Interact::GetBody(YMPSignal& body) const { return m_signal->GetSignal(e_ele_body, body); }
void Interact::SetBody(const YMPSignal& body) { m_signal->SetSignal(e_ele_body, body); }
bool Interact::GetServiceFlag() const { return m_signal->HasElement(e_ele_serviceFlag); }
void Interact::SetServiceFlag(bool on) { m_signal->SetFlag(e_ele_serviceFlag, on); }

// ---- Bridge signals ----

bool BridgeSetup::GetPseudoFlag() const { return m_signal->HasElement(e_ele_masterFlag); }
void BridgeSetup::SetPseudoFlag(bool on) { m_signal->SetFlag(e_ele_masterFlag, on); }
bool BridgeSetup::GetUdpForwarderFlag() const { return m_signal->HasElement(e_ele_udpForwarderFlag); }
void BridgeSetup::SetUdpForwarderFlag(bool on) { m_signal->SetFlag(e_ele_udpForwarderFlag, on); }

std::string BridgeReady::GetName() const { return GetText(e_ele_name); }
void BridgeReady::SetName(std::string_view name) { m_signal->SetString(e_ele_name, name); }
std::string BridgeReady::GetUdpForwarder() const { return GetText(e_ele_udpForwarder); }
void BridgeReady::SetUdpForwarder(std::string_view address) { m_signal->SetString(e_ele_udpForwarder, address); }
std::string BridgeReady::GetPeerAddress() const { return GetText(e_ele_peerAddress); }
void BridgeReady::SetPeerAddress(std::string_view address) { m_signal->SetString(e_ele_peerAddress, address); }
std::string BridgeReady::GetSelfAddress() const { return GetText(e_ele_selfAddress); }
void BridgeReady::SetSelfAddress(std::string_view address) { m_signal->SetString(e_ele_selfAddress, address); }

// Uses the unnamed tag 20 from the top of this file, written and read as text.
std::string Bridge::GetBridgeListener() const { return GetText(kBridgeListenerTag); }
void Bridge::SetBridgeListener(std::string_view address) { m_signal->SetString(kBridgeListenerTag, address); }

// ---- Call signals ----

void CallSignal::SetType(int type) { m_signal->SetInt(e_ele_type, type); }
bool CallSignal::GetAcceptInbandDTMF() const { return m_signal->HasElement(e_ele_acceptInbandDTMF); }
void CallSignal::SetAcceptInbandDTMF(bool on) { m_signal->SetFlag(e_ele_acceptInbandDTMF, on); }
bool CallSignal::GetYrtpViaTCP() const { return m_signal->HasElement(e_ele_yrtpViaTCP); }
void CallSignal::SetYrtpViaTCP(bool on) { m_signal->SetFlag(e_ele_yrtpViaTCP, on); }
bool CallSignal::GetSupportRAC() const { return m_signal->HasElement(e_ele_supportRAC); }
void CallSignal::SetSupportRAC(bool on) { m_signal->SetFlag(e_ele_supportRAC, on); }

namespace {
uint8_t GetIdentifierOf(const YMPSignal& signal, uint8_t def) {
  // The default goes through int8_t and back: 0xFF becomes -1 in the char element form and returns
  // as 0xFF, so each identifier from 0 to 255 survives the signed storage.
  int8_t value = int8_t(def);
  signal.GetChar(e_ele_identifier, value);
  return uint8_t(value);
}
} // namespace

uint8_t OpenChannel::GetIdentifier() const { return GetIdentifierOf(*m_signal, 0); }
void OpenChannel::SetIdentifier(uint8_t channel) { m_signal->SetChar(e_ele_identifier, int8_t(channel)); }

// A missing identifier reads as 0xFF on CloseChannel but as 0 on OpenChannel and YRTPReport, so a
// close without one is not taken for channel 0.
uint8_t CloseChannel::GetIdentifier() const { return GetIdentifierOf(*m_signal, 0xFF); }
void CloseChannel::SetIdentifier(uint8_t channel) { m_signal->SetChar(e_ele_identifier, int8_t(channel)); }
// A missing direction reads as e_cd_transmit.
unsigned CloseChannel::GetDirection() const { return GetHex(e_ele_direction, e_cd_transmit); }
void CloseChannel::SetDirection(unsigned direction) { m_signal->SetUnsigned(e_ele_direction, direction); }

std::string YRTPTransport::GetWanAddress() const { return GetText(e_ele_wanAddress); }
void YRTPTransport::SetWanAddress(std::string_view address) { m_signal->SetString(e_ele_wanAddress, address); }
std::string YRTPTransport::GetLanAddress() const { return GetText(e_ele_lanAddress); }
void YRTPTransport::SetLanAddress(std::string_view address) { m_signal->SetString(e_ele_lanAddress, address); }

uint8_t YRTPReport::GetIdentifier() const { return GetIdentifierOf(*m_signal, 0); }
void YRTPReport::SetIdentifier(uint8_t channel) { m_signal->SetChar(e_ele_identifier, int8_t(channel)); }
unsigned YRTPReport::GetFrameRecvd() const { return GetHex(e_ele_frameRecvd, 0); }
void YRTPReport::SetFrameRecvd(unsigned frames) { m_signal->SetUnsigned(e_ele_frameRecvd, frames); }
unsigned YRTPReport::GetFrameLost() const { return GetHex(e_ele_frameLost, 0); }
void YRTPReport::SetFrameLost(unsigned frames) { m_signal->SetUnsigned(e_ele_frameLost, frames); }
unsigned YRTPReport::GetFrameLostFraction() const { return GetHex(e_ele_frameLostFraction, 0); }
void YRTPReport::SetFrameLostFraction(unsigned fraction) {
  m_signal->SetUnsigned(e_ele_frameLostFraction, fraction);
}

unsigned DurationLimit::GetTime() const { return GetHex(e_ele_time, 0); }
void DurationLimit::SetTime(unsigned time) { m_signal->SetUnsigned(e_ele_time, time); }

bool Forward::GetForwardTo(BaseUserInfo& user) const { return GetNestedUser(e_ele_forwardTo, user); }
void Forward::SetForwardTo(const BaseUserInfo& user) { SetNestedUser(e_ele_forwardTo, user); }

} // namespace Sig
