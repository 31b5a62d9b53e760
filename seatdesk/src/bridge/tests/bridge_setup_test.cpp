// The bridge setup each side builds from the call's bridge description, and
// how address texts from the network are read without lookups.
#include <gtest/gtest.h>

#include "bridge/address_text.h"
#include "bridge/bridge_channel.h"
#include "bridge_test_util.h"
#include "protocol/ymp_cypher.h"
#include "runtime/trace.h"

using namespace bridgetest;

namespace {

struct SetupCase {
  size_t keyLength;
  int callerFlag;
  size_t halfOffset; // where this side's half starts in the key
  size_t halfLength;
};

class BridgeSetupContent : public ::testing::TestWithParam<SetupCase> {};

TEST_P(BridgeSetupContent, CarriesGuidProofHalfKeyTypeAndMasterFlag) {
  const SetupCase c = GetParam();
  std::vector<uint8_t> key(c.keyLength);
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = uint8_t(0xA0 + i);
  YMPSignal description = MakeDescription("127.0.0.1:1440", kGuid, key);
  YMPSignal setup(e_sig_login); // whatever was there before is cleared
  setup.SetInt(e_ele_value, 5);
  ASSERT_TRUE(BridgeChannel::makeBridgeSetup(setup, Sig::Bridge(&description), c.callerFlag, 257));

  EXPECT_EQ(setup.GetType(), e_sig_bridgeSetup);
  std::vector<int> tags;
  for (const auto& element : setup.GetElements())
    tags.push_back(element.first);
  std::vector<int> expected{e_ele_guid, e_ele_key};
  if (c.callerFlag)
    expected.push_back(e_ele_masterFlag);
  expected.push_back(e_ele_type);
  expected.push_back(e_ele_dataBlock);
  EXPECT_EQ(tags, expected);

  Sig::BridgeSetup wrapped(&setup);
  EXPECT_EQ(wrapped.GetGUID(), kGuid);
  EXPECT_EQ(wrapped.GetDataBlock(), YMPCypher::TEA(key).Encrypt(kGuid));
  EXPECT_EQ(wrapped.GetKey(), std::vector<uint8_t>(key.begin() + long(c.halfOffset),
                                                   key.begin() + long(c.halfOffset + c.halfLength)));
  EXPECT_EQ(wrapped.GetType(), 257u);
  std::string flag;
  EXPECT_EQ(setup.GetRaw(e_ele_masterFlag, flag), c.callerFlag != 0);
  EXPECT_EQ(flag, "");
}

INSTANTIATE_TEST_SUITE_P(Halves, BridgeSetupContent,
                         ::testing::Values(SetupCase{9, 1, 0, 4},   // caller: the first n/2
                                           SetupCase{9, 0, 4, 5},   // callee: the rest
                                           SetupCase{8, 1, 0, 4}, SetupCase{8, 0, 4, 4},
                                           SetupCase{23, 1, 0, 11}, SetupCase{23, 0, 11, 12},
                                           SetupCase{1, 1, 0, 0},   // nothing left to give
                                           SetupCase{1, 0, 0, 1}),
                         [](const auto& info) {
                           return std::string(info.param.callerFlag ? "Caller" : "Callee") +
                                  std::to_string(info.param.keyLength);
                         });

TEST(BridgeSetup, BadGuidOrEmptyKeyFailsWithAWarning) {
  struct Case {
    std::vector<uint8_t> guid;
    std::vector<uint8_t> key;
    const char* trace;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(15, 1), kKey, "WARN\tBridgeChannel makeBridgeSetup bridge guid size incorrect,size=15"},
      {std::vector<uint8_t>(17, 1), kKey, "WARN\tBridgeChannel makeBridgeSetup bridge guid size incorrect,size=17"},
      {{}, kKey, "WARN\tBridgeChannel makeBridgeSetup bridge guid size incorrect,size=0"},
      {kGuid, {}, "WARN\tBridgeChannel makeBridgeSetup bridge key size invalid,size=0"},
  };
  for (const auto& c : cases) {
    PTrace::Capture capture(1);
    YMPSignal description = MakeDescription("127.0.0.1", c.guid, c.key);
    YMPSignal setup;
    EXPECT_FALSE(BridgeChannel::makeBridgeSetup(setup, Sig::Bridge(&description), 1, 257)) << c.trace;
    EXPECT_TRUE(capture.Contains(c.trace)) << c.trace;
  }
}

TEST(BridgeAddressText, NumericNameOrInvalid) {
  struct Case {
    const char* text;
    AddressText kind;
    IPPort result; // for e_numeric
  };
  const PIPSocket::Address loop = PIPSocket::Address::GetLoopback();
  const Case cases[] = {
      {"127.0.0.1:5000", AddressText::e_numeric, IPPort(loop, 5000)},
      {"127.0.0.1", AddressText::e_numeric, IPPort(loop, 1440)}, // the default port
      {"10.1.2.3:0", AddressText::e_numeric, IPPort(PIPSocket::Address(10, 1, 2, 3), 0)},
      {"*:7", AddressText::e_numeric, IPPort(PIPSocket::Address(), 7)},
      {"0.0.0.0", AddressText::e_numeric, IPPort(PIPSocket::Address(), 1440)},
      {"bridge.example.com:1440", AddressText::e_name, IPPort()},
      {"localhost", AddressText::e_name, IPPort()},
      {"", AddressText::e_invalid, IPPort()},
      {":1440", AddressText::e_invalid, IPPort()},
      {"127.0.0.1:", AddressText::e_invalid, IPPort()},
      {"127.0.0.1:65536", AddressText::e_invalid, IPPort()},
      {"127.0.0.1:12x", AddressText::e_invalid, IPPort()},
      {"127.0.0.1:-1", AddressText::e_invalid, IPPort()},
      {"bridge.example.com:99999", AddressText::e_invalid, IPPort()},
  };
  for (const auto& c : cases) {
    IPPort result(PIPSocket::Address(9, 9, 9, 9), 9);
    const IPPort untouched = result;
    EXPECT_EQ(ParseAddressText(c.text, 1440, result), c.kind) << c.text;
    EXPECT_EQ(result, c.kind == AddressText::e_numeric ? c.result : untouched) << c.text;
  }
}

} // namespace
