// The built-in conversion drivers: linear PCM (width, channels, rate) and MPEG
// Layer-3 decoding. Each driver object is shared; its converters are not.
#pragma once

#include <memory>

#include "acm/acm.h"

namespace acm::detail {

std::shared_ptr<Driver> MakePcmDriver();
std::shared_ptr<Driver> MakeMp3Driver();

} // namespace acm::detail
