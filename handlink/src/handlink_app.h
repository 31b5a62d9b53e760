// ChandlinkApp: the plug-in's module object. One is made when the library is
// loaded and goes when it is unloaded; it has no behaviour of its own. The
// library's version block is kept with it.
#pragma once

class ChandlinkApp {
public:
  // The version block.
  static const char* const kFileVersion;
  static constexpr const char* kDescription = "handlink DLL";
  static constexpr const char* kInternalName = "handlink";

  ChandlinkApp();
  ~ChandlinkApp();
  ChandlinkApp(const ChandlinkApp&) = delete;
  ChandlinkApp& operator=(const ChandlinkApp&) = delete;

  // The library's one instance; null before it is made and after it went.
  static ChandlinkApp* Get() { return s_instance; }

private:
  static ChandlinkApp* s_instance;
};
