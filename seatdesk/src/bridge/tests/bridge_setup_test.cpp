// The bridge setup each side builds from the call's bridge description, and
// how address texts from the network are read without lookups.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "bridge/address_text.h"
#include "bridge/bridge_channel.h"
#include "bridge_test_util.h"
#include "protocol/ymp_cypher.h"
#include "runtime/trace.h"
#include "testsupport/reference_tea.h"

using namespace bridgetest;

namespace {

using Bytes = std::vector<uint8_t>;

// MD5 straight from OpenSSL.
Bytes OpenSslMd5(const Bytes& data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(), nullptr);
  digest.resize(size);
  return digest;
}

// Whole 8-byte blocks enciphered with TEA keyed as the protocol keys it:
// the key words are MD5 of the key, each read least significant byte first;
// the blocks are read and written most significant byte first.
Bytes IndependentBlocks(const Bytes& key, const Bytes& data) {
  const Bytes d = OpenSslMd5(key);
  uint32_t k[4];
  for (int w = 0; w < 4; ++w)
    k[w] = uint32_t(d[4 * w]) | uint32_t(d[4 * w + 1]) << 8 | uint32_t(d[4 * w + 2]) << 16 |
           uint32_t(d[4 * w + 3]) << 24;
  Bytes out = data;
  for (size_t at = 0; at + 8 <= out.size(); at += 8) {
    uint32_t v[2];
    for (int h = 0; h < 2; ++h)
      v[h] = uint32_t(out[at + 4 * h]) << 24 | uint32_t(out[at + 4 * h + 1]) << 16 |
             uint32_t(out[at + 4 * h + 2]) << 8 | uint32_t(out[at + 4 * h + 3]);
    testsupport::ReferenceTea(v, k);
    for (int h = 0; h < 2; ++h)
      for (int b = 0; b < 4; ++b)
        out[at + 4 * h + b] = uint8_t(v[h] >> (24 - 8 * b));
  }
  return out;
}

// The two legs of one call, checked against what the bridge must be able
// to compute on its own: the halves written out, joined back into the key,
// and the guid proof made from the joined key without the protocol code.
TEST(BridgeSetup, HalvesJoinAndGuidProofMatchAnIndependentComputation) {
  const Bytes key{0x3C, 0x91, 0x07, 0xE2, 0x5A, 0x00, 0xB4, 0x6F, 0x18}; // 9 bytes
  YMPSignal description = MakeDescription("127.0.0.1", kGuid, key);
  YMPSignal callerSetup, calleeSetup;
  ASSERT_TRUE(BridgeChannel::makeBridgeSetup(callerSetup, Sig::Bridge(&description), 1, 257));
  ASSERT_TRUE(BridgeChannel::makeBridgeSetup(calleeSetup, Sig::Bridge(&description), 0, 257));
  const Bytes callerHalf = Sig::BridgeSetup(&callerSetup).GetKey();
  const Bytes calleeHalf = Sig::BridgeSetup(&calleeSetup).GetKey();
  EXPECT_EQ(callerHalf, (Bytes{0x3C, 0x91, 0x07, 0xE2}));
  EXPECT_EQ(calleeHalf, (Bytes{0x5A, 0x00, 0xB4, 0x6F, 0x18}));

  Bytes joined = callerHalf;
  joined.insert(joined.end(), calleeHalf.begin(), calleeHalf.end());
  ASSERT_EQ(joined, key);
  const Bytes proof = IndependentBlocks(joined, kGuid);
  EXPECT_EQ(Sig::BridgeSetup(&callerSetup).GetDataBlock(), proof);
  EXPECT_EQ(Sig::BridgeSetup(&calleeSetup).GetDataBlock(), proof);
  // The same computation done once more by hand, in another language.
  EXPECT_EQ(proof, (Bytes{0x0D, 0x05, 0xD9, 0x0B, 0x66, 0xAA, 0xB9, 0x61, 0x85, 0x03, 0xE8, 0x06, 0x3E, 0xE1, 0x38,
                          0xC8}));
}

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
