// The typed message views: each accessor's tag, wire text, read-back and default.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/sig_wrappers.h"
#include "protocol/ymp_enums.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A row names the element tag one accessor writes, the exact text it must leave there, a read-back
// through a wrapper, and a read of an empty signal that checks the default.
struct Case {
  const char* what;
  int tag;
  std::function<void(YMPSignal*)> set;
  std::string wire;                          // the element's text after the setter
  std::function<void(YMPSignal*)> get;       // reads back what was set
  std::function<void(YMPSignal*)> absent;    // reads the default of an empty signal
};

// A nested user record as it stands on the wire (NR-escaped signal text).
std::string UserRecordWire(int64_t id) {
  // Builds the text a BaseUserInfo holding only an id leaves in its element. That is a nested
  // signal of type 80B with tag 3 set to the id in decimal, followed by "_0" for the nested
  // signal's own NUL.
  return "80B|3=" + std::to_string(id) + "_0";
}

} // namespace

// Every row builds its own signals, and wrappers are made and dropped inside the lambdas. This
// shows a wrapper keeps no state of its own beyond the signal it points at.
TEST(SigWrappersTest, Table) {
  // Binary accessors escape each NUL as "_0" and each underscore as "__", so this key is stored as
  // "_0__\x7F", while bytes such as 1, 2 or 0x7F pass unchanged. The same data-block tag holds
  // escaped bytes for BridgeSetup but plain text for DTMF and RelatedUsers. Description text is
  // converted like SetString: three UTF-8 bytes become two on the wire and read back unchanged.
  const Bytes key = {0x00, '_', 0x7F};
  // Rows often set, read and default through different wrapper classes, such as IP via
  // InteractBodyStart, InteractBodyStop and InteractBody; this passes only if those classes share
  // a tag. Numbers are hex (300 → "12C", 1000 → "3E8", 60 → "3C"), and capabilities are hex joined
  // by ";" ({20, 1, 2} → "14;1;2"). Small signed values keep a minus sign: CallSignal.SetType(-1)
  // writes "-1" and reads 0xFFFFFFFF, and CloseChannel.SetIdentifier(0xFE) writes "-2". Some
  // defaults are not zero: Wrap result 0x300, Release result e_r_unknownError, CloseChannel
  // identifier 0xFF and direction e_cd_transmit.
  const std::vector<Case> cases = {
      {"Wrap result", e_ele_resultIndicator, [](YMPSignal* s) { Sig::Wrap(s).SetResult(e_r_ok); }, "1",
       [](YMPSignal* s) { EXPECT_EQ(Sig::Wrap(s).GetResult(), 1u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::Wrap(s).GetResult(), 0x300u); }},
      {"Wrap seqNumber", e_ele_seqNumber, [](YMPSignal* s) { Sig::InteractAck(s).SetSeqNumber(0xABC); }, "ABC",
       [](YMPSignal* s) { EXPECT_EQ(Sig::InteractAck(s).GetSeqNumber(), 0xABCu); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::InteractAck(s).GetSeqNumber(), 0u); }},
      {"Wrap key", e_ele_key, [&](YMPSignal* s) { Sig::LoginAck(s).SetKey(key); }, std::string("_0__\x7F"),
       [&](YMPSignal* s) { EXPECT_EQ(Sig::LoginAck(s).GetKey(), key); },
       [](YMPSignal* s) { EXPECT_TRUE(Sig::LoginAck(s).GetKey().empty()); }},
      {"Wrap guid", e_ele_guid, [](YMPSignal* s) { Sig::PologinAck(s).SetGUID({1, 2}); }, "\x01\x02",
       [](YMPSignal* s) { EXPECT_EQ(Sig::PologinAck(s).GetGUID(), (Bytes{1, 2})); },
       [](YMPSignal* s) { EXPECT_TRUE(Sig::PologinAck(s).GetGUID().empty()); }},
      {"Wrap ip", e_ele_ip, [](YMPSignal* s) { Sig::InteractBodyStart(s).SetIP("10.0.0.1"); }, "10.0.0.1",
       [](YMPSignal* s) { EXPECT_EQ(Sig::InteractBodyStop(s).GetIP(), "10.0.0.1"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::InteractBody(s).GetIP(), ""); }},
      {"Wrap type", e_ele_type, [](YMPSignal* s) { Sig::OpenChannel(s).SetType(e_chc_g7231); }, "14",
       [](YMPSignal* s) { EXPECT_EQ(Sig::OpenChannel(s).GetType(), 20u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::OpenChannel(s).GetType(), 0u); }},
      {"CallSignal type shex", e_ele_type, [](YMPSignal* s) { Sig::CallSignal(s).SetType(-1); }, "-1",
       [](YMPSignal* s) { EXPECT_EQ(Sig::CallSignal(s).GetType(), 0xFFFFFFFFu); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::CallSignal(s).GetType(), 0u); }},
      {"BridgeSetup dataBlock bin", e_ele_dataBlock, [](YMPSignal* s) { Sig::BridgeSetup(s).SetDataBlock({0, 1}); },
       std::string("_0\x01"), [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeSetup(s).GetDataBlock(), (Bytes{0, 1})); },
       [](YMPSignal* s) { EXPECT_TRUE(Sig::BridgeSetup(s).GetDataBlock().empty()); }},
      {"DTMF digits", e_ele_dataBlock, [](YMPSignal* s) { Sig::DTMF(s).SetDataBlockText("12#"); }, "12#",
       [](YMPSignal* s) { EXPECT_EQ(Sig::DTMF(s).GetDataBlockText(), "12#"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::DTMF(s).GetDataBlockText(), ""); }},
      {"Login version", e_ele_version, [](YMPSignal* s) { Sig::Login(s).SetVersion(4); }, "4",
       [](YMPSignal* s) { EXPECT_EQ(Sig::Login(s).GetVersion(), 4u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::CallSignal(s).GetVersion(), 0u); }},
      {"Login capabilities", e_ele_capabilities, [](YMPSignal* s) { Sig::Login(s).SetCapabilities({20, 1, 2}); },
       "14;1;2", [](YMPSignal* s) { EXPECT_EQ(Sig::Login(s).GetCapabilities(), (std::vector<unsigned>{0x14, 1, 2})); },
       [](YMPSignal* s) { EXPECT_TRUE(Sig::CallSignal(s).GetCapabilities().empty()); }},
      {"Login user record", e_sig_baseUserInfo,
       [](YMPSignal* s) { Sig::Login(s).SetUserRecord(BaseUserInfo(42, "", "")); }, UserRecordWire(42),
       [](YMPSignal* s) {
         // SetUserRecord on Login stores the record at tag e_sig_baseUserInfo, and the UserInfo
         // wrapper reads the same tag back into a record equal to the one set.
         BaseUserInfo user;
         EXPECT_TRUE(Sig::UserInfo(s).GetUserRecord(user));
         EXPECT_EQ(user, BaseUserInfo(42, "", ""));
       },
       [](YMPSignal* s) {
         // The record is preloaded with other values so the test shows that a failed GetUserRecord
         // leaves the caller's record unchanged.
         BaseUserInfo user(1, "x", "y");
         EXPECT_FALSE(Sig::Login(s).GetUserRecord(user));
         EXPECT_EQ(user, BaseUserInfo(1, "x", "y"));
       }},
      {"Login forceFlag", e_ele_forceFlag, [](YMPSignal* s) { Sig::Login(s).SetForceFlag(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::Login(s).GetForceFlag()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::Login(s).GetForceFlag()); }},
      {"Login encryptFlag", e_ele_encryptFlag, [](YMPSignal* s) { Sig::Login(s).SetEncryptFlag(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::Login(s).GetEncryptFlag()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::Login(s).GetEncryptFlag()); }},
      {"Login forwardFlag", e_ele_forwardFlag, [](YMPSignal* s) { Sig::Login(s).SetForwardFlag(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::Login(s).GetForwardFlag()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::Login(s).GetForwardFlag()); }},
      {"Login clientType", e_ele_clientType, [](YMPSignal* s) { Sig::Login(s).SetClientType(5); }, "5",
       [](YMPSignal* s) { EXPECT_EQ(Sig::Login(s).GetClientType(), 5u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::Login(s).GetClientType(), 0u); }},
      {"RoundTrip onlineCount", e_ele_onlineCount, [](YMPSignal* s) { Sig::RoundTrip(s).SetOnlineCount(300); }, "12C",
       [](YMPSignal* s) { EXPECT_EQ(Sig::RoundTrip(s).GetOnlineCount(), 300u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::RoundTrip(s).GetOnlineCount(), 0u); }},
      {"LoginAck forwardTo", e_ele_forwardTo, [](YMPSignal* s) { Sig::LoginAck(s).SetForwardTo("h:1810"); }, "h:1810",
       [](YMPSignal* s) { EXPECT_EQ(Sig::LoginAck(s).GetForwardTo(), "h:1810"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::LoginAck(s).GetForwardTo(), ""); }},
      {"LoginAck url", e_ele_url, [](YMPSignal* s) { Sig::LoginAck(s).SetURL("http://u"); }, "http://u",
       [](YMPSignal* s) { EXPECT_EQ(Sig::LoginAck(s).GetURL(), "http://u"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::LoginAck(s).GetURL(), ""); }},
      {"Pologin clientInfo", e_sig_clientInfo,
       [](YMPSignal* s) {
         // Client info nests a whole signal: "819|E=os_0" is the client-info signal with its OS
         // text at tag E, plus its escaped NUL. The OS text is set before nesting, because the
         // nested element is a copy of the signal's encoded text at that moment.
         YMPSignal info(e_sig_clientInfo);
         Sig::ClientInfo(&info).SetOSInfo("os");
         Sig::Pologin(s).SetClientInfo(info);
       },
       "819|E=os_0",
       [](YMPSignal* s) {
         // GetClientInfo decodes the nested text back into a signal, which the ClientInfo wrapper
         // then reads like any other.
         YMPSignal info;
         EXPECT_TRUE(Sig::Pologin(s).GetClientInfo(info));
         EXPECT_EQ(Sig::ClientInfo(&info).GetOSInfo(), "os");
       },
       [](YMPSignal* s) { YMPSignal info; EXPECT_FALSE(Sig::Pologin(s).GetClientInfo(info)); }},
      {"Pologin lastGUID", e_ele_lastGUID, [](YMPSignal* s) { Sig::Pologin(s).SetLastGUID({'g'}); }, "g",
       [](YMPSignal* s) { EXPECT_EQ(Sig::Pologin(s).GetLastGUID(), Bytes{'g'}); },
       [](YMPSignal* s) { EXPECT_TRUE(Sig::Pologin(s).GetLastGUID().empty()); }},
      {"PologinAck userInfo", e_sig_userInfo, [](YMPSignal* s) { Sig::PologinAck(s).SetUserInfoBytes({0, 9}); },
       std::string("_0\x09"), [](YMPSignal* s) { EXPECT_EQ(Sig::PologinAck(s).GetUserInfoBytes(), (Bytes{0, 9})); },
       [](YMPSignal* s) { EXPECT_TRUE(Sig::PologinAck(s).GetUserInfoBytes().empty()); }},
      {"ServerInfo name", e_ele_name, [](YMPSignal* s) { Sig::ServerInfo(s).SetName("srv"); }, "srv",
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetName(), "srv"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetName(), ""); }},
      {"ServerInfo reflector", e_ele_reflectorListener,
       [](YMPSignal* s) { Sig::ServerInfo(s).SetReflectorListener("*:1999"); }, "*:1999",
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetReflectorListener(), "*:1999"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetReflectorListener(), ""); }},
      {"ServerInfo udpProxy", e_ele_udpProxy, [](YMPSignal* s) { Sig::ServerInfo(s).SetUdpProxy("p:1892"); }, "p:1892",
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetUdpProxy(), "p:1892"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetUdpProxy(), ""); }},
      {"ServerInfo fx", e_ele_fxListener, [](YMPSignal* s) { Sig::ServerInfo(s).SetFxListener("f"); }, "f",
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetFxListener(), "f"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetFxListener(), ""); }},
      {"ServerInfo onlineCount", e_ele_onlineCount, [](YMPSignal* s) { Sig::ServerInfo(s).SetOnlineCount(16); }, "10",
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetOnlineCount(), 16u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::ServerInfo(s).GetOnlineCount(), 0u); }},
      {"ClientInfo interfaces", e_ele_interfaces, [](YMPSignal* s) { Sig::ClientInfo(s).SetInterfaces("1.2.3.4"); },
       "1.2.3.4", [](YMPSignal* s) { EXPECT_EQ(Sig::ClientInfo(s).GetInterfaces(), "1.2.3.4"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::ClientInfo(s).GetInterfaces(), ""); }},
      {"SetUserSubState state", e_ele_userSubState,
       [](YMPSignal* s) { Sig::SetUserSubState(s).SetSubState(e_subState_busy); }, "2",
       [](YMPSignal* s) { EXPECT_EQ(Sig::SetUserSubState(s).GetSubState(), 2u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::SetUserSubState(s).GetSubState(), 0u); }},
      {"SetUserSubState description", e_ele_description,
       [](YMPSignal* s) { Sig::SetUserSubState(s).SetDescription("\xE5\xBF\x99"); }, "\xC3\xA6",
       [](YMPSignal* s) { EXPECT_EQ(Sig::SetUserSubState(s).GetDescription(), "\xE5\xBF\x99"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::SetUserSubState(s).GetDescription(), ""); }},
      {"RelatedUsers list", e_ele_dataBlock, [](YMPSignal* s) { Sig::RelatedUsers(s).SetDataBlockText("1:2_1"); },
       "1:2_1",
       [](YMPSignal* s) {
         // The text "1:2_1" parses to one entry under key 2 holding RelatedUser{1, true}. A
         // missing element gives an empty map rather than an error.
         RelatedUserMap map = Sig::RelatedUsers(s).GetRelatedUserMap();
         ASSERT_EQ(map.size(), 1u);
         EXPECT_EQ(map[2], (RelatedUser{1, true}));
       },
       [](YMPSignal* s) { EXPECT_TRUE(Sig::RelatedUsers(s).GetRelatedUserMap().empty()); }},
      {"Interact to", e_ele_to, [](YMPSignal* s) { Sig::Interact(s).SetTo(BaseUserInfo(7, "", "")); }, UserRecordWire(7),
       [](YMPSignal* s) {
         // To and From hold user records nested in the same form as the login's record, each under
         // its own tag.
         BaseUserInfo to;
         EXPECT_TRUE(Sig::Interact(s).GetTo(to));
         EXPECT_EQ(to.GetUserID(), 7);
       },
       [](YMPSignal* s) { BaseUserInfo to; EXPECT_FALSE(Sig::Interact(s).GetTo(to)); }},
      {"Interact from", e_ele_from, [](YMPSignal* s) { Sig::Interact(s).SetFrom(BaseUserInfo(8, "", "")); },
       UserRecordWire(8),
       [](YMPSignal* s) {
         // GetFrom reports whether the element exists; the id read back confirms the nested record
         // was decoded.
         BaseUserInfo from;
         EXPECT_TRUE(Sig::Interact(s).GetFrom(from));
         EXPECT_EQ(from.GetUserID(), 8);
       },
       [](YMPSignal* s) { BaseUserInfo from; EXPECT_FALSE(Sig::Interact(s).GetFrom(from)); }},
      {"Interact body", e_ele_body,
       [](YMPSignal* s) {
         // The body is a whole bridge signal: "A10|14=b:1440_0" has the listener at tag 14, which
         // is tag 20 in decimal, the same tag the Bridge listener row checks directly.
         YMPSignal body(e_sig_bridge);
         Sig::Bridge(&body).SetBridgeListener("b:1440");
         Sig::Interact(s).SetBody(body);
       },
       "A10|14=b:1440_0",
       [](YMPSignal* s) {
         // GetBody decodes the nested text into the caller's signal, and the Bridge wrapper reads
         // the listener from that copy.
         YMPSignal body;
         EXPECT_TRUE(Sig::Interact(s).GetBody(body));
         EXPECT_EQ(Sig::Bridge(&body).GetBridgeListener(), "b:1440");
       },
       [](YMPSignal* s) { YMPSignal body; EXPECT_FALSE(Sig::Interact(s).GetBody(body)); }},
      {"Interact serviceFlag", e_ele_serviceFlag, [](YMPSignal* s) { Sig::Interact(s).SetServiceFlag(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::Interact(s).GetServiceFlag()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::Interact(s).GetServiceFlag()); }},
      {"BridgeSetup pseudoFlag", 42, [](YMPSignal* s) { Sig::BridgeSetup(s).SetPseudoFlag(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::BridgeSetup(s).GetPseudoFlag()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::BridgeSetup(s).GetPseudoFlag()); }},
      {"BridgeSetup udpForwarderFlag", e_ele_udpForwarderFlag,
       [](YMPSignal* s) { Sig::BridgeSetup(s).SetUdpForwarderFlag(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::BridgeSetup(s).GetUdpForwarderFlag()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::BridgeSetup(s).GetUdpForwarderFlag()); }},
      {"BridgeReady name", e_ele_name, [](YMPSignal* s) { Sig::BridgeReady(s).SetName("br"); }, "br",
       [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetName(), "br"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetName(), ""); }},
      {"BridgeReady udpForwarder", e_ele_udpForwarder, [](YMPSignal* s) { Sig::BridgeReady(s).SetUdpForwarder("u:1"); },
       "u:1", [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetUdpForwarder(), "u:1"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetUdpForwarder(), ""); }},
      {"BridgeReady peer", e_ele_peerAddress, [](YMPSignal* s) { Sig::BridgeReady(s).SetPeerAddress("p:2"); }, "p:2",
       [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetPeerAddress(), "p:2"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetPeerAddress(), ""); }},
      {"BridgeReady self", e_ele_selfAddress, [](YMPSignal* s) { Sig::BridgeReady(s).SetSelfAddress("s:3"); }, "s:3",
       [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetSelfAddress(), "s:3"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::BridgeReady(s).GetSelfAddress(), ""); }},
      {"Release result", e_ele_resultIndicator, [](YMPSignal* s) { Sig::Release(s).SetResult(e_r_busy); }, "212",
       [](YMPSignal* s) { EXPECT_EQ(Sig::Release(s).GetResult(), unsigned(e_r_busy)); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::Release(s).GetResult(), unsigned(e_r_unknownError)); }},
      {"Bridge listener", 20, [](YMPSignal* s) { Sig::Bridge(s).SetBridgeListener("1.1.1.1:1440"); }, "1.1.1.1:1440",
       [](YMPSignal* s) { EXPECT_EQ(Sig::Bridge(s).GetBridgeListener(), "1.1.1.1:1440"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::Bridge(s).GetBridgeListener(), ""); }},
      {"CallSignal acceptInbandDTMF", e_ele_acceptInbandDTMF,
       [](YMPSignal* s) { Sig::CallSignal(s).SetAcceptInbandDTMF(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::CallSignal(s).GetAcceptInbandDTMF()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::CallSignal(s).GetAcceptInbandDTMF()); }},
      {"CallSignal yrtpViaTCP", e_ele_yrtpViaTCP, [](YMPSignal* s) { Sig::CallSignal(s).SetYrtpViaTCP(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::CallSignal(s).GetYrtpViaTCP()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::CallSignal(s).GetYrtpViaTCP()); }},
      {"CallSignal supportRAC", e_ele_supportRAC, [](YMPSignal* s) { Sig::CallSignal(s).SetSupportRAC(true); }, "",
       [](YMPSignal* s) { EXPECT_TRUE(Sig::CallSignal(s).GetSupportRAC()); },
       [](YMPSignal* s) { EXPECT_FALSE(Sig::CallSignal(s).GetSupportRAC()); }},
      {"OpenChannel identifier", e_ele_identifier, [](YMPSignal* s) { Sig::OpenChannel(s).SetIdentifier(1); }, "1",
       [](YMPSignal* s) { EXPECT_EQ(Sig::OpenChannel(s).GetIdentifier(), 1); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::OpenChannel(s).GetIdentifier(), 0); }},
      {"CloseChannel identifier", e_ele_identifier, [](YMPSignal* s) { Sig::CloseChannel(s).SetIdentifier(0xFE); },
       "-2", [](YMPSignal* s) { EXPECT_EQ(Sig::CloseChannel(s).GetIdentifier(), 0xFE); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::CloseChannel(s).GetIdentifier(), 0xFF); }},
      {"CloseChannel direction", e_ele_direction, [](YMPSignal* s) { Sig::CloseChannel(s).SetDirection(e_cd_both); },
       "3", [](YMPSignal* s) { EXPECT_EQ(Sig::CloseChannel(s).GetDirection(), 3u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::CloseChannel(s).GetDirection(), unsigned(e_cd_transmit)); }},
      {"YRTPTransport wan", e_ele_wanAddress, [](YMPSignal* s) { Sig::YRTPTransport(s).SetWanAddress("w:5000"); },
       "w:5000", [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPTransport(s).GetWanAddress(), "w:5000"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPTransport(s).GetWanAddress(), ""); }},
      {"YRTPTransport lan", e_ele_lanAddress, [](YMPSignal* s) { Sig::YRTPTransport(s).SetLanAddress("l:5001"); },
       "l:5001", [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPTransport(s).GetLanAddress(), "l:5001"); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPTransport(s).GetLanAddress(), ""); }},
      {"YRTPReport identifier", e_ele_identifier, [](YMPSignal* s) { Sig::YRTPReport(s).SetIdentifier(2); }, "2",
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetIdentifier(), 2); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetIdentifier(), 0); }},
      {"YRTPReport frameRecvd", e_ele_frameRecvd, [](YMPSignal* s) { Sig::YRTPReport(s).SetFrameRecvd(1000); }, "3E8",
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetFrameRecvd(), 1000u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetFrameRecvd(), 0u); }},
      {"YRTPReport frameLost", e_ele_frameLost, [](YMPSignal* s) { Sig::YRTPReport(s).SetFrameLost(11); }, "B",
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetFrameLost(), 11u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetFrameLost(), 0u); }},
      {"YRTPReport fraction", e_ele_frameLostFraction,
       [](YMPSignal* s) { Sig::YRTPReport(s).SetFrameLostFraction(255); }, "FF",
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetFrameLostFraction(), 255u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::YRTPReport(s).GetFrameLostFraction(), 0u); }},
      {"DurationLimit time", e_ele_time, [](YMPSignal* s) { Sig::DurationLimit(s).SetTime(60); }, "3C",
       [](YMPSignal* s) { EXPECT_EQ(Sig::DurationLimit(s).GetTime(), 60u); },
       [](YMPSignal* s) { EXPECT_EQ(Sig::DurationLimit(s).GetTime(), 0u); }},
      {"Forward forwardTo", e_ele_forwardTo, [](YMPSignal* s) { Sig::Forward(s).SetForwardTo(BaseUserInfo(9, "", "")); },
       UserRecordWire(9),
       [](YMPSignal* s) {
         // Forward's SetForwardTo takes a user record, whereas LoginAck's takes plain text. Both
         // use e_ele_forwardTo, so which form the element holds depends on the wrapper used.
         BaseUserInfo user;
         EXPECT_TRUE(Sig::Forward(s).GetForwardTo(user));
         EXPECT_EQ(user.GetUserID(), 9);
       },
       [](YMPSignal* s) { BaseUserInfo user; EXPECT_FALSE(Sig::Forward(s).GetForwardTo(user)); }},
  };
  // Each row runs twice. On an empty signal, the default read must add no element. On a fresh
  // signal, the setter must add exactly one element at the row's tag, holding the row's text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    YMPSignal empty(0x808);
    c.absent(&empty);
    // Getters must not create elements as a side effect, even when they return a default.
    EXPECT_EQ(empty.GetElementCount(), 0);

    YMPSignal s(0x808);
    c.set(&s);
    // A single element shows the setter wrote only its own tag and nothing alongside it.
    EXPECT_EQ(s.GetElementCount(), 1);
    std::string raw;
    EXPECT_TRUE(s.GetRaw(c.tag, raw));
    // The raw text is checked before the typed read, so a getter that undoes a wrong encoding
    // cannot hide the error.
    EXPECT_EQ(raw, c.wire);
    c.get(&s);
    EXPECT_EQ(s.GetType(), 0x808); // a wrapper never types its signal
  }
}

TEST(SigWrappersTest, FlagsSetTwiceOrClearedWhenAbsent) {
  YMPSignal s(e_sig_login);
  // The wrapper refers to s, so every call below changes s directly, and the counts are read from
  // s itself.
  Sig::Login login(&s);
  login.SetForceFlag(true);
  login.SetForceFlag(true);
  EXPECT_EQ(s.GetElementCount(), 1);
  // Clearing a flag that is not there adds nothing.
  login.SetEncryptFlag(false);
  EXPECT_EQ(s.GetElementCount(), 1);
  // Setting a present flag to false removes its element, leaving an empty signal.
  login.SetForceFlag(false);
  EXPECT_EQ(s.GetElementCount(), 0);
}

TEST(SigWrappersTest, LoginSignalOnTheWire) {
  YMPSignal s(e_sig_login);
  Sig::Login login(&s);
  // A record with id 0 nests without a tag-3 element; only "8001" at tag 5 appears in
  // "80B|5=8001".
  login.SetUserRecord(BaseUserInfo(0, "", "8001"));
  login.SetVersion(4);
  login.SetEncryptFlag(true);
  login.SetClientType(5);
  login.SetCapabilities({20, 1, 2});
  std::vector<uint8_t> out;
  ASSERT_TRUE(s.Encode(out));
  // Elements come out in ascending hex tag order whatever order they were set in: version at 1,
  // encrypt flag at 29, capabilities at 3B, client type at 44, user record at 80B. The sizes are 8
  // + 4 + 10 + 5 + 17 = 44 bytes, with the nested record's NUL escaped as "_0" before the
  // element's own NUL.
  EXPECT_EQ(std::string(out.begin(), out.end()),
            std::string("800|1=4\0" "29=\0" "3B=14;1;2\0" "44=5\0" "80B=80B|5=8001_0\0", 44));
}

TEST(SigWrappersTest, WrappersShareOneSignal) {
  YMPSignal s(e_sig_closeChannel);
  Sig::CloseChannel a(&s);
  // Copying a wrapper copies only its reference to the signal, so a and b act on the same s.
  Sig::CloseChannel b = a;
  a.SetResult(e_r_ok);
  // b sees the result a wrote, since the value lives in s and not in either wrapper.
  EXPECT_EQ(b.GetResult(), 1u);
  EXPECT_EQ(b.Signal(), &s);
}

TEST(SigWrappersTest, BridgeSetupFlagIsTag2AOnTheWire) {
  YMPSignal s(e_sig_bridgeSetup);
  // The pseudo flag uses tag 42, which appears on the wire as "2A=" with an empty value.
  Sig::BridgeSetup(&s).SetPseudoFlag(true);
  std::vector<uint8_t> out;
  ASSERT_TRUE(s.Encode(out));
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string("A0E|2A=\0", 8));

  // A neighbouring flag is not taken for it.
  YMPSignal other;
  // A flag at 2B, one tag higher, must not be read as the pseudo flag.
  ASSERT_TRUE(other.Decode("A0E|2B=\0", 8));
  EXPECT_FALSE(Sig::BridgeSetup(&other).GetPseudoFlag());
  // Decoding again replaces other's earlier content, so this check sees only tag 2A.
  ASSERT_TRUE(other.Decode("A0E|2A=\0", 8));
  EXPECT_TRUE(Sig::BridgeSetup(&other).GetPseudoFlag());
}
