#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "runtime/files.h"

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

} // namespace
