#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "runtime/files.h"
#include "testsupport/file_mode.h"

namespace {

struct SettingsTest : ::testing::Test {
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("settings_test." + std::to_string(getpid()));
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
    ASSERT_TRUE(s.Set("odd=name", "line1\nline2\\=\r"));
  }
  rt::Settings again("seatdesk/settings");
  EXPECT_EQ(again.FilePath(), (home / "seatdesk/settings").string());
  EXPECT_EQ(again.Get("Record").value_or(""), "hw:0");
  EXPECT_EQ(again.Get("odd=name").value_or(""), "line1\nline2\\=\r");
  ASSERT_TRUE(again.Remove("Record"));
  EXPECT_FALSE(again.Get("Record").has_value());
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
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsTest, AtomicWriteReplacesWholeFile) {
  std::string path = (home / "f.txt").string();
  ASSERT_TRUE(rt::MakeDirectories(home.string()));
  ASSERT_TRUE(rt::WriteFileAtomic(path, "a long first content"));
  ASSERT_TRUE(rt::WriteFileAtomic(path, "short"));
  EXPECT_EQ(rt::ReadFile(path).value_or(""), "short");
  EXPECT_FALSE(rt::WriteFileAtomic((home / "missing/dir/f").string(), "x"));
}

// New files get their mode less the umask, as any file the user creates;
// replacing a file gives it the new file's bits.
TEST_F(SettingsTest, NewFilesTakeTheirModeLessTheUmask) {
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

    const std::string temp = rt::CreateTempBeside(path, c.mode);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(testsupport::PermissionBits(temp), c.expected);
    ASSERT_TRUE(rt::CommitTemp(temp, path));
    EXPECT_EQ(rt::ReadFile(path).value_or("?"), "");
  }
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
  EXPECT_EQ(a.rfind(path + ".", 0), 0u);
  rt::DiscardTemp(a);
  rt::DiscardTemp(b);
  rt::DiscardTemp("");
  EXPECT_TRUE(std::filesystem::is_empty(home));
  EXPECT_TRUE(rt::CreateTempBeside((home / "missing/dir/f").string(), rt::kUserFileMode).empty());
}

TEST_F(SettingsTest, SettingsFilesStayPrivateWhateverTheUmask) {
  testsupport::ScopedUmask mask(0);
  rt::Settings s("seatdesk/settings");
  ASSERT_TRUE(s.Set("Account", "secret"));
  EXPECT_EQ(testsupport::PermissionBits(s.FilePath()), 0600u);
}

} // namespace
