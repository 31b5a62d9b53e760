// The plug-in's version as the desktop's loader finds it: the exported file
// version and the SONAME of the loaded library.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <gtest/gtest.h>

#include <string>

#include "handlink/handlink_version.h"

namespace {

// DT_SONAME of a loaded library, "" when it has none.
std::string SoName(void* library) {
  link_map* map = nullptr;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map)
    return {};
  ElfW(Addr) strtab = 0;
  ElfW(Xword) soname = 0;
  bool hasSoname = false;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB)
      strtab = d->d_un.d_ptr;
    else if (d->d_tag == DT_SONAME) {
      soname = d->d_un.d_val;
      hasSoname = true;
    }
  }
  if (!hasSoname || !strtab)
    return {};
  // Some loaders leave the table's address unrelocated.
  if (strtab < map->l_addr)
    strtab += map->l_addr;
  return reinterpret_cast<const char*>(strtab + soname);
}

TEST(HandlinkVersion, TheLoadedPluginTellsItsFileVersionAndSoname) {
  void* library = ::dlopen(HANDLINK_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  const auto* version = static_cast<const char*>(::dlsym(library, kHandlinkVersionSymbol));
  ASSERT_NE(version, nullptr) << "no " << kHandlinkVersionSymbol;
  EXPECT_STREQ(version, "1.0.159.0");
  EXPECT_EQ(SoName(library), "libhandlink.so.1");
  EXPECT_EQ(::dlclose(library), 0);
}

} // namespace
