// The host identity from the password database and uname().
#include "runtime/host_identity.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

namespace rt {

// The user name comes from the password entry of the effective user, else $USER, else stays empty.
// uname is not checked; `system` is zeroed, so a failure leaves all four fields empty.
HostIdentity GetHostIdentity() {
  HostIdentity identity;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
    identity.userName = pw->pw_name;
  else if (const char* env = std::getenv("USER"))
    identity.userName = env;
  utsname system{};
  ::uname(&system);
  identity.nodeName = system.nodename;
  identity.systemName = system.sysname;
  identity.release = system.release;
  identity.machine = system.machine;
  return identity;
}

} // namespace rt
