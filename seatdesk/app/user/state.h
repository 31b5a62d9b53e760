// func::IState: a presence state (the protocol's sub-state: 1 normal, 2 busy,
// 3 away, 4 on the phone). Whoever changes it calls the owner's Notify.
#pragma once

#include "pelta/base.h"

namespace func {

class IState : public pelta::IBase {
public:
  virtual int GetState() const = 0;
  // Replaces the state without telling anybody.
  virtual void SetState(int state) = 0;
};

} // namespace func
