// The root of every interface the library exports. Objects are handed out only
// as shared pointers to an interface and die inside the library.
#pragma once

#include "pelta/util/library.h"

namespace pelta {

class PELTA_API IBase {
public:
  virtual ~IBase();
};

} // namespace pelta
