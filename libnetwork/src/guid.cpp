// Globally unique identifiers: time-based generation from the host's node
// and a clock sequence, and their text form.
#include <charconv>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <istream>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>

#include "guid_generator.h"
#include "network/ip_socket.h"
#include "net_assert.h"
#include "network/guid.h"

namespace {
constexpr const char* kModule = "types";
} // namespace

namespace {
// All fields are guarded by the mutex. The node and clock sequence are filled lazily on the first
// generation, and lastTime holds the largest time value seen so far.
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

// Uses the first interface whose MAC text is 17 characters of the form XX-XX-XX-XX-XX-XX, is not
// kBadMac, and is not all zero. The hex pairs are read at offsets 0, 3, 6 and onward, so the
// separators themselves are not checked. Without such an interface, six random bytes are used with
// the top bit of the first byte set.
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
  s.node[0] |= 0x80;
  s.needNode = false;
}
} // namespace

namespace net_detail {

uint64_t GuidTimeNow() {
  using namespace std::chrono;
  // 100-ns units since 1601-01-01, as the identifier's layout expects.
  constexpr uint64_t kUnixToFileTime = 116444736000000000ull;
  // Integer division drops any part of a 100-ns tick.
  uint64_t unix100ns =
      uint64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100);
  uint64_t fileTime = unix100ns + kUnixToFileTime;
  return fileTime / 100 + 0x00146A60E96F4000ull;
}

void GenerateGuid(uint64_t t, uint8_t out[16]) {
  GuidState& s = Guid();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Bytes 0 to 6 hold the low 56 bits of t, least significant first. Byte 7 holds bits 56-59 plus
  // 0x10, so its high nibble is 1 whenever those bits fit a nibble.
  for (int i = 0; i < 7; ++i)
    out[i] = uint8_t(t >> (8 * i));
  out[7] = uint8_t(((t >> 56) & 0x0F) + 0x10);
  if (!s.clockSeqInitialised) {
    s.clockSequence = uint16_t(s.random());
    s.clockSeqInitialised = true;
  }
  // A time value that is not newer than the last one bumps the clock sequence instead, so two
  // identifiers made in the same tick still differ in bytes 8-9.
  if (t <= s.lastTime)
    ++s.clockSequence;
  else
    s.lastTime = t;
  // Only the low 13 bits of the sequence survive: five bits into byte 8 with its top bit forced
  // on, and eight bits into byte 9.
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

void GloballyUniqueID::PrintOn(std::ostream& out) const {
  if (!CheckSize())
    return;
  char fill = out.fill('0');
  auto flags = out.flags();
  // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex layout. setw is applied per byte
  // because it resets after each output, and the caller's fill and flags are restored afterwards.
  for (size_t i = 0; i < kSize; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      out << '-';
    out << std::hex << std::nouppercase << std::setw(2) << unsigned(m_bytes[i]);
  }
  out.flags(flags);
  out.fill(fill);
}

void GloballyUniqueID::ReadFrom(std::istream& in) {
  if (!CheckSize()) {
    in.setstate(std::ios::failbit);
    return;
  }
  in >> std::ws;
  uint8_t bytes[kSize] = {};
  int digits = 0;
  // Accepts 32 hex digits in either case, with a dash allowed only after 8, 12, 16 or 20 digits.
  // The first other character ends the scan and stays in the stream.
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
      bytes[digits / 2] = uint8_t((bytes[digits / 2] << 4) | value);
      ++digits;
    } else if (c == '-' && (digits == 8 || digits == 12 || digits == 16 || digits == 20)) {
      in.get();
    } else {
      break;
    }
  }
  // Short input zeroes the identifier and sets failbit rather than keeping a partial value.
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

unsigned GloballyUniqueID::HashFunction() const {
  if (!CheckSize())
    return 0;
  uint32_t sum = 0;
  // Adds the four 32-bit little-endian words, folds in higher bits, and reduces modulo 23 to a
  // result from 0 to 22. A single 1 in byte 0 with the rest zero gives 1.
  for (int w = 0; w < 4; ++w)
    sum += uint32_t(m_bytes[w * 4]) | uint32_t(m_bytes[w * 4 + 1]) << 8 |
           uint32_t(m_bytes[w * 4 + 2]) << 16 | uint32_t(m_bytes[w * 4 + 3]) << 24;
  return (sum + (sum >> 25) + (sum >> 15)) % 23;
}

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
