// Value types: address parsing and printing, unique ids, port rotation,
// polled deadlines and pump group descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include <netinet/in.h>

#include "guid_generator.h"
#include "network/guid.h"
#include "network/ip_port.h"
#include "network/passive_timer.h"
#include "network/port_range.h"
#include "network/socket_event_pump_group.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {

struct ParseCase {
  const char* text;
  uint16_t defaultPort;
  bool ok;
  const char* printed; // after the parse; nullptr: not checked
};

TEST(IPPortTest, ParseAndPrintTable) {
  const ParseCase cases[] = {
      {"10.0.0.5:1440", 0, true, "10.0.0.5:1440"},
      {"10.0.0.5", 1800, true, "10.0.0.5:1800"},
      {"*:5000", 0, true, "*:5000"},
      {"0.0.0.0:7", 9, true, "*:7"},
      {"*", 1800, true, "*:1800"},
      {"127.0.0.1:0", 5, true, "127.0.0.1:0"},
      {"127.0.0.1:65535", 0, true, "127.0.0.1:65535"},
      {"localhost:80", 0, true, "127.0.0.1:80"},
      // An empty host is looked up, and fails; the port is kept.
      {":1800", 0, false, "*:1800"},
      // Ports that are not a number 0-65535 are refused before any lookup.
      {"10.0.0.5:65536", 0, false, "*:0"},
      {"10.0.0.5:70000", 0, false, "*:0"},
      {"10.0.0.5:-1", 0, false, "*:0"},
      {"10.0.0.5:12ab", 0, false, "*:0"},
      {"10.0.0.5:", 0, false, "*:0"},
      {"10.0.0.5: 80", 0, false, "*:0"},
  };
  for (const auto& c : cases) {
    IPPort value;
    // The row's text is streamed into each expectation so that a failing row names its own input.
    EXPECT_EQ(value.Parse(c.text, c.defaultPort), c.ok) << c.text;
    if (c.printed) {
      EXPECT_EQ(value.AsString(), c.printed) << c.text;
    }
  }
}

// A default IPPort prints as the any-address with port 0, and operator<< writes the same text that
// AsString returns.
TEST(IPPortTest, DefaultPrintsAnyAndStreamsTheSameText) {
  IPPort value;
  EXPECT_EQ(value.AsString(), "*:0");
  std::ostringstream out;
  out << IPPort(PIPSocket::Address(192, 168, 1, 2), 1800);
  EXPECT_EQ(out.str(), "192.168.1.2:1800");
}

TEST(IPPortTest, ComparisonOrdersByAddressThenPort) {
  IPPort a(PIPSocket::Address(10, 0, 0, 1), 9000);
  IPPort b(PIPSocket::Address(10, 0, 0, 2), 1);
  IPPort c(PIPSocket::Address(10, 0, 0, 2), 2);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(b, IPPort(PIPSocket::Address(10, 0, 0, 2), 1));
  EXPECT_NE(b, c);
}

TEST(IPPortTest, SockAddrRoundTripAndRefusesOtherFamilies) {
  IPPort value(PIPSocket::Address(172, 16, 3, 4), 5060);
  sockaddr_in addr;
  // The port is stored in network byte order, hence ntohs when reading it back.
  value.ToSockAddr(addr);
  EXPECT_EQ(addr.sin_family, AF_INET);
  EXPECT_EQ(ntohs(addr.sin_port), 5060);
  IPPort back;
  EXPECT_TRUE(back.FromSockAddr(addr));
  EXPECT_EQ(back, value);

  // A sockaddr of family AF_INET6 is refused with false, and the earlier value of back is left as
  // it was.
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  EXPECT_FALSE(back.FromSockAddr(reinterpret_cast<const sockaddr&>(v6)));
  EXPECT_EQ(back, value);
}

// AsString puts ';' only between addresses, so an empty list gives "" and a single address has no
// separator.
TEST(IPsTest, JoinsWithSemicolons) {
  EXPECT_EQ(IPs().AsString(), "");
  EXPECT_EQ(IPs{PIPSocket::Address(10, 0, 0, 1)}.AsString(), "10.0.0.1");
  EXPECT_EQ((IPs{PIPSocket::Address(10, 0, 0, 1), PIPSocket::Address(192, 168, 0, 9)}.AsString()),
            "10.0.0.1;192.168.0.9");
}

TEST(GloballyUniqueIDTest, PrintsThirtySixCharactersWithDashes) {
  GloballyUniqueID id;
  std::ostringstream out;
  // The fill is set to '*' so that any padding done with the stream's fill would fail the
  // hex-digit check. The final check shows the printer restores the fill it found.
  out.fill('*');
  out << id;
  std::string text = out.str();
  ASSERT_EQ(text.size(), 36u);
  // Dashes at 8, 13, 18 and 23 give the 8-4-4-4-12 grouping, and every other character is a
  // lower-case hex digit.
  for (size_t pos : {8u, 13u, 18u, 23u})
    EXPECT_EQ(text[pos], '-') << text;
  for (char c : text)
    EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
  EXPECT_EQ(out.fill(), '*');
}

// For t = 0x0123456789ABCDEF, bytes 0 to 6 hold the low seven bytes of t, least significant first:
// byte 0 is 0xEF and byte 6 is 0x23. Byte 7 is the top nibble plus 0x10, which is 0x01 + 0x10 =
// 0x11. The top three bits of byte 8 are always 100.
TEST(GloballyUniqueIDTest, LayoutFollowsTheTimeValue) {
  uint8_t bytes[16];
  const uint64_t t = 0x0123456789ABCDEFull;
  net_detail::GenerateGuid(t, bytes);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(bytes[i], uint8_t(t >> (8 * i)));
  EXPECT_EQ(bytes[7], ((t >> 56) & 0x0F) + 0x10);
  EXPECT_EQ(bytes[8] & 0xE0, 0x80);
}

TEST(GloballyUniqueIDTest, SameTimeValueDiffersInClockSequence) {
  uint8_t a[16], b[16];
  uint64_t t = net_detail::GuidTimeNow() + 100; // 1 ms ahead of every id so far
  net_detail::GenerateGuid(t, a);
  net_detail::GenerateGuid(t, b);
  // With the same time value, the first 8 bytes match, but the two bytes after them must differ so
  // that the two ids stay distinct.
  EXPECT_EQ(std::memcmp(a, b, 8), 0);
  EXPECT_NE(std::memcmp(a + 8, b + 8, 2), 0);
  EXPECT_EQ(std::memcmp(a + 10, b + 10, 6), 0); // the node is fixed
}

TEST(GloballyUniqueIDTest, IdsMadeBackToBackAllDiffer) {
  std::set<std::string> seen;
  // insert(...).second is false on a repeat, so any duplicate among the 2000 ids fails.
  for (int i = 0; i < 2000; ++i)
    EXPECT_TRUE(seen.insert(GloballyUniqueID().AsString()).second);
}

TEST(GloballyUniqueIDTest, ParsesWhatItPrints) {
  GloballyUniqueID id;
  std::stringstream text;
  text << "  " << id;
  // back starts as all 0xEE bytes, so equality proves the read overwrote every byte. The two
  // leading spaces also show that >> skips whitespace.
  GloballyUniqueID back(std::vector<uint8_t>(16, 0xEE));
  text >> back;
  EXPECT_FALSE(text.fail());
  EXPECT_EQ(back, id);
  EXPECT_EQ(back.HashFunction(), id.HashFunction());
  EXPECT_EQ(id.Clone(), id);
}

struct ReadCase {
  const char* text;
  bool ok;
};

// Input of 32 hex digits is accepted in mixed case, with or without dashes in the 8-4-4-4-12
// places, and after leading whitespace. A default id is freshly generated, so IsNULL after a
// failed read shows that the failure clears the id.
TEST(GloballyUniqueIDTest, TextInputTable) {
  const ReadCase cases[] = {
      {"00112233445566778899AaBbCcDdEeFf", true},
      {"00112233-4455-6677-8899-aabbccddeeff", true},
      {"\t 00112233-4455-6677-8899-aabbccddeeff", true},
      {"00112233-4455", false},         // ends early
      {"001122-33445566778899aabbccddeeff", false}, // dash after 6 digits
      {"00112233445566778899aabbccddeefg", false},
      {"", false},
  };
  for (const auto& c : cases) {
    GloballyUniqueID id;
    std::istringstream in(c.text);
    in >> id;
    EXPECT_EQ(!in.fail(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(id.IsNULL()) << c.text;
    }
  }
  GloballyUniqueID id;
  std::istringstream in("00112233445566778899aabbccddeeff");
  in >> id;
  // Input without dashes is printed back with dashes and in lower case.
  EXPECT_EQ(id.AsString(), "00112233-4455-6677-8899-aabbccddeeff");
}

// Words are read little-endian, so byte 15 is the top byte of word 3. Worked: s = 0x01000003, s >>
// 25 = 0 and s >> 15 = 512, so the sum is 16777731, and 16777731 % 23 = 13.
TEST(GloballyUniqueIDTest, HashIsTheFoldedWordSumModulo23) {
  std::vector<uint8_t> bytes(16, 0);
  bytes[0] = 1;  // word 0 = 1
  bytes[4] = 2;  // word 1 = 2
  bytes[15] = 1; // word 3 = 0x01000000
  uint32_t s = 1 + 2 + 0x01000000u;
  EXPECT_EQ(GloballyUniqueID(bytes).HashFunction(), (s + (s >> 25) + (s >> 15)) % 23);
}

TEST(GloballyUniqueIDTest, WrongSizeIsReportedNotTrusted) {
  // The capture collects trace output from level 0 upwards. A 5-byte id prints "", hashes to 0 and
  // refuses stream input with failbit set.
  PTrace::Capture capture(0);
  GloballyUniqueID bad(std::vector<uint8_t>(5, 1));
  EXPECT_EQ(bad.AsString(), "");
  EXPECT_EQ(bad.HashFunction(), 0u);
  std::istringstream in("00112233445566778899aabbccddeeff");
  in >> bad;
  EXPECT_TRUE(in.fail());
  EXPECT_TRUE(capture.Contains("GloballyUniqueID is invalid size"));
}

// GetNext hands out the first through the last port in order and then wraps to the first. Here
// 1000 calls give 5000 to 5999, and the 1001st gives 5000 again. A default range yields 0.
TEST(PortRangeTest, RotatesThroughTheRange) {
  PortRange range(5000, 5999);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(range.GetNext(), 5000 + i);
  EXPECT_EQ(range.GetNext(), 5000);
  PortRange unset;
  EXPECT_EQ(unset.GetNext(), 0);
  EXPECT_EQ(MediaPortRange().GetFirst(), 5000);
  EXPECT_EQ(MediaPortRange().GetLast(), 5999);
}

// The timer reads the test clock, so Advance moves time in exact steps. Start(n) expires once n
// ticks have passed, which is immediately for 0. Restart re-arms with the same duration from now.
// kDisarm never expires, even after Restart.
TEST(PassiveTimerTest, ExpiresOnTheTestClock) {
  rt::TestClock clock(1000);
  PassiveTimer timer;
  EXPECT_FALSE(timer.IsExpired()); // never armed
  timer.Start(0);
  EXPECT_TRUE(timer.IsExpired());
  timer.Start(500);
  clock.Advance(499);
  EXPECT_FALSE(timer.IsExpired());
  clock.Advance(1);
  EXPECT_TRUE(timer.IsExpired());
  timer.Restart();
  EXPECT_FALSE(timer.IsExpired());
  timer.Start(PassiveTimer::kDisarm);
  clock.Advance(100000);
  EXPECT_FALSE(timer.IsExpired());
  timer.Restart(); // stays disarmed
  EXPECT_FALSE(timer.IsExpired());
}

// The timer is armed 256 ticks before the tick wraps. After the wrap plus 743 more ticks, 999
// ticks have passed and it is still armed; one more tick reaches 1000 and it expires.
TEST(PassiveTimerTest, SurvivesTheTickWrap) {
  rt::TestClock clock(0xFFFFFF00u);
  PassiveTimer timer(1000);
  clock.Advance(0x100); // the tick wraps to 0
  EXPECT_EQ(clock.Now(), 0u);
  EXPECT_FALSE(timer.IsExpired());
  clock.Advance(743);
  EXPECT_FALSE(timer.IsExpired());
  clock.Advance(1);
  EXPECT_TRUE(timer.IsExpired());
}

// A deadline set while the tick reads 0 must not be taken for an unarmed timer, and neither must a
// Restart.
TEST(PassiveTimerTest, ArmedAtTickZeroStaysArmed) {
  rt::TestClock clock(0);
  PassiveTimer timer(100);
  EXPECT_FALSE(timer.IsExpired());
  clock.Advance(100);
  EXPECT_TRUE(timer.IsExpired());
  timer.Restart();
  clock.Advance(100);
  EXPECT_TRUE(timer.IsExpired());
}

// The socket count is clamped so that 0 and anything above 63 become 63. GetKey joins the name and
// three numbers with '|'. The one-argument constructor's defaults give "YMP|63|0|2", and
// RTPPumpGroup matches ("RTP", 32, 0, 4).
TEST(SocketEventPumpGroupTest, ClampsAndKeys) {
  EXPECT_EQ(SocketEventPumpGroup("a", 0).GetMaxSockCount(), 63u);
  EXPECT_EQ(SocketEventPumpGroup("a", 100).GetMaxSockCount(), 63u);
  EXPECT_EQ(SocketEventPumpGroup("a", 63).GetMaxSockCount(), 63u);
  EXPECT_EQ(SocketEventPumpGroup("a", 12).GetMaxSockCount(), 12u);
  EXPECT_EQ(SocketEventPumpGroup("RTP", 32, 0, 4).GetKey(), "RTP|32|0|4");
  EXPECT_EQ(RTPPumpGroup().GetKey(), "RTP|32|0|4");
  EXPECT_EQ(SocketEventPumpGroup("YMP").GetKey(), "YMP|63|0|2");
}

// This reads the host's real interfaces, so it depends on a loopback interface being present.
TEST(PIPSocketTest, InterfaceTableListsLoopback) {
  PIPSocket::InterfaceTable table;
  ASSERT_TRUE(PIPSocket::GetInterfaceTable(table));
  bool loopback = false;
  for (auto& entry : table)
    loopback = loopback || entry.address == PIPSocket::Address::GetLoopback();
  EXPECT_TRUE(loopback);
}

// GetRouteTable fills the table through whichever reader is installed and returns that reader's
// result. An empty function is installed at the end so the stub readers do not stay in place.
TEST(PIPSocketTest, RouteTableReaderCanBeReplaced) {
  PIPSocket::SetRouteTableReader([](PIPSocket::RouteTable& table) {
    PIPSocket::RouteEntry entry;
    entry.interfaceName = "test0";
    entry.destination = PIPSocket::Address(10, 0, 0, 1);
    table.push_back(entry);
    return true;
  });
  PIPSocket::RouteTable table;
  ASSERT_TRUE(PIPSocket::GetRouteTable(table));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].interfaceName, "test0");
  PIPSocket::SetRouteTableReader([](PIPSocket::RouteTable&) { return false; });
  EXPECT_FALSE(PIPSocket::GetRouteTable(table));
  PIPSocket::SetRouteTableReader({});
}

} // namespace
