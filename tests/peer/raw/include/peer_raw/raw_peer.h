// RawPeer: one accepted TCP connection on 127.0.0.1, blocking, with the block
// format (length, flag, enciphered payload) done by hand, so tests can see and
// forge every byte a connection sends. Test equipment, never shipped.
// Not thread-safe: one test thread drives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/ip_port.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_signal.h"

namespace peer {

class RawPeer {
public:
  static constexpr int kWaitMs = 20000; // as long as the tests wait
  static constexpr size_t kConnectionKeySize = 4;

  RawPeer();
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  IPPort Address() const;
  uint16_t Port() const { return m_port; }
  // "127.0.0.1:port".
  std::string Listener() const;

  bool Accept();
  // Accepts and reads the connection key, keying the peer's cipher with it.
  bool AcceptKeyed(size_t keySize = kConnectionKeySize);
  void Close();

  std::optional<std::vector<uint8_t>> ReadExact(size_t n, int timeoutMs = kWaitMs);
  // Whether anything arrives within `ms`.
  bool HasData(int ms);
  // True once the other side has closed its end (after any data).
  bool SeesEnd(int timeoutMs = kWaitMs);
  void WriteAll(const std::vector<uint8_t>& bytes);

  // A whole framed block: header and the enciphered payload.
  std::vector<uint8_t> Frame(uint8_t flag, const std::vector<uint8_t>& data) const;
  std::vector<uint8_t> FrameSignal(const YMPSignal& signal) const;
  void SendSignal(const YMPSignal& signal);

  // The next block's deciphered payload (flag first).
  std::optional<std::vector<uint8_t>> ReadBlock(int timeoutMs = kWaitMs);
  // The next block, when it is a signal that decodes.
  std::optional<YMPSignal> ReadSignal(int timeoutMs = kWaitMs);

  const std::vector<uint8_t>& Key() const { return m_key; }
  YMPCypher::TEA& Cypher() { return m_tea; }
  int Fd() const { return m_fd; }

private:
  int m_listen = -1;
  int m_fd = -1;
  uint16_t m_port = 0;
  std::vector<uint8_t> m_key;
  YMPCypher::TEA m_tea;
};

} // namespace peer
