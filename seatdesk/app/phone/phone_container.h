// phone::IPhoneContainer: the agent's calls, keyed by call id. Accepts or
// refuses the calls the server offers, and forgets a phone once it has
// ended. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"

namespace phone {

class IPhone;

class IPhoneContainer : public pelta::IBase {
public:
  // Empty; also a corvane::IObserver (of the response queue and of its
  // phones) and a corvane::IObservable (told when an incoming call is
  // registered).
  static std::shared_ptr<IPhoneContainer> New();

  // Hangs up every call still running (772, this side) and forgets all.
  virtual void HangUpAll() = 0;
  // 0 when a phone of that call id is registered already.
  virtual int AddPhone(const std::shared_ptr<IPhone>& phone) = 0;
  // Null when not registered.
  virtual std::shared_ptr<IPhone> RemovePhone(const std::string& callId) = 0;
  virtual int GetCount() const = 0;
  virtual int HasPhone(const std::shared_ptr<IPhone>& phone) const = 0;
  // Also finds the current phone and the last few ended ones.
  virtual std::shared_ptr<IPhone> GetPhone(const std::string& callId) const = 0;
  // 1 once an incoming call has been registered.
  virtual int GetLastEvent() const = 0;
  // The phone of the last incoming call accepted; may be null.
  virtual std::shared_ptr<IPhone> GetCurrentPhone() const = 0;
};

} // namespace phone
