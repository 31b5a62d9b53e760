/*
 * Tests rt::Settings, a per-user key and value store kept under XDG_CONFIG_HOME, and the file
 * helpers it writes with. Each SettingsTest points XDG_CONFIG_HOME at a folder named after the
 * process id and removes that folder afterwards, so every test starts with no settings. The tests
 * cover awkward keys and values that must survive a reopen, atomic whole-file replacement, file
 * modes under several umasks, paths that are not readable regular files, and a read cache that
 * still notices outside changes. A trace capture counts the warnings Settings emits.
 */
#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/files.h"
#include "runtime/trace.h"
#include "testsupport/file_mode.h"

namespace {

namespace fs = std::filesystem;

// Each captured line adds at most one, however many times the marker appears in it.
size_t Warnings(const PTrace::Capture& capture) {
  size_t n = 0;
  for (const auto& line : capture.Lines())
    n += line.find("WARN\tSettings") != std::string::npos;
  return n;
}

// Bytes this process has read through read() so far.
size_t BytesRead() {
  // The Linux file holds "name: number" pairs; rchar counts bytes returned by read calls,
  // including reads served from the page cache, and 0 is returned when it is not found.
  std::ifstream io("/proc/self/io");
  std::string name;
  size_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:")
      return value;
  return 0;
}

// The superuser reads anything: be nobody for one scope.
class AsNobody {
public:
  // Only an effective root switches, to user 65534; if that switch fails m_root is cleared, so the
  // destructor does not try to switch back.
  AsNobody() : m_root(::geteuid() == 0) {
    if (m_root && ::seteuid(65534) != 0)
      m_root = false;
  }
  // Aborts rather than let later tests run without the root rights they started with.
  ~AsNobody() {
    if (m_root && ::seteuid(0) != 0)
      std::abort();
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

private:
  bool m_root;
};

struct SettingsTest : ::testing::Test {
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("settings_test." + std::to_string(getpid()));
  // Overwrite is 1, so any value from the environment is replaced for the test.
  void SetUp() override { setenv("XDG_CONFIG_HOME", home.c_str(), 1); }
  void TearDown() override {
    std::filesystem::remove_all(home);
    unsetenv("XDG_CONFIG_HOME");
  }
};

TEST_F(SettingsTest, ValuesSurviveAReopenUnderTheConfigFolder) {
  {
    rt::Settings s("seatdesk/settings");
    EXPECT_FALSE(s.Get("Record").has_value());
    EXPECT_EQ(s.Get("Record", "default"), "default");
    ASSERT_TRUE(s.Set("Record", "hw:0"));
    // The key holds '=' and the value holds a newline, a backslash, '=' and a carriage return; all
    // of them must come back unchanged after the reopen.
    ASSERT_TRUE(s.Set("odd=name", "line1\nline2\\=\r"));
  }
  rt::Settings again("seatdesk/settings");
  EXPECT_EQ(again.FilePath(), (home / "seatdesk/settings").string());
  EXPECT_EQ(again.Get("Record").value_or(""), "hw:0");
  EXPECT_EQ(again.Get("odd=name").value_or(""), "line1\nline2\\=\r");
  ASSERT_TRUE(again.Remove("Record"));
  EXPECT_FALSE(again.Get("Record").has_value());
  // Only "odd=name" remains once Record is removed.
  EXPECT_EQ(again.All().size(), 1u);
}

TEST_F(SettingsTest, WritesLeaveNoTemporaryFiles) {
  rt::Settings s("seatdesk/settings");
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(s.Set("n" + std::to_string(i), "v"));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(home / "seatdesk")) {
    (void)e;
    ++files;
  }
  // The settings file itself is the only entry, so no temporary file was left behind by the five
  // writes.
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsTest, AtomicWriteReplacesWholeFile) {
  std::string path = (home / "f.txt").string();
  ASSERT_TRUE(rt::MakeDirectories(home.string()));
  ASSERT_TRUE(rt::WriteFileAtomic(path, "a long first content"));
  // The shorter second write must leave no tail of the first content.
  ASSERT_TRUE(rt::WriteFileAtomic(path, "short"));
  EXPECT_EQ(rt::ReadFile(path).value_or(""), "short");
  // A missing parent folder makes the write fail instead of being created.
  EXPECT_FALSE(rt::WriteFileAtomic((home / "missing/dir/f").string(), "x"));
}

// New files get their mode less the umask, as any file the user creates;
// replacing a file gives it the new file's bits.
TEST_F(SettingsTest, NewFilesTakeTheirModeLessTheUmask) {
  // For example, kUserFileMode under umask 022 gives 0644 and under 077 gives 0600, while
  // kPrivateFileMode gives 0600 even when the umask is 0.
  struct Case {
    unsigned mode, umask, expected;
  } cases[] = {
      {rt::kUserFileMode, 022, 0644},    {rt::kUserFileMode, 027, 0640},
      {rt::kUserFileMode, 002, 0664},    {rt::kUserFileMode, 077, 0600},
      {rt::kPrivateFileMode, 000, 0600}, {rt::kPrivateFileMode, 022, 0600},
  };
  ASSERT_TRUE(rt::MakeDirectories(home.string()));
  const std::string path = (home / "f.txt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "mode " << c.mode << " umask " << c.umask);
    testsupport::ScopedUmask mask(c.umask);
    ASSERT_TRUE(rt::WriteFileAtomic(path, "data", c.mode));
    EXPECT_EQ(testsupport::PermissionBits(path), c.expected);

    // The temporary file follows the same mode rule; CommitTemp moves it over path, so afterwards
    // path reads empty and has the temporary file's bits.
    const std::string temp = rt::CreateTempBeside(path, c.mode);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(testsupport::PermissionBits(temp), c.expected);
    ASSERT_TRUE(rt::CommitTemp(temp, path));
    EXPECT_EQ(rt::ReadFile(path).value_or("?"), "");
  }
  // Only f.txt is left, because every temporary file was committed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), {}), 1);
}

TEST_F(SettingsTest, TemporaryNamesAreFreshAndDiscardable) {
  ASSERT_TRUE(rt::MakeDirectories(home.string()));
  const std::string path = (home / "rec.wav").string();
  const std::string a = rt::CreateTempBeside(path, rt::kUserFileMode);
  const std::string b = rt::CreateTempBeside(path, rt::kUserFileMode);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  // rfind with position 0 is a prefix test: the temporary name starts with the path and a dot.
  EXPECT_EQ(a.rfind(path + ".", 0), 0u);
  rt::DiscardTemp(a);
  rt::DiscardTemp(b);
  // An empty name is accepted and has no effect.
  rt::DiscardTemp("");
  EXPECT_TRUE(std::filesystem::is_empty(home));
  EXPECT_TRUE(rt::CreateTempBeside((home / "missing/dir/f").string(), rt::kUserFileMode).empty());
}

TEST_F(SettingsTest, SettingsFilesStayPrivateWhateverTheUmask) {
  // With umask 0, a file made with a plain user mode would not be private; settings must still
  // come out as 0600.
  testsupport::ScopedUmask mask(0);
  rt::Settings s("seatdesk/settings");
  ASSERT_TRUE(s.Set("Account", "secret"));
  EXPECT_EQ(testsupport::PermissionBits(s.FilePath()), 0600u);
}

// A settings path that is not a small regular file the program can read:
// defaults with one warning however often it is asked, never a hang or an
// exception, and the path left as it was until the user saves.
TEST_F(SettingsTest, APathThatIsNoSettingsFileGivesDefaultsWithOneWarning) {
  // Each case puts something else at the settings path: a folder, a FIFO that a plain read would
  // block on, a link to an endless device, a file over kSettingsFileMaxBytes, or a file without
  // permissions that is read as nobody. saves says whether a later Set can replace it; only the
  // folder cannot be replaced.
  const std::string kLine = "Record=hw:0\n";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    bool readAsNobody;
    bool saves;
  } cases[] = {
      {"folder", [](const std::string& p) { fs::create_directory(p); }, false, false},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, true},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, false, true},
      {"over the cap",
       [&](const std::string& p) {
         std::string text;
         // The loop stops once the text is past the cap, so it exceeds the cap by at most one
         // line.
         while (text.size() <= rt::kSettingsFileMaxBytes)
           text += kLine;
         std::ofstream(p, std::ios::binary) << text;
       },
       false, true},
      {"unreadable",
       [&](const std::string& p) {
         std::ofstream(p, std::ios::binary) << kLine;
         fs::permissions(p, fs::perms::none);
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    ASSERT_TRUE(rt::MakeDirectories((home / "seatdesk").string()));
    rt::Settings s("seatdesk/settings");
    const std::string path = s.FilePath();
    c.make(path);
    // symlink_status does not follow the /dev/zero link, so the recorded kind is the link itself;
    // the size is taken only for regular files.
    const auto kind = fs::symlink_status(path).type();
    const auto size = fs::is_regular_file(fs::symlink_status(path)) ? fs::file_size(path) : 0;
    {
      PTrace::Capture capture(1);
      std::optional<AsNobody> nobody;
      if (c.readAsNobody)
        nobody.emplace();
      EXPECT_EQ(s.Get("Record", "default"), "default");
      // A second Settings object on the same path must not produce a second warning: the
      // one-warning rule holds across objects.
      EXPECT_FALSE(rt::Settings("seatdesk/settings").Get("Record").has_value());
      EXPECT_TRUE(s.All().empty());
      // Root is taken back before the warnings are counted and before the Set below.
      nobody.reset();
      EXPECT_EQ(Warnings(capture), 1u);
    }
    EXPECT_EQ(fs::symlink_status(path).type(), kind);
    if (fs::is_regular_file(fs::symlink_status(path))) {
      EXPECT_EQ(fs::file_size(path), size);
    }

    // The user's own save replaces what it can.
    EXPECT_EQ(s.Set("Account", "8001"), c.saves);
    EXPECT_EQ(s.Get("Account").value_or(""), c.saves ? "8001" : "");
    EXPECT_FALSE(s.Get("Record").has_value());
  }
  // Saving replaced the link, not the device it pointed to.
  EXPECT_TRUE(fs::exists("/dev/zero"));
}

// Asking for values over and over reads the file once, yet a change made
// to it by anyone is seen at the next question.
TEST_F(SettingsTest, GetReadsTheFileOnceUntilItChanges) {
  rt::Settings s("seatdesk/settings");
  // The 256 KiB pad makes each full read of the file large enough to show in rchar.
  ASSERT_TRUE(s.Set("Pad", std::string(256 * 1024, 'p')));
  ASSERT_TRUE(s.Set("Record", "hw:0"));
  const size_t fileBytes = fs::file_size(s.FilePath());
  constexpr int kAsks = 50;
  const size_t before = BytesRead();
  for (int i = 0; i < kAsks; ++i)
    ASSERT_EQ(rt::Settings("seatdesk/settings").Get("Record").value_or(""), "hw:0");
  // With a file of about 262 KB, 50 full reads would be about 13 MB, while the bound allows about
  // 524 KB, roughly two reads.
  EXPECT_LT(BytesRead() - before, 2 * fileBytes);

  // The file is replaced without going through Settings; the next Get must see the new content, in
  // which Pad no longer exists.
  ASSERT_TRUE(rt::WriteFileAtomic(s.FilePath(), "Record=hw:1\n"));
  EXPECT_EQ(s.Get("Record").value_or(""), "hw:1");
  EXPECT_FALSE(s.Get("Pad").has_value());
}

} // namespace
