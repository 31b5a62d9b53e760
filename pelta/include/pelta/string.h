// A reference-counted text value that crosses the library boundary (device
// names, script values). Not locked: one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "pelta/base.h"

namespace pelta {

class PELTA_API IString : public IBase {
public:
  static std::shared_ptr<IString> New(std::string_view text = {});

  ~IString() override;
  // Never null; "" when empty.
  virtual const char* c_str() const = 0;
  virtual void Assign(std::string_view text) = 0;
  virtual bool IsEmpty() const = 0;
  // True when equal; `ignoreCase` folds ASCII letters only.
  virtual bool Compare(std::string_view text, bool ignoreCase) const = 0;
};

} // namespace pelta
