// A reference-counted name/value pair of shared values (script values).
// Not locked: one thread at a time.
#pragma once

#include <memory>

#include "pelta/base.h"

namespace pelta {

class PELTA_API IPair : public IBase {
public:
  static std::shared_ptr<IPair> New();

  ~IPair() override;
  virtual std::shared_ptr<IBase> GetFirst() const = 0;
  virtual void SetFirst(std::shared_ptr<IBase> value) = 0;
  virtual std::shared_ptr<IBase> GetSecond() const = 0;
  virtual void SetSecond(std::shared_ptr<IBase> value) = 0;
};

} // namespace pelta
