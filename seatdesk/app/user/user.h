// qel::user::IUser: the logged-in agent. Its other sides are reached by a
// dynamic cast: func::IState (presence), cmd::ICurUserInfo (account data) and
// corvane::IObservable (whoever changes the presence notifies, and the
// client session sends it to the server). GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmd/base_user_info.h"
#include "pelta/base.h"

namespace qel::user {

class IUser : public pelta::IBase {
public:
  // How far the start after login has come; it only grows.
  enum ReadyStage {
    e_loggedIn = 0,      // just logged in
    e_homePageLoaded = 1, // set by the web pages
    e_loginStateSet = 2,  // the call bar applied the state chosen for after login
  };

  // Identity: id 0, empty name, number = `loginNumber`; presence 0; stage 0.
  static std::shared_ptr<IUser> New(const std::string& loginNumber);

  virtual int64_t GetUserID() const = 0;
  virtual void SetUserID(int64_t userID) = 0;
  virtual std::string GetUserName() const = 0;
  virtual void SetUserName(const std::string& name) = 0;
  virtual std::string GetUserNumber() const = 0;
  virtual void SetUserNumber(const std::string& number) = 0;
  virtual void CopyTo(const std::shared_ptr<cmd::IBaseUserInfo>& target) const = 0;
  // Always 0.
  virtual int GetUserFlag() const = 0;
  virtual int GetReadyStage() const = 0;
  virtual void SetReadyStage(int stage) = 0;
};

} // namespace qel::user
