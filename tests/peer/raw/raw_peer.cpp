// A blocking, hand-driven peer that speaks the block format itself.
#include "peer_raw/raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "network/ip_socket.h"
#include "signalling/ymp_handler.h"

namespace peer {

// Binds loopback with a zeroed port so the system picks a free one, then reads the chosen port
// back with getsockname.
RawPeer::RawPeer() {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(m_listen, 4);
  socklen_t size = sizeof addr;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size);
  m_port = ntohs(addr.sin_port);
}

RawPeer::~RawPeer() {
  Close();
  ::close(m_listen);
}

IPPort RawPeer::Address() const { return IPPort(PIPSocket::Address::GetLoopback(), m_port); }

std::string RawPeer::Listener() const { return "127.0.0.1:" + std::to_string(m_port); }

bool RawPeer::Accept() {
  pollfd p{m_listen, POLLIN, 0};
  // Waits up to kWaitMs for a pending connection; a timeout or poll error gives false and leaves
  // m_fd as it was.
  if (::poll(&p, 1, kWaitMs) != 1)
    return false;
  m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
  return m_fd >= 0;
}

bool RawPeer::AcceptKeyed(size_t keySize) {
  if (!Accept())
    return false;
  // The first keySize bytes the other side sends are the raw key, read before any framed block.
  auto key = ReadExact(keySize);
  if (!key)
    return false;
  m_key = *key;
  m_tea.SetKey(m_key);
  return true;
}

void RawPeer::Close() {
  // Resetting m_fd to -1 keeps a second Close, or the destructor after one, from closing the
  // descriptor again.
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}

std::optional<std::vector<uint8_t>> RawPeer::ReadExact(size_t n, int timeoutMs) {
  std::vector<uint8_t> out(n);
  size_t got = 0;
  // recv may return fewer bytes than asked, hence the loop; each poll gets the full timeoutMs
  // anew, so the total wait can exceed it. An orderly close (r == 0) or an error before n bytes
  // gives nullopt.
  while (got < n) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
      return std::nullopt;
    ssize_t r = ::recv(m_fd, out.data() + got, n - got, 0);
    if (r <= 0)
      return std::nullopt;
    got += size_t(r);
  }
  return out;
}

bool RawPeer::HasData(int ms) {
  pollfd p{m_fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

bool RawPeer::SeesEnd(int timeoutMs) {
  pollfd p{m_fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1)
    return false;
  uint8_t byte;
  // Only a zero or failing peek counts as the end; pending data peeks positive and gives false,
  // and MSG_PEEK leaves it for later reads.
  return ::recv(m_fd, &byte, 1, MSG_PEEK) <= 0;
}

void RawPeer::WriteAll(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising SIGPIPE;
    // on any error the rest is dropped.
    ssize_t r = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r <= 0)
      return;
    sent += size_t(r);
  }
}

std::vector<uint8_t> RawPeer::Frame(uint8_t flag, const std::vector<uint8_t>& data) const {
  std::vector<uint8_t> payload(data.size() + 1);
  payload[0] = flag;
  std::copy(data.begin(), data.end(), payload.begin() + 1);
  payload = m_tea.Encrypt(payload);
  // The header is the enciphered payload's length, big-endian; a 16-byte ciphertext gives 0x00
  // 0x10.
  std::vector<uint8_t> out(payload.size() + 2);
  out[0] = uint8_t(payload.size() >> 8);
  out[1] = uint8_t(payload.size());
  std::copy(payload.begin(), payload.end(), out.begin() + 2);
  return out;
}

std::vector<uint8_t> RawPeer::FrameSignal(const YMPSignal& signal) const {
  std::vector<uint8_t> text;
  signal.Encode(text);
  return Frame(YMPHandlerBase::e_blockSignal, text);
}

void RawPeer::SendSignal(const YMPSignal& signal) { WriteAll(FrameSignal(signal)); }

std::optional<std::vector<uint8_t>> RawPeer::ReadBlock(int timeoutMs) {
  auto header = ReadExact(2, timeoutMs);
  if (!header)
    return std::nullopt;
  size_t length = size_t((*header)[0] << 8 | (*header)[1]);
  auto payload = ReadExact(length, timeoutMs);
  if (!payload)
    return std::nullopt;
  return m_tea.Decrypt(*payload);
}

std::optional<YMPSignal> RawPeer::ReadSignal(int timeoutMs) {
  auto block = ReadBlock(timeoutMs);
  // Only a nonempty block whose plain first byte is the signal flag is decoded, and that flag byte
  // is skipped.
  if (!block || block->empty() || (*block)[0] != YMPHandlerBase::e_blockSignal)
    return std::nullopt;
  YMPSignal signal;
  if (!signal.Decode(block->data() + 1, block->size() - 1))
    return std::nullopt;
  return signal;
}

} // namespace peer
