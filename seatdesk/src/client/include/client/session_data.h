// ClientSessionData: what the login and the server told about a session
// (guid, keys, server and helper addresses, URL, online count). One lock
// guards the whole record; every getter copies its field under it, from any
// thread, and never waits for the session's state lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "network/ip_port.h"

class ClientSessionData {
public:
  struct Snapshot {
    std::vector<uint8_t> guid;
    std::vector<uint8_t> sessionKey;
    std::string serverName;
    IPPort serverAddress;
    IPPort reflectorAddress;
    IPPort udpProxyAddress;
    IPPort fxAddress;
    std::string url;
    int onlineCount = 0;
  };

  // The whole record, as it was at one moment.
  Snapshot Get() const;

  std::vector<uint8_t> GetGUID() const { return Read(&Snapshot::guid); }
  std::vector<uint8_t> GetSessionKey() const { return Read(&Snapshot::sessionKey); }
  std::string GetServerName() const { return Read(&Snapshot::serverName); }
  IPPort GetServerAddress() const { return Read(&Snapshot::serverAddress); }
  IPPort GetReflectorAddress() const { return Read(&Snapshot::reflectorAddress); }
  IPPort GetUdpProxyAddress() const { return Read(&Snapshot::udpProxyAddress); }
  IPPort GetFxAddress() const { return Read(&Snapshot::fxAddress); }
  std::string GetURL() const { return Read(&Snapshot::url); }
  int GetOnlineCount() const { return Read(&Snapshot::onlineCount); }

  void SetGUID(const std::vector<uint8_t>& guid) { Write(&Snapshot::guid, guid); }
  void SetSessionKey(const std::vector<uint8_t>& key) { Write(&Snapshot::sessionKey, key); }
  void SetServerName(const std::string& name) { Write(&Snapshot::serverName, name); }
  void SetServerAddress(const IPPort& address) { Write(&Snapshot::serverAddress, address); }
  void SetHelperAddresses(const IPPort& reflector, const IPPort& udpProxy, const IPPort& fx);
  void SetURL(const std::string& url) { Write(&Snapshot::url, url); }
  void SetOnlineCount(int count) { Write(&Snapshot::onlineCount, count); }
  // Empty texts and keys, every address any:0, online count 0.
  void Reset();

private:
  template <typename T>
  T Read(T Snapshot::*field) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.*field;
  }
  template <typename T>
  void Write(T Snapshot::*field, const T& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.*field = value;
  }

  mutable std::mutex m_mutex;
  Snapshot m_values;
};
