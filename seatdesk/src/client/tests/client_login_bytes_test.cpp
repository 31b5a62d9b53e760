// The login road byte by byte against an account of our own that shares no
// code with the session: the cipher written out here from its definition,
// MD5 straight from OpenSSL, and every block and signal text made and read by
// hand. A misreading shared by the session and the loopback servers (built on
// the same protocol code) shows up here.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client_test_util.h"
#include "peer_raw/raw_peer.h"

using namespace clienttest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Md5(const Bytes& data) {
  Bytes digest(16);
  unsigned size = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(), nullptr), 1);
  return digest;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// TEA as the protocol defines it: key words from MD5 of the key (least
// significant byte first), blocks big-endian, 32 rounds, and a tail of
// n mod 8 bytes XORed with the digest of that digest.
class PlainTea {
public:
  explicit PlainTea(const Bytes& key) {
    const Bytes d = Md5(key);
    for (int i = 0; i < 4; ++i)
      m_k[i] = uint32_t(d[4 * i]) | uint32_t(d[4 * i + 1]) << 8 | uint32_t(d[4 * i + 2]) << 16 |
               uint32_t(d[4 * i + 3]) << 24;
    m_tail = Md5(d);
  }
  Bytes Encrypt(Bytes b) const { return Run(std::move(b), true); }
  Bytes Decrypt(Bytes b) const { return Run(std::move(b), false); }

private:
  static uint32_t Load(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  static void Store(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
  }
  Bytes Run(Bytes b, bool encrypt) const {
    const size_t n = b.size();
    const uint32_t* k = m_k;
    for (size_t at = 0; at + 8 <= n; at += 8) {
      uint32_t v0 = Load(&b[at]), v1 = Load(&b[at + 4]);
      if (encrypt) {
        uint32_t sum = 0;
        for (int r = 0; r < 32; ++r) {
          sum += 0x9E3779B9;
          v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
          v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        }
      } else {
        uint32_t sum = 0xC6EF3720;
        for (int r = 0; r < 32; ++r) {
          v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
          v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
          sum -= 0x9E3779B9;
        }
      }
      Store(&b[at], v0);
      Store(&b[at + 4], v1);
    }
    const size_t m = n % 8;
    for (size_t i = 0; i < m; ++i)
      b[n - m + i] ^= m_tail[m_tail[(n + i) % 16] % 16];
    return b;
  }

  uint32_t m_k[4];
  Bytes m_tail;
};

// The escape of binary element values: 0x00 as "_0", "_" as "__".
std::string Escape(const Bytes& b) {
  std::string out;
  for (uint8_t c : b) {
    if (c == 0)
      out += "_0";
    else if (c == '_')
      out += "__";
    else
      out += char(c);
  }
  return out;
}

Bytes Unescape(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 1 < text.size() && (text[i + 1] == '_' || text[i + 1] == '0')) {
      out.push_back(text[i + 1] == '0' ? 0 : '_');
      ++i;
    } else {
      out.push_back(uint8_t(text[i]));
    }
  }
  return out;
}

// One block: two length bytes, then flag and text enciphered together.
Bytes Block(const PlainTea& tea, const std::string& text) {
  Bytes payload{1};
  payload.insert(payload.end(), text.begin(), text.end());
  payload = tea.Encrypt(payload);
  Bytes frame(2 + payload.size());
  frame[0] = uint8_t(payload.size() >> 8);
  frame[1] = uint8_t(payload.size());
  std::copy(payload.begin(), payload.end(), frame.begin() + 2);
  return frame;
}

// The next block's signal text, deciphered; its flag must be 1.
std::optional<std::string> ReadText(peer::RawPeer& peer, const PlainTea& tea) {
  auto header = peer.ReadExact(2);
  if (!header)
    return std::nullopt;
  auto payload = peer.ReadExact(size_t((*header)[0]) << 8 | (*header)[1]);
  if (!payload || payload->empty())
    return std::nullopt;
  Bytes plain = tea.Decrypt(*payload);
  EXPECT_EQ(plain[0], 1);
  return std::string(plain.begin() + 1, plain.end());
}

// The value of the element whose tag is written `tag` ("1E"), by hand.
std::optional<std::string> ElementOf(const std::string& text, const std::string& tag) {
  size_t pos = text.find('|');
  if (pos == std::string::npos)
    return std::nullopt;
  ++pos;
  while (pos < text.size()) {
    size_t nul = text.find('\0', pos);
    if (nul == std::string::npos)
      break;
    const std::string piece = text.substr(pos, nul - pos);
    if (piece.compare(0, tag.size() + 1, tag + "=") == 0)
      return piece.substr(tag.size() + 1);
    pos = nul + 1;
  }
  return std::nullopt;
}

class LoginBytesTest : public ClientTest {};

} // namespace

TEST(PlainTeaTest, AgreesWithThePublishedBlockVector) {
  // The key words of MD5("abc") and the published TEA block of zeros.
  EXPECT_EQ(PlainTea(ToBytes("abc")).Encrypt(Bytes(8, 0)),
            (Bytes{0xe9, 0x92, 0x1e, 0xe2, 0x97, 0x3c, 0x90, 0x0f}));
}

TEST_F(LoginBytesTest, SessionKeyAndTripleDigestAsComputedApart) {
  // A session key with a zero and an underscore, so the escape is used.
  const Bytes sessionKey{0x00, 0x11, '_', 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const Bytes guid{0x10, 0x20, 0x00, 0x30, 0x5F};
  peer::RawPeer peer;
  MakeSession();
  ASSERT_EQ(session->Login(peer.Listener(), "secret", BaseUserInfo(1001, "", ""), 0, 0), 1);

  // The connection key: four bytes as they are, then the login under it.
  ASSERT_TRUE(peer.Accept());
  auto connectionKey = peer.ReadExact(4);
  ASSERT_TRUE(connectionKey);
  const PlainTea connection(*connectionKey);
  auto login = ReadText(peer, connection);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->substr(0, 4), "800|");
  EXPECT_EQ(ElementOf(*login, "1"), "4");   // version
  EXPECT_EQ(ElementOf(*login, "29"), "");   // encryptFlag
  EXPECT_EQ(ElementOf(*login, "44"), "5");  // clientType
  EXPECT_EQ(ElementOf(*login, "80B"), "80B|3=1001_0");

  // The session key goes out enciphered with the password as typed turned
  // into lower-case hex of its bytes: "secret" is 73 65 63 72 65 74.
  const PlainTea password(ToBytes("736563726574"));
  peer.WriteAll(Block(connection, std::string("801|B=1\0", 8) + "1E=" + Escape(password.Encrypt(sessionKey)) +
                                      std::string(1, '\0')));

  // The second step proves the key by its MD5 taken three times.
  auto pologin = ReadText(peer, connection);
  ASSERT_TRUE(pologin);
  EXPECT_EQ(pologin->substr(0, 4), "803|");
  auto proof = ElementOf(*pologin, "1E");
  ASSERT_TRUE(proof);
  EXPECT_EQ(Unescape(*proof), Md5(Md5(Md5(sessionKey))));
  EXPECT_EQ(ElementOf(*pologin, "4E"), Escape(sink.lastGUID));

  // The answer carries guid and user information enciphered with the
  // session key, which then keys every block both ways.
  const PlainTea sessionCipher(sessionKey);
  const std::string userInfo = std::string("81A|80B=") + Escape(ToBytes(std::string("80B|3=1001\0", 11))) +
                               std::string(1, '\0');
  peer.WriteAll(Block(connection, std::string("804|2=") + Escape(sessionCipher.Encrypt(guid)) + std::string(1, '\0') +
                                      "B=1" + std::string(1, '\0') + "81A=" +
                                      Escape(sessionCipher.Encrypt(ToBytes(userInfo))) + std::string(1, '\0')));
  ASSERT_TRUE(sink.Wait("loginResult"));
  ASSERT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  EXPECT_EQ(session->GetSessionData().GetSessionKey(), sessionKey);
  EXPECT_EQ(session->GetSessionData().GetGUID(), guid);
  EXPECT_EQ(session->GetUserData().GetBaseUserInfo().GetUserID(), 1001);

  ASSERT_EQ(session->SetUserSubState(e_subState_busy, "x"), 1);
  auto presence = ReadText(peer, sessionCipher);
  ASSERT_TRUE(presence);
  EXPECT_EQ(*presence, std::string("816|D=2\0" "30=x\0", 13));
}
