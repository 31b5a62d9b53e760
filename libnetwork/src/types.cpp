// The network value types: IPPort, IPs, GloballyUniqueID, PortRange,
// PassiveTimer, SocketEventPumpGroup and the start-up RandomSeeder.
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <istream>
#include <mutex>
#include <netinet/in.h>
#include <ostream>
#include <random>
#include <sstream>
#include <sys/socket.h>

#include "guid_generator.h"
#include "net_assert.h"
#include "network/guid.h"
#include "network/ip_port.h"
#include "network/passive_timer.h"
#include "network/port_range.h"
#include "network/random_seeder.h"
#include "network/socket_event_pump_group.h"
#include "runtime/tick.h"

namespace {
// Module tag passed to NET_ASSERT by CheckSize, so size failures are reported under this name.
constexpr const char* kModule = "types";
} // namespace

// ---- IPPort ---------------------------------------------------------------

bool IPPort::Parse(const std::string& text, uint16_t defaultPort) {
  // Only the first colon splits host from port. With no colon, substr(0, npos) keeps the whole
  // text as host and the port stays defaultPort.
  size_t colon = text.find(':');
  std::string host = text.substr(0, colon);
  uint16_t port = defaultPort;
  if (colon != std::string::npos) {
    std::string digits = text.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A port that is not wholly a number 0-65535 is refused, not truncated.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
      return false;
    // Accepted digits end up here only after the full-string and 0-65535 checks, so "h:5060" gives
    // 5060 while "h:", "h:70000" and "h:5x" return false earlier.
    port = uint16_t(value);
  }
  m_port = port;
  if (host == "*" || host == "0.0.0.0") {
    m_address = PIPSocket::Address();
    return true;
  }
  // Any other host goes through name resolution; its result is the method's result, and m_port is
  // already set either way.
  return PIPSocket::GetHostAddress(host, m_address);
}

std::string IPPort::AsString() const {
  if (m_address.IsAny())
    return "*:" + std::to_string(m_port);
  return m_address.AsString() + ":" + std::to_string(m_port);
}

// Copies into a sockaddr_in instead of casting the reference, after the family check, so the
// sockaddr_in overload reads a properly typed object.
bool IPPort::FromSockAddr(const sockaddr& addr) {
  if (addr.sa_family != AF_INET)
    return false;
  sockaddr_in in;
  std::memcpy(&in, &addr, sizeof in);
  return FromSockAddr(in);
}

bool IPPort::FromSockAddr(const sockaddr_in& addr) {
  if (addr.sin_family != AF_INET)
    return false;
  // sin_port is in network byte order, so ntohs gives the host value, e.g. bytes 0x13 0xC4 give
  // 5060.
  m_address = PIPSocket::Address(addr.sin_addr);
  m_port = ntohs(addr.sin_port);
  return true;
}

void IPPort::ToSockAddr(sockaddr_in& addr) const {
  // Zeroing first clears sin_zero and any padding before the fields are filled.
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  m_address.ToInAddr(addr.sin_addr);
  addr.sin_port = htons(m_port);
}

// Orders by address first and port only on equal addresses, returning -1, 0 or 1.
int IPPort::Compare(const IPPort& other) const {
  if (m_address != other.m_address)
    return m_address < other.m_address ? -1 : 1;
  if (m_port != other.m_port)
    return m_port < other.m_port ? -1 : 1;
  return 0;
}

std::ostream& operator<<(std::ostream& out, const IPPort& value) { return out << value.AsString(); }

// Entries are joined with ';' and no trailing separator; an empty list gives "".
std::string IPs::AsString() const {
  std::string text;
  for (size_t i = 0; i < size(); ++i) {
    if (i)
      text += ';';
    text += (*this)[i].AsString();
  }
  return text;
}

// ---- GloballyUniqueID -----------------------------------------------------

namespace {
// Generator state shared by every GloballyUniqueID, guarded by mutex. node and the clock sequence
// are filled lazily on first use.
struct GuidState {
  std::mutex mutex;
  uint16_t clockSequence = 0;
  uint64_t lastTime = 0;
  uint8_t node[6] = {};
  bool needNode = true;
  bool clockSeqInitialised = false;
  std::mt19937 random{std::random_device{}()};
};

GuidState& Guid() {
  static GuidState* state = new GuidState; // outlives every static user
  return *state;
}

// The static mutex of the generator exists from program start.
[[maybe_unused]] GuidState& g_guidAtStart = Guid();

constexpr const char* kBadMac = "44-45-53-54-00-00";

// Takes the first interface whose MAC is 17 characters, is not kBadMac, parses as six hex pairs at
// offsets 0, 3, 6, 9, 12 and 15, and is not all zero. If none qualifies, the node is random.
void ChooseNode(GuidState& s) {
  PIPSocket::InterfaceTable table;
  if (PIPSocket::GetInterfaceTable(table)) {
    for (auto& entry : table) {
      const std::string& mac = entry.macAddress;
      if (mac.empty() || mac == kBadMac || mac.size() != 17)
        continue;
      uint8_t bytes[6];
      bool nonZero = false, ok = true;
      for (int i = 0; i < 6 && ok; ++i) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(mac.data() + i * 3, mac.data() + i * 3 + 2, value, 16);
        ok = ec == std::errc() && end == mac.data() + i * 3 + 2;
        bytes[i] = uint8_t(value);
        nonZero = nonZero || value != 0;
      }
      if (ok && nonZero) {
        std::memcpy(s.node, bytes, 6);
        s.needNode = false;
        return;
      }
    }
  }
  uint32_t r32 = uint32_t(s.random());
  uint16_t r16 = uint16_t(s.random());
  std::memcpy(s.node, &r32, 4);
  std::memcpy(s.node + 4, &r16, 2);
  // The random fallback always has the high bit of its first byte set.
  s.node[0] |= 0x80;
  s.needNode = false;
}
} // namespace

namespace net_detail {

uint64_t GuidTimeNow() {
  using namespace std::chrono;
  // 100-ns units since 1601-01-01, as the identifier's layout expects.
  constexpr uint64_t kUnixToFileTime = 116444736000000000ull;
  uint64_t unix100ns =
      uint64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100);
  uint64_t fileTime = unix100ns + kUnixToFileTime;
  return fileTime / 100 + 0x00146A60E96F4000ull;
}

// Writes the low 56 bits of t into bytes 0-6, least significant first. Byte 7 gets the next 4 bits
// plus 0x10, so its high nibble is always 1.
void GenerateGuid(uint64_t t, uint8_t out[16]) {
  GuidState& s = Guid();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (int i = 0; i < 7; ++i)
    out[i] = uint8_t(t >> (8 * i));
  out[7] = uint8_t(((t >> 56) & 0x0F) + 0x10);
  if (!s.clockSeqInitialised) {
    s.clockSequence = uint16_t(s.random());
    s.clockSeqInitialised = true;
  }
  // A time that does not move past the last one bumps the clock sequence, so two IDs made in the
  // same tick still differ in bytes 8-9.
  if (t <= s.lastTime)
    ++s.clockSequence;
  else
    s.lastTime = t;
  // Keeps 5 bits of the sequence's high byte and forces the top bits to 100.
  out[8] = uint8_t(((s.clockSequence >> 8) & 0x1F) | 0x80);
  out[9] = uint8_t(s.clockSequence & 0xFF);
  if (s.needNode)
    ChooseNode(s);
  std::memcpy(out + 10, s.node, 6);
}

} // namespace net_detail

GloballyUniqueID::GloballyUniqueID() : m_bytes(kSize) {
  net_detail::GenerateGuid(net_detail::GuidTimeNow(), m_bytes.data());
}

GloballyUniqueID::GloballyUniqueID(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

bool GloballyUniqueID::CheckSize() const {
  return NET_ASSERT(IsValidSize(), kModule, "GloballyUniqueID is invalid size");
}

// An empty byte vector also counts as null.
bool GloballyUniqueID::IsNULL() const {
  for (uint8_t b : m_bytes)
    if (b)
      return false;
  return true;
}

// Dashes go before bytes 4, 6, 8 and 10, giving lowercase 8-4-4-4-12 hex. The stream's fill and
// flags are restored afterwards.
void GloballyUniqueID::PrintOn(std::ostream& out) const {
  if (!CheckSize())
    return;
  char fill = out.fill('0');
  auto flags = out.flags();
  for (size_t i = 0; i < kSize; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      out << '-';
    out << std::hex << std::nouppercase << std::setw(2) << unsigned(m_bytes[i]);
  }
  out.flags(flags);
  out.fill(fill);
}

// Reads exactly 32 hex digits in either case. A '-' is accepted only after 8, 12, 16 or 20 digits,
// and the first other character is left unread.
void GloballyUniqueID::ReadFrom(std::istream& in) {
  if (!CheckSize()) {
    in.setstate(std::ios::failbit);
    return;
  }
  in >> std::ws;
  uint8_t bytes[kSize] = {};
  int digits = 0;
  while (digits < 32) {
    int c = in.peek();
    if (c == std::char_traits<char>::eof())
      break;
    int value = -1;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      value = c - 'A' + 10;
    if (value >= 0) {
      in.get();
      // Two digits fill one byte, high nibble first, so "3f" becomes 0x3f.
      bytes[digits / 2] = uint8_t((bytes[digits / 2] << 4) | value);
      ++digits;
    } else if (c == '-' && (digits == 8 || digits == 12 || digits == 16 || digits == 20)) {
      in.get();
    } else {
      break;
    }
  }
  // A short or broken ID zeroes this object and sets failbit rather than keeping partial bytes.
  if (digits < 32) {
    std::fill(m_bytes.begin(), m_bytes.end(), 0);
    in.setstate(std::ios::failbit);
    return;
  }
  std::memcpy(m_bytes.data(), bytes, kSize);
}

std::string GloballyUniqueID::AsString() const {
  std::ostringstream out;
  PrintOn(out);
  return out.str();
}

// Sums the 16 bytes as four little-endian 32-bit words (with unsigned wraparound), mixes in
// shifted copies, and reduces modulo 23, so the result is 0-22.
unsigned GloballyUniqueID::HashFunction() const {
  if (!CheckSize())
    return 0;
  uint32_t sum = 0;
  for (int w = 0; w < 4; ++w)
    sum += uint32_t(m_bytes[w * 4]) | uint32_t(m_bytes[w * 4 + 1]) << 8 |
           uint32_t(m_bytes[w * 4 + 2]) << 16 | uint32_t(m_bytes[w * 4 + 3]) << 24;
  return (sum + (sum >> 25) + (sum >> 15)) % 23;
}

// The size check only reports a problem; the bytes are copied whatever their size.
GloballyUniqueID GloballyUniqueID::Clone() const {
  CheckSize();
  return GloballyUniqueID(m_bytes);
}

std::ostream& operator<<(std::ostream& out, const GloballyUniqueID& id) {
  id.PrintOn(out);
  return out;
}

std::istream& operator>>(std::istream& in, GloballyUniqueID& id) {
  id.ReadFrom(in);
  return in;
}

// ---- PortRange ------------------------------------------------------------

PortRange::PortRange(uint16_t first, uint16_t last)
    : m_first(first), m_last(last), m_current(first), m_set(true) {}

// Hands out ports round-robin under the mutex. For 5000-5999, the call after the one returning
// 5999 returns 5000. An unset range returns 0.
uint16_t PortRange::GetNext() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_set)
    return 0;
  uint16_t port = m_current;
  m_current = (m_current >= m_last) ? m_first : uint16_t(m_current + 1);
  return port;
}

// Heap-allocated and never freed, like the GUID state, so callers during static teardown still
// find it.
PortRange& MediaPortRange() {
  static PortRange* range = new PortRange(5000, 5999);
  return *range;
}

// ---- PassiveTimer ---------------------------------------------------------

void PassiveTimer::Start(uint32_t timeoutMs) {
  // kDisarm turns the timer off; IsExpired then stays false until the next Start.
  if (timeoutMs == kDisarm) {
    m_armed = false;
    m_start = 0;
    m_timeout = 0;
    return;
  }
  m_timeout = timeoutMs;
  m_start = rt::Tick();
  m_armed = true;
}

bool PassiveTimer::IsExpired() const {
  if (!m_armed)
    return false;
  // The elapsed time is taken as a 32-bit difference and compared against the timeout in
  // milliseconds.
  return uint32_t(rt::Tick() - m_start) >= m_timeout;
}

// Restarting a disarmed timer does nothing; it does not arm it.
void PassiveTimer::Restart() {
  if (m_armed)
    m_start = rt::Tick();
}

// ---- SocketEventPumpGroup -------------------------------------------------

SocketEventPumpGroup::SocketEventPumpGroup(std::string name, unsigned maxSockCount, unsigned period,
                                           int priority)
    : m_name(std::move(name)),
      m_maxSockCount(maxSockCount == 0 || maxSockCount > kMaxSockCount ? kMaxSockCount : maxSockCount),
      m_period(period), m_priority(priority) {}

// Joins name, clamped socket count, period and priority with '|', so groups equal in all four
// fields give the same key.
std::string SocketEventPumpGroup::GetKey() const {
  return m_name + "|" + std::to_string(int(m_maxSockCount)) + "|" + std::to_string(m_period) + "|" +
         std::to_string(m_priority);
}

// Built once and kept for the program's life. Every caller gets the same group object.
const SocketEventPumpGroup& RTPPumpGroup() {
  static const SocketEventPumpGroup* group = new SocketEventPumpGroup("RTP", 32, 0, 4);
  return *group;
}

// ---- start-up -------------------------------------------------------------

RandomSeeder::RandomSeeder() { std::srand(rt::Tick()); }

namespace {
// Its constructor seeds std::rand from the tick counter during static initialisation.
RandomSeeder g_randomSeeder;
// Built when the program starts, like the media port range.
[[maybe_unused]] const SocketEventPumpGroup& g_rtpAtStart = RTPPumpGroup();
[[maybe_unused]] PortRange& g_mediaPortsAtStart = MediaPortRange();
} // namespace
