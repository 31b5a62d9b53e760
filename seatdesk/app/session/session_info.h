// qel::client::ISessionInfo: what the server told the session: its address,
// the session's guid and key, a URL, the helper servers' addresses, the
// server's name and online count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/ip_port.h"
#include "pelta/base.h"

namespace qel::client {

class ISessionInfo : public pelta::IBase {
public:
  virtual void Reset() = 0;
  virtual IPPort GetServerAddress() const = 0;
  virtual void SetServerAddress(const IPPort& address) = 0;
  virtual std::vector<uint8_t> GetGuid() const = 0;
  virtual void SetGuid(const std::vector<uint8_t>& guid) = 0;
  virtual std::vector<uint8_t> GetSessionKey() const = 0;
  virtual void SetSessionKey(const std::vector<uint8_t>& key) = 0;
  virtual std::string GetUrl() const = 0;
  virtual void SetUrl(const std::string& url) = 0;
  virtual IPPort GetReflectorAddress() const = 0;
  virtual void SetReflectorAddress(const IPPort& address) = 0;
  virtual IPPort GetUdpProxyAddress() const = 0;
  virtual void SetUdpProxyAddress(const IPPort& address) = 0;
  virtual IPPort GetFxAddress() const = 0;
  virtual void SetFxAddress(const IPPort& address) = 0;
  virtual std::string GetServerName() const = 0;
  virtual void SetServerName(const std::string& name) = 0;
  virtual int GetOnlineCount() const = 0;
  virtual void SetOnlineCount(int count) = 0;
};

} // namespace qel::client
