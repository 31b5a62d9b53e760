// ClientUserData: the normalised password a session logged in with and the
// user information merged so far. One lock guards both; getters copy under
// it, from any thread, and never wait for the session's state lock.
#pragma once

#include <mutex>
#include <string>

#include "protocol/ymp_enums.h"
#include "protocol/ymp_records.h"
#include "protocol/ymp_signal.h"

class ClientUserData {
public:
  std::string GetPassword() const;
  void SetPassword(const std::string& password);
  // The record nested under e_sig_baseUserInfo in the user information.
  BaseUserInfo GetBaseUserInfo() const;
  YMPSignal GetUserInfo() const;
  // Element by element: a tag received again is replaced, others stay.
  void MergeUserInfo(const YMPSignal& info);
  void Reset();

private:
  mutable std::mutex m_mutex;
  std::string m_password;
  YMPSignal m_userInfo{e_sig_userInfo};
};
