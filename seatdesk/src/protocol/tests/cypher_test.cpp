// The protocol cipher and encodings: MD5, TEA, the NR escape, hex text,
// random keys and sequence numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ymp_cypher.h"
#include "protocol/ymp_sequence_number.h"
#include "testsupport/reference_tea.h"

using namespace YMPCypher;
using testsupport::ReferenceTea;

namespace {

// Takes the view's own length, so strings built with an explicit size keep their embedded NUL
// bytes, as the NR cases need.
std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string HexOf(const std::vector<uint8_t>& bytes) { return Hex(bytes); }

// Key words are loaded little-endian from the MD5 digest and block words big-endian, and StoreBE
// writes blocks back big-endian, matching how TEA lays them out.
uint32_t LoadLE(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t LoadBE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void StoreBE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

} // namespace

// Checks both MD5Bytes overloads, pointer with length and vector, against fixed digests and
// against each other; the empty input covers the zero-length path.
TEST(MD5BytesTest, KnownAnswers) {
  struct Case {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> digest = MD5Bytes(c.input, std::strlen(c.input));
    ASSERT_EQ(digest.size(), 16u);
    EXPECT_EQ(HexOf(digest), c.digest) << c.input;
    EXPECT_EQ(MD5Bytes(Bytes(c.input)), digest);
  }
}

TEST(MD5BytesTest, NestedCallsDigestAgain) {
  std::vector<uint8_t> once = MD5Bytes("abc", 3);
  EXPECT_EQ(HexOf(MD5Bytes(once)), HexOf(MD5Bytes(once.data(), once.size())));
  EXPECT_NE(MD5Bytes(MD5Bytes(once)), MD5Bytes(once));
}

// Pins ReferenceTea itself with an all-zero key and block before later tests use it as the oracle
// for TEA.
TEST(TEATest, ReferenceRoundFunctionMatchesPublishedVector) {
  uint32_t v[2] = {0, 0};
  const uint32_t k[4] = {0, 0, 0, 0};
  ReferenceTea(v, k);
  EXPECT_EQ(v[0], 0x41EA3A0Au);
  EXPECT_EQ(v[1], 0x94BAA940u);
}

TEST(TEATest, KnownBlockVector) {
  // Key words are MD5("abc") read little-endian; blocks are big-endian.
  TEA tea("abc", 3);
  std::vector<uint8_t> zero(8, 0);
  EXPECT_EQ(HexOf(tea.Encrypt(zero)), "e9921ee2973c900f");

  uint32_t v[2] = {0, 0};
  // These words are MD5("abc") loaded four bytes at a time, little-endian: the digest begins 90 01
  // 50 98, which loads as 0x98500190, and 3c d2 4f b0 loads as 0xb04fd23c.
  const uint32_t k[4] = {0x98500190, 0xb04fd23c, 0x7d3f96d6, 0x727fe128};
  ReferenceTea(v, k);
  EXPECT_EQ(v[0], 0xe9921ee2u);
  EXPECT_EQ(v[1], 0x973c900fu);
}

TEST(TEATest, TailPadDependsOnWholeLength) {
  TEA tea("abc", 3);
  std::vector<uint8_t> input = Bytes("0123456789abc"); // one block and 5 tail bytes
  std::vector<uint8_t> out = tea.Encrypt(input);
  ASSERT_EQ(out.size(), 13u);
  EXPECT_EQ(HexOf(out), "d17df25681b26994bf9a61e5ec");

  // The tail pad is MD5(MD5(key)) indexed through itself at (n + i) mod 16.
  std::vector<uint8_t> t = MD5Bytes(MD5Bytes("abc", 3));
  // For n = 13 the inner index of tail byte i is (13 + i) mod 16, so the five bytes take inner
  // indices 13, 14, 15, 0 and 1, and the values found there, mod 16, pick their pad bytes.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out[8 + i], input[8 + i] ^ t[t[(13 + i) % 16] % 16]) << i;

  // The same 5 tail bytes at another total length get another pad.
  std::vector<uint8_t> shorter(input.begin() + 8, input.end());
  // The five bytes alone are all tail with n = 5, so their inner indices start at 5 instead of 13.
  std::vector<uint8_t> shortOut = tea.Encrypt(shorter);
  EXPECT_NE(std::vector<uint8_t>(out.begin() + 8, out.end()), shortOut);
}

TEST(TEATest, RoundTripsLengthsZeroToTwenty) {
  // A fixed key: some random keys leave a short tail's pad all zero.
  TEA tea(std::vector<uint8_t>{0x9A, 0x31, 0xC4, 0x07});
  for (size_t n = 0; n <= 20; ++n) {
    std::vector<uint8_t> input(n);
    for (size_t i = 0; i < n; ++i) input[i] = uint8_t(i * 37 + 5);
    std::vector<uint8_t> enciphered = tea.Encrypt(input);
    // For every length here the output is exactly as long as the input: there is no padding, and
    // the tail is XORed rather than widened to a block.
    ASSERT_EQ(enciphered.size(), n);
    // An empty input gives an empty output, which equals itself, so only non-empty lengths are
    // checked for change.
    if (n) {
      EXPECT_NE(enciphered, input) << n;
    }
    EXPECT_EQ(tea.Decrypt(enciphered), input) << n;

    // In place, as the connection does with its send buffer.
    std::vector<uint8_t> buffer = input;
    // Input and output pointers name the same buffer, and the result must match the
    // separate-output form.
    tea.Encrypt(buffer.data(), n, buffer.data());
    EXPECT_EQ(buffer, enciphered);
    tea.Decrypt(buffer.data(), n, buffer.data());
    EXPECT_EQ(buffer, input);
  }
}

// Whole frames of every length up to 300 bytes under several keys: each
// block matches the published round function on its own, each tail byte the
// pad, in both directions and in place.
TEST(TEATest, EveryLengthMatchesBlockByBlockForm) {
  std::mt19937 random(20261214); // fixed: the same keys on every run
  // Key lengths below, at and above 16 bytes all work because the key is first reduced to its
  // 16-byte MD5 digest, which d and k below rebuild.
  for (size_t keyLength : {1, 4, 12, 16, 33}) {
    std::vector<uint8_t> key(keyLength);
    for (auto& b : key) b = uint8_t(random());
    const TEA tea(key);
    const std::vector<uint8_t> d = MD5Bytes(key);
    const uint32_t k[4] = {LoadLE(&d[0]), LoadLE(&d[4]), LoadLE(&d[8]), LoadLE(&d[12])};
    const std::vector<uint8_t> pad = MD5Bytes(d);
    for (size_t n = 0; n <= 300; ++n) {
      std::vector<uint8_t> input(n);
      for (auto& b : input) b = uint8_t(random());
      std::vector<uint8_t> expected(n);
      for (size_t at = 0; at + 8 <= n; at += 8) {
        uint32_t v[2] = {LoadBE(&input[at]), LoadBE(&input[at + 4])};
        ReferenceTea(v, k);
        StoreBE(&expected[at], v[0]);
        StoreBE(&expected[at + 4], v[1]);
      }
      // The tail starts at n - n % 8 and is empty when n is a multiple of 8; for n = 13 it covers
      // bytes 8 to 12 with inner indices (13 + 0..4) mod 16, the same as
      // TailPadDependsOnWholeLength.
      for (size_t i = n - n % 8; i < n; ++i) expected[i] = input[i] ^ pad[pad[(n + i - (n - n % 8)) % 16] % 16];
      ASSERT_EQ(tea.Encrypt(input), expected) << "key " << keyLength << ", length " << n;
      // Decrypt must undo both parts: blocks through the inverse rounds and tail bytes by XOR with
      // the same pad.
      ASSERT_EQ(tea.Decrypt(expected), input) << "key " << keyLength << ", length " << n;
      std::vector<uint8_t> buffer = input;
      tea.Encrypt(buffer.data(), n, buffer.data());
      ASSERT_EQ(buffer, expected) << "in place, key " << keyLength << ", length " << n;
    }
  }
}

// Without a key, or with an empty one, TEA reports itself disabled and both directions return the
// input unchanged.
TEST(TEATest, EmptyKeyCopies) {
  std::vector<uint8_t> input = Bytes("plain text!");
  TEA unkeyed;
  EXPECT_FALSE(unkeyed.IsEnabled());
  EXPECT_EQ(unkeyed.Encrypt(input), input);
  EXPECT_EQ(unkeyed.Decrypt(input), input);

  TEA emptyKey("", 0);
  EXPECT_FALSE(emptyKey.IsEnabled());
  EXPECT_EQ(emptyKey.Encrypt(input), input);

  // Re-keying with nothing turns a keyed cipher back into a copy.
  TEA tea("k", 1);
  EXPECT_TRUE(tea.IsEnabled());
  EXPECT_NE(tea.Encrypt(input), input);
  tea.SetKey(nullptr, 0);
  EXPECT_EQ(tea.Encrypt(input), input);
}

TEST(TEATest, DifferentKeysDisagree) {
  std::vector<uint8_t> input(16, 0x55);
  EXPECT_NE(TEA("key1", 4).Encrypt(input), TEA("key2", 4).Encrypt(input));
  // Deciphering with the other key must not give back the input.
  EXPECT_NE(TEA("key1", 4).Decrypt(TEA("key2", 4).Encrypt(input)), input);
}

TEST(NRTest, EscapeTable) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string("a\0_b", 4), "a_0__b"},
      {"", ""},
      {std::string(1, '\0'), "_0"},
      {"_", "__"},
      {"__0", "____0"},
      {std::string("\0\0", 2), "_0_0"},
      {"\xff\x80 plain", "\xff\x80 plain"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = Bytes(c.bytes);
    NREncoder encoded(bytes);
    // Each NUL becomes _0 and each underscore becomes __, while everything else, high bytes
    // included, passes through, so __0 gives ____0; the encoded text never holds a NUL and decodes
    // back exactly.
    EXPECT_EQ(std::string(encoded), c.text);
    EXPECT_EQ(encoded.find('\0'), std::string::npos);
    EXPECT_EQ(NRDecoder(encoded), bytes);
  }
}

// An underscore not followed by _ or 0 stays a literal underscore, so ___ decodes as one escaped
// pair plus a lone _, and _0_ as a NUL followed by _.
TEST(NRTest, DecoderLeniency) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"_", "_"},          // underscore at the very end
      {"_x", "_x"},        // underscore before anything else
      {"a_", "a_"},
      {"___", "__"},       // "__" then a lone "_"
      {"_0_", std::string("\0_", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(NRDecoder(c.text), Bytes(c.bytes)) << c.text;
}

TEST(NRTest, DecoderNeverReadsPastItsText) {
  // The text is a view into a larger buffer whose next byte would pair up.
  const char buffer[] = "ab_0";
  // The view stops at the underscore; pairing it with the 0 just beyond the view would give a NUL
  // instead of the literal _.
  EXPECT_EQ(NRDecoder(std::string_view(buffer, 3)), Bytes("ab_"));
}

TEST(HexTest, EncodeAndDecodeTable) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  // Encoding gives lower-case digits.
  EXPECT_EQ(std::string(Hex(bytes, 3)), "00ab7f");
  EXPECT_EQ(std::string(Hex(std::vector<uint8_t>{})), "");

  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"abc", {0x0A, 0xBC}},
      {"00ab7f", {0x00, 0xAB, 0x7F}},
      {"00AB7F", {0x00, 0xAB, 0x7F}},
      {"f", {0x0F}},
      {"", {}},
      {"abg", {}},  // a letter beyond f anywhere gives nothing
      {"g0", {}},
      {"0 ", {}},
  };
  // Decoding accepts either case; an odd-length text gives its first digit a byte of its own (abc
  // becomes 0A BC, f becomes 0F), and a non-hex character anywhere makes the whole result empty.
  for (const auto& c : cases) EXPECT_EQ(Hex(std::string_view(c.text)).Decode(), c.bytes) << c.text;

  // All 256 byte values round-trip through encode and decode.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  EXPECT_EQ(Hex(all).Decode(), all);
}

TEST(RandomKeyTest, LengthAndVariety) {
  EXPECT_TRUE(RandomKey(0).empty());
  EXPECT_EQ(RandomKey(4).size(), 4u);
  std::set<std::vector<uint8_t>> keys;
  // Any repeat among 64 random 8-byte keys fails the test.
  for (int i = 0; i < 64; ++i) keys.insert(RandomKey(8));
  EXPECT_EQ(keys.size(), 64u);
}

TEST(YMPSequenceNumberTest, SkipsZeroWhenWrapping) {
  // Next returns the incremented value: from 0xFFFFFFFE it gives 0xFFFFFFFF, then wraps past 0 to
  // 1.
  YMPSequenceNumber counter(0xFFFFFFFE);
  EXPECT_EQ(counter.Next(), 0xFFFFFFFFu);
  EXPECT_EQ(counter.Next(), 1u);
  EXPECT_EQ(counter.Next(), 2u);
}

TEST(YMPSequenceNumberTest, UniqueAcrossThreads) {
  // Starting 0x1000 below the wrap, 8000 draws from four threads cross it, so uniqueness and the
  // absence of 0 are checked across the wrap while the threads race.
  YMPSequenceNumber counter(0xFFFFF000);
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<uint32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) seen[t].push_back(counter.Next());
    });
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
  EXPECT_EQ(all.count(0), 0u);
  // Process returns a shared instance, whose Next must not give 0 either.
  EXPECT_NE(&YMPSequenceNumber::Process(), nullptr);
  EXPECT_NE(YMPSequenceNumber::Process().Next(), 0u);
}
