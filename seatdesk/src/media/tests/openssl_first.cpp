// OpenSSL registers its clean-up to run at exit when it is first used. Used
// here, before main and so before any pool thread exists, that clean-up runs
// after the pool has ended its threads at exit; otherwise a pump thread that
// drew a key could free its OpenSSL state after OpenSSL already had.
#include "protocol/ymp_cypher.h"

namespace {
const YMPCypher::RandomKey g_openSslFirst(1);
} // namespace
