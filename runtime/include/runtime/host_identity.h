// The host and the user this program runs as, in the operating system's own
// words: what a client tells a server about where it runs. Any thread.
#pragma once

#include <string>

namespace rt {

struct HostIdentity {
  std::string userName;   // the effective user's login name, else $USER, else empty
  std::string nodeName;   // the host's network name
  std::string systemName; // the kernel's name ("Linux")
  std::string release;    // the kernel's release
  std::string machine;    // the hardware name ("x86_64")
};

HostIdentity GetHostIdentity();

} // namespace rt
