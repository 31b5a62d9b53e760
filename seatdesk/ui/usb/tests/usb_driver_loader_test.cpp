// The plug-in loader over a temporary folder: the handset plug-in loads,
// everything else is skipped with one warning naming it and why, and what a
// library made is released before the library closes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "handlink/plugin_usb_driver.h"
#include "handlink/usb_plugin_manager.h"
#include "handsetsim/test_side.h"
#include "plugin_folder.h"
#include "plugin_probe.h"
#include "runtime/trace.h"
#include "usb/usb_driver_loader.h"

using USBController::CUsbDriverLoader;
using usbtest::PluginFolder;

namespace {

// A do-nothing manager for Open to report to; every event and control call is ignored and Control
// returns 0.
class NullSink : public IUSBPluginManager {
public:
  void OnDeviceEvent(int, int) override {}
  void AddListener(wxWindow*) override {}
  void RemoveListener(wxWindow*) override {}
  int Control(int, int, const char*) override { return 0; }
};

// Counts the lines that contain the fragment, each line at most once however often the fragment
// appears in it.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& fragment) {
  size_t n = 0;
  for (const std::string& line : lines)
    n += line.find(fragment) != std::string::npos ? 1 : 0;
  return n;
}

} // namespace

TEST(UsbDriverLoader, LoadsTheHandsetPluginAndSkipsEverythingElse) {
  PluginFolder folder;
  folder.AddHandsetPlugin();
  folder.Add(PLUGIN_NO_FACTORY_PATH, "no_factory.so");
  folder.Add(PLUGIN_NULL_PATH, "null.so");
  folder.Add(PLUGIN_NOT_DRIVER_PATH, "not_driver.so");
  folder.Add(PLUGIN_UNRESOLVED_PATH, "unresolved.so");
  // A text file, an empty file, a directory and a fifo sit beside the libraries, and all but the
  // text file carry a library's suffix.
  std::ofstream(folder.PathOf("readme.txt")) << std::string(200, 'x');
  std::ofstream(folder.PathOf("empty.so"));
  std::filesystem::create_directory(folder.PathOf("folder.so"));
  // The fifo is expected to be turned away as not a regular file, like the directory.
  ASSERT_EQ(::mkfifo(folder.PathOf("fifo.so").c_str(), 0600), 0);

  struct Skipped {
    const char* name;
    const char* why;
  };
  // Each entry and the reason its warning must give after the full path and a colon; each is
  // warned about exactly once.
  const Skipped skipped[] = {
      {"no_factory.so", "no CreateInstance"},
      {"null.so", "CreateInstance made nothing"},
      {"not_driver.so", "not a USB driver"},
      {"unresolved.so", "undefined symbol: HandsetVendorOpen"},
      {"readme.txt", "invalid ELF header"},
      {"empty.so", "file too short"},
      {"folder.so", "not a regular file"},
      {"fifo.so", "not a regular file"},
  };

  // Cleared first, so events left by earlier loads in this process don't come before this run's
  // three.
  usbprobe::Clear();
  PTrace::Capture trace(3);
  CUsbDriverLoader loader;
  loader.Load(folder.Path());

  ASSERT_EQ(loader.Drivers().size(), 1u);
  EXPECT_STREQ(loader.Drivers()[0]->GetVID(), "6993");
  EXPECT_STREQ(loader.Drivers()[0]->GetPID(), "B001");
  const std::vector<std::string> lines = trace.Lines();
  // The total warning count equals the skipped entries, so the handset plug-in loaded without any
  // warning.
  EXPECT_EQ(CountContaining(lines, "WARN\t"), std::size(skipped));
  for (const Skipped& s : skipped) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(CountContaining(lines, "WARN\tCUsbDriverLoader skipped " + folder.PathOf(s.name) + ": "), 1u);
    EXPECT_EQ(CountContaining(lines, folder.PathOf(s.name) + ": " + s.why), 1u);
  }
  EXPECT_EQ(CountContaining(lines, "INFO\tCUsbDriverLoader loaded " + folder.PathOf("libhandlink.so")), 1u);
  // The object that was not a driver went before its library did.
  EXPECT_EQ(usbprobe::Events(), (std::vector<std::string>{"made", "released", "unloaded"}));
}

// The missing folder must be created as a directory whose permission bits are 0755, and a loader
// with no drivers finds none for a handset path.
TEST(UsbDriverLoader, CreatesAMissingFolder) {
  PluginFolder parent;
  const std::string folder = parent.PathOf("Plugins");
  CUsbDriverLoader loader;
  loader.Load(folder);
  EXPECT_TRUE(loader.Drivers().empty());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(loader.FindDriver("usb#vid_6993&pid_b001#1-1"), nullptr);
}

TEST(UsbDriverLoader, FindsTheDriverByVendorAndProductInAnyCase) {
  PluginFolder folder;
  folder.AddHandsetPlugin();
  CUsbDriverLoader loader;
  loader.Load(folder.Path());
  ASSERT_EQ(loader.Drivers().size(), 1u);
  IPluginUSBDriver* handset = loader.Drivers()[0];
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"usb#vid_6993&pid_b001#1-1", true},
      {"USB#VID_6993&PID_B001#1-2", true},
      {"\\\\?\\usb#Vid_6993&Pid_b001#5&2a3c&0&1#{a5dcbf10}", true},
      {"usb#vid_6993&pid_b002#1-1", false},
      {"usb#vid_0781&pid_5567#2-1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(loader.FindDriver(c.path), c.found ? handset : nullptr);
  }
}

// Loading the same folder twice still leaves one driver, so a reload replaces rather than adds;
// each round opens it against the null sink and the simulator then holds a callback.
TEST(UsbDriverLoader, UnloadReleasesOpenDriversAndReloadKeepsOne) {
  handsetsim::Reset();
  PluginFolder folder;
  folder.AddHandsetPlugin();
  NullSink sink;
  CUsbDriverLoader loader;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    loader.Load(folder.Path());
    ASSERT_EQ(loader.Drivers().size(), 1u);
    ASSERT_EQ(loader.Drivers()[0]->Open(&sink), 1);
    EXPECT_TRUE(handsetsim::HasCallback());
  }
  // Releasing closed the open driver and took its callback away before the
  // library went; keys pressed now reach nobody.
  loader.Unload();
  EXPECT_FALSE(handsetsim::HasCallback());
  EXPECT_TRUE(loader.Drivers().empty());
  // The key must reach no callback; WaitIdle lets the simulator finish handling it before the test
  // ends.
  handsetsim::PressKey(130);
  handsetsim::WaitIdle();
}
