// ClientSessionData: the record's whole-record operations.
#include "client/session_data.h"

ClientSessionData::Snapshot ClientSessionData::Get() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values;
}

// All three helpers change under one lock, so Get never returns a mix of old and new addresses.
void ClientSessionData::SetHelperAddresses(const IPPort& reflector, const IPPort& udpProxy, const IPPort& fx) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_values.reflectorAddress = reflector;
  m_values.udpProxyAddress = udpProxy;
  m_values.fxAddress = fx;
}

void ClientSessionData::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Assigning a fresh Snapshot clears every field at once.
  m_values = Snapshot();
}
