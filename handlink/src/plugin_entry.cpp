// libhandlink.so: the driver's code is linked in whole from its archive; this
// unit gives the module its module object and its version.
#include "handlink/handlink_version.h"
#include "handlink/plugin_factory.h"
#include "handlink_app.h"

// HANDLINK_FILE_VERSION comes from the build, which also names the SONAME.
extern "C" HANDLINK_API const char HandlinkFileVersion[] = HANDLINK_FILE_VERSION;

const char* const ChandlinkApp::kFileVersion = HandlinkFileVersion;
ChandlinkApp* ChandlinkApp::s_instance = nullptr;

ChandlinkApp::ChandlinkApp() { s_instance = this; }
ChandlinkApp::~ChandlinkApp() { s_instance = nullptr; }

namespace {
// Made by the library's static initialisation, destroyed at unload.
ChandlinkApp theApp;
} // namespace
