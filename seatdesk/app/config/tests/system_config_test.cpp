// The settings and their file: defaults, the exact text written, what loads
// from hand-written files, device names checked against the devices present,
// and saves that fail without harm.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"
#include "config/config_run_time.h"
#include "config/config_user.h"
#include "config/config_voice.h"
#include "config/device_name.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "runtime/files.h"
#include "runtime/trace.h"
#include "testsupport/file_mode.h"
#include "util/serializable.h"
#include "wave/virtual_backend.h"

namespace fs = std::filesystem;

namespace {

// This name has XML-special and non-ASCII characters. It is added as both a capture and a playback
// device, so it has to survive both escaping and exact matching.
const std::string kOddName = "A&B <USB> 耳机";
// The exact bytes Save writes for a new configuration: no declaration, no whitespace, empty
// elements for empty strings, the three switches at 1 and a login state of 2.
const std::string kDefaultText =
    "<tagConfig><configVoice><inputDevice/><outputDevice/><useAEC>1</useAEC><userAGC>1</userAGC>"
    "<userDenoise>1</userDenoise></configVoice><configRunTime><callOutList/></configRunTime>"
    "<configUser><mainAccount/><subAccount/><loginState>2</loginState></configUser></tagConfig>";

// A missing file reads as "(missing)", so comparing it with an expected text fails visibly.
std::string Slurp(const std::string& path) { return rt::ReadFile(path).value_or("(missing)"); }

// Writes the text unchanged in binary mode and truncates anything the file held before.
void Spill(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// rfind at position 0 acts as a prefix test, so only lines that begin with the SystemConfig
// warning prefix are counted.
size_t Warnings(const PTrace::Capture& capture) {
  size_t n = 0;
  for (const auto& line : capture.Lines())
    n += line.rfind("WARN\tSystemConfig", 0) == 0;
  return n;
}

class SystemConfigTest : public testing::Test {
protected:
  // Each test gets a new temporary folder and a virtual backend with two capture and two playback
  // devices. The backend is installed before any Load, so the device checks see these devices.
  void SetUp() override {
    char pattern[] = "/tmp/syscfg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    path = rt::JoinPath(folder, "syscfg.ucf");
    devices = wave::VirtualBackend::New();
    devices->AddDevice(wave::Direction::Capture, "Mic");
    devices->AddDevice(wave::Direction::Capture, kOddName);
    devices->AddDevice(wave::Direction::Playback, "Speaker");
    devices->AddDevice(wave::Direction::Playback, kOddName);
    wave::SetBackend(devices);
    cfg = config::IConfig::New();
    cfg->SetPath(path);
  }
  // Restores write permission on the folder before removing it, because the failed-save test
  // leaves it read-only.
  void TearDown() override {
    wave::SetBackend(nullptr);
    ::chmod(folder.c_str(), 0700);
    fs::remove_all(folder);
  }

  config::IConfigVoice& Voice() { return dynamic_cast<config::IConfigVoice&>(*cfg); }
  config::IConfigRunTime& RunTime() { return dynamic_cast<config::IConfigRunTime&>(*cfg); }
  config::IConfigUser& User() { return dynamic_cast<config::IConfigUser&>(*cfg); }
  func::ISerializable& Text() { return dynamic_cast<func::ISerializable&>(*cfg); }
  // The list starts with a stale entry, which shows that GetCallOutList replaces the list rather
  // than appending to it.
  std::vector<std::string> Numbers() {
    std::vector<std::string> list{"stale"};
    RunTime().GetCallOutList(list);
    return list;
  }

  std::string folder, path;
  std::shared_ptr<wave::VirtualBackend> devices;
  std::shared_ptr<config::IConfig> cfg;
};

TEST_F(SystemConfigTest, WithoutAFileEveryDefaultHoldsUntilTheFirstSave) {
  PTrace::Capture capture(1);
  // There is no file at the path yet, so Load returns 0 and logs no warning.
  EXPECT_EQ(cfg->Load(), 0);
  EXPECT_EQ(cfg->IsLoaded(), 0);
  EXPECT_EQ(Voice().GetInputDevice(), "");
  EXPECT_EQ(Voice().GetOutputDevice(), "");
  EXPECT_EQ(Voice().GetUseAEC(), 1);
  EXPECT_EQ(Voice().GetUseAGC(), 1);
  EXPECT_EQ(Voice().GetUseDenoise(), 1);
  EXPECT_TRUE(Numbers().empty());
  EXPECT_EQ(User().GetMainAccount(), "");
  EXPECT_EQ(User().GetSubAccount(), "");
  EXPECT_EQ(User().GetLoginState(), config::kLoginStateBusy);
  EXPECT_EQ(Warnings(capture), 0u); // a first start is not a fault

  // With umask 022, a plainly created file would be 0644. A mode of 0600 shows that Save sets the
  // mode itself.
  testsupport::ScopedUmask umask(022);
  ASSERT_TRUE(cfg->Save());
  EXPECT_EQ(cfg->IsLoaded(), 1);
  EXPECT_EQ(Slurp(path), kDefaultText);
  EXPECT_EQ(testsupport::PermissionBits(path), 0600u);

  // A configuration without a path can neither load nor save.
  auto empty = config::IConfig::New();
  EXPECT_EQ(empty->Load(), 0); // no path
  EXPECT_FALSE(empty->Save());
}

TEST_F(SystemConfigTest, SerializeWritesTheElementsInOrder) {
  Voice().SetInputDevice("Mic");
  Voice().SetUseDenoise(0);
  // Each number is written with a bar after it, including the last one.
  RunTime().SetCallOutList({"013800", "8001"});
  User().SetMainAccount("acme");
  User().SetSubAccount("1001");
  User().SetLoginState(config::kLoginStateIdle);
  std::string text;
  ASSERT_TRUE(Text().Serialize(text));
  EXPECT_EQ(text, "<tagConfig><configVoice><inputDevice>Mic</inputDevice><outputDevice/><useAEC>1</useAEC>"
                  "<userAGC>1</userAGC><userDenoise>0</userDenoise></configVoice><configRunTime>"
                  "<callOutList>013800|8001|</callOutList></configRunTime><configUser><mainAccount>acme"
                  "</mainAccount><subAccount>1001</subAccount><loginState>1</loginState></configUser></tagConfig>");
}

TEST_F(SystemConfigTest, EveryValueSurvivesSaveAndLoad) {
  Voice().SetInputDevice(kOddName);
  Voice().SetOutputDevice(kOddName);
  Voice().SetUseAEC(0);
  Voice().SetUseAGC(1);
  Voice().SetUseDenoise(0);
  // The numbers and the account contain XML-special and non-ASCII characters, so escaping is
  // tested in both directions.
  RunTime().SetCallOutList({"0755-1234", "<&>", "分机"});
  User().SetMainAccount("企业 & <co>");
  User().SetSubAccount("8001");
  User().SetLoginState(config::kLoginStateIdle);
  ASSERT_TRUE(cfg->Save());

  auto back = config::IConfig::New();
  back->SetPath(path);
  ASSERT_EQ(back->Load(), 1);
  EXPECT_EQ(back->IsLoaded(), 1);
  std::string a, b;
  ASSERT_TRUE(Text().Serialize(a));
  ASSERT_TRUE(dynamic_cast<func::ISerializable&>(*back).Serialize(b));
  // Comparing the serialized texts compares every field in one check.
  EXPECT_EQ(a, b);
  EXPECT_EQ(dynamic_cast<config::IConfigVoice&>(*back).GetInputDevice(), kOddName);
  EXPECT_EQ(dynamic_cast<config::IConfigUser&>(*back).GetMainAccount(), "企业 & <co>");
}

TEST_F(SystemConfigTest, DeviceNamesMatchExactlyOrFallBackToTheDefault) {
  struct Row {
    bool capture;
    std::string name, loaded;
  } rows[] = {
      {true, "Mic", "Mic"},
      {true, "mic", ""},          // letters in another case are another device
      {true, " Mic", ""},
      {true, "Unplugged", ""},
      {false, kOddName, kOddName},
      {false, "Mic", ""},         // a capture device is no playback device
  };
  // Each row checks that the two calls agree: a name is kept exactly when HasDevice returns true.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string name = r.name;
    config::ValidateDeviceName(r.capture, name);
    EXPECT_EQ(name, r.loaded);
    EXPECT_EQ(config::HasDevice(r.capture, r.name), !r.loaded.empty());
  }
  // No Headset device is present, so Load clears the input device and keeps Speaker.
  Spill(path, "<tagConfig><configVoice><inputDevice>Headset</inputDevice><outputDevice>Speaker</outputDevice>"
              "</configVoice></tagConfig>");
  ASSERT_EQ(cfg->Load(), 1);
  EXPECT_EQ(Voice().GetInputDevice(), "");
  EXPECT_EQ(Voice().GetOutputDevice(), "Speaker");

  // A backend with no devices still yields a list, so the name is cleared. Only a failure to list
  // the devices keeps a name.
  wave::SetBackend(wave::VirtualBackend::New()); // no devices at all
  std::string name = "Speaker";
  config::ValidateDeviceName(false, name);
  EXPECT_EQ(name, "");
}

TEST_F(SystemConfigTest, HandWrittenFilesLoadAsTheyAlwaysHave) {
  struct Row {
    const char* what;
    std::string text;
    int aec, agc, denoise, loginState;
    std::vector<std::string> numbers;
  } rows[] = {
      {"empty pieces are skipped", "<tagConfig><configRunTime><callOutList>a||b|</callOutList></configRunTime></tagConfig>",
       1, 1, 1, 2, {"a", "b"}},
      {"last number without a bar", "<tagConfig><configRunTime><callOutList>|a|b</callOutList></configRunTime></tagConfig>",
       1, 1, 1, 2, {"a", "b"}},
      {"switches carry the text before them", "<tagConfig><configVoice><useAEC>0</useAEC></configVoice></tagConfig>",
       0, 0, 0, 2, {}},
      {"a missing useAEC reads 0", "<tagConfig><configVoice><userAGC>1</userAGC></configVoice></tagConfig>",
       0, 1, 1, 2, {}},
      {"a missing loginState reads 0", "<tagConfig><configUser><mainAccount>x</mainAccount></configUser></tagConfig>",
       1, 1, 1, 0, {}},
      {"indented, any root name", "<cfg>\n  <configUser>\n    <loginState>1</loginState>\n  </configUser>\n</cfg>\n",
       1, 1, 1, 1, {}},
      {"not a number reads 0", "<tagConfig><configVoice><useAEC>on</useAEC><userAGC>1x</userAGC>"
                              "<userDenoise/></configVoice></tagConfig>",
       0, 1, 0, 2, {}},
  };
  // Each row gets a new configuration, so earlier rows cannot leak values into it, whether
  // defaults or appended numbers.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cfg = config::IConfig::New();
    cfg->SetPath(path);
    Spill(path, r.text);
    // Every one of these files counts as read, even where a section is missing.
    EXPECT_EQ(cfg->Load(), 1);
    EXPECT_EQ(Voice().GetUseAEC(), r.aec);
    EXPECT_EQ(Voice().GetUseAGC(), r.agc);
    EXPECT_EQ(Voice().GetUseDenoise(), r.denoise);
    EXPECT_EQ(User().GetLoginState(), r.loginState);
    EXPECT_EQ(Numbers(), r.numbers);
  }
}

TEST_F(SystemConfigTest, ABadFileChangesNothingWithOneWarning) {
  struct Row {
    const char* what;
    std::string text;
    int load;
  } rows[] = {
      {"not well-formed", "<tagConfig><configUser><loginState>1</loginState></configUser>", 1},
      {"not XML at all", "\x01\x02 binary", 1},
      {"over 1 MiB", "<tagConfig><configUser><loginState>1</loginState></configUser><pad>" +
                         std::string(1 << 20, 'x') + "</pad></tagConfig>", 0},
  };
  // The unparsable rows still load as 1, but the oversized row returns 0 because it is rejected
  // before reading. Each row logs exactly one warning.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cfg = config::IConfig::New();
    cfg->SetPath(path);
    Spill(path, r.text);
    PTrace::Capture capture(1);
    EXPECT_EQ(cfg->Load(), r.load);
    EXPECT_EQ(Warnings(capture), 1u);
    std::string text;
    ASSERT_TRUE(Text().Serialize(text));
    // Every row serializes to the defaults, which shows that no partial value was applied.
    EXPECT_EQ(text, kDefaultText);
  }
  // A folder where the file should be cannot be read as one.
  fs::remove(path);
  // A directory at the path returns 0 with one warning.
  fs::create_directory(path);
  PTrace::Capture capture(1);
  EXPECT_EQ(cfg->Load(), 0);
  EXPECT_EQ(Warnings(capture), 1u);

  // Nor a FIFO (no hang) or an endless device behind a link.
  fs::remove(path);
  // The FIFO and the link to /dev/zero are both rejected without blocking. Each adds a warning to
  // the same capture, so the count reaches 3.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(cfg->Load(), 0);
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
  EXPECT_EQ(cfg->Load(), 0);
  EXPECT_EQ(Warnings(capture), 3u);
}

TEST_F(SystemConfigTest, AShorterSaveLeavesNoTraceOfTheLongerFile) {
  // Fifty numbers and a 200-character account make the first file much longer than the default
  // text.
  RunTime().SetCallOutList(std::vector<std::string>(50, "13800138000"));
  User().SetMainAccount(std::string(200, 'm'));
  ASSERT_TRUE(cfg->Save());
  auto shorter = config::IConfig::New();
  shorter->SetPath(path);
  ASSERT_TRUE(shorter->Save());
  // The exact default text, with no leftover tail, shows that the shorter save replaced the whole
  // file.
  EXPECT_EQ(Slurp(path), kDefaultText);
}

TEST_F(SystemConfigTest, AFailedSaveKeepsTheOldFileWhole) {
  User().SetMainAccount("old");
  ASSERT_TRUE(cfg->Save());
  const std::string old = Slurp(path);

  User().SetMainAccount("new");
  // A read-only folder prevents creating the temporary file, so the save fails.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  {
    // The superuser writes anywhere: save as nobody for this one call.
    const bool root = ::geteuid() == 0;
    if (root) {
      // Switches the effective user for this single Save call.
      ASSERT_EQ(::seteuid(65534), 0);
    }
    PTrace::Capture capture(1);
    EXPECT_FALSE(cfg->Save());
    if (root) {
      // Switches back to root before the warning check, so the rest of the test runs with the
      // original rights.
      ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(Warnings(capture), 1u);
  }
  EXPECT_EQ(Slurp(path), old);
  // The only entry left in the folder is the original file.
  EXPECT_EQ(fs::directory_iterator(folder)->path(), path); // no temporary left
  ::chmod(folder.c_str(), 0700);

  // A value XML cannot carry fails before the file is touched.
  User().SetMainAccount(std::string("bad\x01", 4));
  PTrace::Capture capture(1);
  EXPECT_FALSE(cfg->Save());
  EXPECT_EQ(Warnings(capture), 1u);
  EXPECT_EQ(Slurp(path), old);
}

TEST_F(SystemConfigTest, ObserversHearNotifyOnly) {
  struct Counter : corvane::IObserver {
    int calls = 0;
    corvane::IObservable* source = nullptr;
    void OnUpdate(corvane::IObservable* s) override {
      ++calls;
      source = s;
    }
  };
  auto counter = std::make_shared<Counter>();
  auto& observable = dynamic_cast<corvane::IObservable&>(*cfg);
  observable.Attach(counter);
  // Calling a setter alone notifies no one.
  Voice().SetUseAEC(0);
  EXPECT_EQ(counter->calls, 0);
  observable.Notify();
  EXPECT_EQ(counter->calls, 1);
  // The source passed to the observer is the IObservable view of the same configuration object.
  EXPECT_EQ(counter->source, &observable);
}

} // namespace
