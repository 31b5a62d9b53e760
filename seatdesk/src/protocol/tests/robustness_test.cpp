// Hostile input for the decoders: seeded random bytes and mutations of valid
// signals, each in an allocation of exactly its size so that the sanitizer
// build catches any read past the end.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "protocol/ymp_signal.h"
#include "read_everything.h"

namespace {

// Decodes from a heap block of exactly the input's size.
bool DecodeExact(YMPSignal& s, const std::vector<uint8_t>& input) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[input.size()]);
  std::copy(input.begin(), input.end(), block.get());
  return s.Decode(block.get(), input.size());
}

// Everything a receiver might do with a signal from the network.
void Exercise(const YMPSignal& s) {
  ReadEverything(s);

  // A decoded signal encodes back to the same signal.
  std::vector<uint8_t> wire;
  if (s.Encode(wire)) {
    YMPSignal back;
    ASSERT_TRUE(DecodeExact(back, wire));
    EXPECT_EQ(back, s);
  }
}

std::vector<uint8_t> ValidSignal(std::mt19937& rng) {
  YMPSignal s(0x800 + int(rng() % 0x800));
  int n = int(rng() % 6);
  for (int i = 0; i < n; ++i) {
    int tag = int(rng() % 0x600);
    switch (rng() % 4) {
      case 0: s.SetInt(tag, int(rng())); break;
      case 1: s.SetString(tag, "text"); break;
      case 2: s.SetBinary(tag, YMPCypher::RandomKey(rng() % 12)); break;
      default: {
        YMPSignal inner(e_sig_baseUserInfo);
        inner.SetInt64(e_ele_userID, int64_t(rng()));
        s.SetSignal(tag, inner);
      }
    }
  }
  std::vector<uint8_t> wire;
  s.Encode(wire);
  return wire;
}

} // namespace

TEST(ProtocolRobustnessTest, RandomBytes) {
  std::mt19937 rng(20261214);
  const char alphabet[] = "0123456789ABCDEFabcdefx|=_\0\xFF\x80 -";
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> input(rng() % 64);
    bool structured = rng() % 2;
    for (auto& b : input) b = structured ? uint8_t(alphabet[rng() % (sizeof(alphabet) - 1)]) : uint8_t(rng());
    YMPSignal s;
    if (DecodeExact(s, input)) {
      ++decoded;
      Exercise(s);
    } else {
      EXPECT_EQ(s, YMPSignal());
    }

    std::string text(input.begin(), input.end());
    std::unique_ptr<char[]> block(new char[text.size()]);
    std::copy(text.begin(), text.end(), block.get());
    YMPCypher::NRDecoder decoded(std::string_view(block.get(), text.size()));
    EXPECT_LE(decoded.size(), text.size());
    std::vector<uint8_t> hex = YMPCypher::Hex(std::string_view(block.get(), text.size())).Decode();
    EXPECT_TRUE(hex.empty() || hex.size() == (text.size() + 1) / 2);
  }
  EXPECT_GT(decoded, 1000); // the structured half must reach the element parser
}

TEST(ProtocolRobustnessTest, MutatedSignals) {
  std::mt19937 rng(7);
  int decoded = 0;
  for (int round = 0; round < 5000; ++round) {
    std::vector<uint8_t> input = ValidSignal(rng);
    int mutations = 1 + int(rng() % 4);
    for (int m = 0; m < mutations && !input.empty(); ++m) {
      size_t at = rng() % input.size();
      switch (rng() % 3) {
        case 0: input[at] = uint8_t(rng()); break;
        case 1: input.erase(input.begin() + long(at)); break;
        default: input.resize(at); break; // truncated block
      }
    }
    YMPSignal s;
    if (DecodeExact(s, input)) {
      ++decoded;
      Exercise(s);
    }
  }
  EXPECT_GT(decoded, 1000);
}

TEST(ProtocolRobustnessTest, EncipheredGarbageDecodesOrFailsCleanly) {
  // What a receiver sees with the wrong key: deciphered noise. The same
  // bytes under the right key give the signal back whole.
  std::mt19937 rng(99);
  YMPCypher::TEA sender("right", 5);
  YMPCypher::TEA wrong("wrong", 5);
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::vector<uint8_t> plain = ValidSignal(rng);
    const std::vector<uint8_t> wire = sender.Encrypt(plain);
    ASSERT_EQ(wire.size(), plain.size());

    std::vector<uint8_t> input = wrong.Decrypt(wire);
    ASSERT_EQ(input.size(), wire.size());
    YMPSignal s;
    if (DecodeExact(s, input)) {
      Exercise(s);
    } else {
      ++refused;
      EXPECT_EQ(s, YMPSignal()) << "a refused signal keeps nothing";
    }

    YMPSignal original, back;
    ASSERT_TRUE(DecodeExact(original, plain));
    ASSERT_TRUE(DecodeExact(back, sender.Decrypt(wire)));
    EXPECT_EQ(back, original);
  }
  EXPECT_GT(refused, 1900); // noise is not taken for signals
}
