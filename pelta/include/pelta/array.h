// A reference-counted list of shared values in insertion order (device lists,
// script arrays). Not locked: one thread at a time.
#pragma once

#include <memory>

#include "pelta/base.h"

namespace pelta {

class PELTA_API IArray : public IBase {
public:
  static std::shared_ptr<IArray> New();

  ~IArray() override;
  // Empty when `index` is out of range.
  virtual std::shared_ptr<IBase> At(unsigned index) const = 0;
  // Ignored when `index` is out of range.
  virtual void Set(unsigned index, std::shared_ptr<IBase> value) = 0;
  virtual void Append(std::shared_ptr<IBase> value) = 0;
  virtual unsigned Count() const = 0;
  virtual void Clear() = 0;
};

} // namespace pelta
