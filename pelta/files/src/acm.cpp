// The format converter: up to three conversion stages of the conversion
// layer, with low-pass filters around rate changes, chained through PCM when
// one stage cannot convert directly.
#include "acm_impl.h"

namespace pelta::codec {

IACM::~IACM() = default;

std::shared_ptr<IACM> IACM::New() { return std::make_shared<impl::ACM>(); }

} // namespace pelta::codec
