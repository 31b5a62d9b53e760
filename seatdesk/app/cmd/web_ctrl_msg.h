// cmd::IWebCtrlMsg: navigation of the current web tab.
#pragma once

#include <memory>

#include "pelta/base.h"

namespace cmd {

class IWebCtrlMsg : public pelta::IBase {
public:
  enum Op { e_back = 1, e_forward = 2, e_refresh = 4, e_close = 5 };

  // Operation 0.
  static std::shared_ptr<IWebCtrlMsg> New();

  virtual int GetOp() const = 0;
  virtual void SetOp(int op) = 0;
};

} // namespace cmd
