// SocketUDP: a non-blocking datagram socket with an optional default
// destination for Write. Any thread may write; the destination has its own lock.
#pragma once

#include <mutex>

#include "network/socket_base.h"

class SocketUDP : public SocketBase {
public:
  explicit SocketUDP(EventSink* sink = nullptr);
  ~SocketUDP() override;

  // The destination of Write; port 0 means the connected path (plain send).
  void SetSendAddress(const IPPort& address);
  IPPort GetSendAddress() const;

  bool Write(const void* data, size_t& length) override;
  const char* GetClass() const override { return "SocketUDP"; }

private:
  mutable std::mutex m_sendMutex;
  IPPort m_sendAddress;
};
