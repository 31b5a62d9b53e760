// ClientUserData: password and merged user information under one lock.
#include "client/user_data.h"

#include "protocol/sig_wrappers.h"

std::string ClientUserData::GetPassword() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_password;
}
void ClientUserData::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_password = password;
}
BaseUserInfo ClientUserData::GetBaseUserInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  BaseUserInfo user;
  // Sig::Wrap takes a pointer to a signal that is not const, and this method is const, so it reads
  // from a local copy while the lock is held.
  YMPSignal copy = m_userInfo;
  Sig::Wrap(&copy).GetUserRecord(user);
  return user;
}
YMPSignal ClientUserData::GetUserInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_userInfo;
}
void ClientUserData::MergeUserInfo(const YMPSignal& info) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each tag in info overwrites the stored value for that tag or adds it, and tags missing from
  // info keep their old values.
  for (const auto& [tag, value] : info.GetElements())
    m_userInfo.SetRaw(tag, value);
}
void ClientUserData::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_password.clear();
  // Leaves an empty userInfo signal, so the next login's merge starts from no tags at all.
  m_userInfo = YMPSignal(e_sig_userInfo);
}
