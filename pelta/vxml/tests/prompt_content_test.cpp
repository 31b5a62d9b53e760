// Prompts and executable content end to end: break times ("2s", "500ms",
// "time" over "size", strength "none"), say-as texts reaching the speech
// object, spoken values, trimmed text, "audio" by expression, from a FIFO
// (nothing, and no hang) and without a source, the built-in digit speaker
// with tts/ files beside the test program, nested if/elseif/else, "if"
// without "cond", and "clear" then re-selection.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host_fixture.h"
#include "pelta/pair.h"
#include "pelta/string.h"

namespace {

using namespace vxmltest;
using vxmlhost::Heard;

class PromptContent : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(host.Open()); }
  void Run(const std::string& target, std::shared_ptr<pelta::IArray> params = nullptr) {
    ASSERT_TRUE(host.interpreter->Start(kDocs + "/" + target, std::move(params)));
    host.driver.RunUntilIdle(2000);
    EXPECT_FALSE(host.interpreter->IsRunning());
  }
  Host host;
};

TEST_F(PromptContent, Breaks) {
  Run("prompts.vxml#breaks");
  const std::vector<Heard> heard = host.Heard();
  ASSERT_EQ(vxmlhost::Texts(heard), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  const uint32_t gaps[] = {2000, 500, 300, 0, 2000};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(heard[i + 1].startMs - heard[i].endMs, gaps[i]) << i;
}

TEST_F(PromptContent, SpeechTexts) {
  Run("prompts.vxml#speech");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"123", "digits"}, {"today", "date"}, {"3", ""}, {"spaced text", ""}};
  EXPECT_EQ(host.tts->asked, expected);
}

TEST_F(PromptContent, AudioFiles) {
  const std::string fifo = host.tts->Folder() + "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto params = pelta::IArray::New();
  for (const auto& [name, value] : {std::pair{"clip", host.tts->PathFor("clip")}, std::pair{"fifo", fifo}}) {
    auto pair = pelta::IPair::New();
    pair->SetFirst(pelta::IString::New(name));
    pair->SetSecond(pelta::IString::New(value));
    params->Append(pair);
  }
  Run("prompts.vxml#audio", params);
  EXPECT_EQ(host.HeardTexts(), (std::vector<std::string>{"clip", "after"}));
  EXPECT_EQ(host.handler->Calls("OnError").size(), 0u);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"semantic=src/expr missing"});
}

TEST_F(PromptContent, BuiltInDigitSpeaker) {
  // The digit speaker's files beside the test program, as fixtures.
  const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/tts/";
  std::filesystem::create_directories(folder);
  for (const char* name : {"1", "2", "dot", "5"})
    std::filesystem::copy_file(host.tts->PathFor(name), folder + name + ".wav",
                               std::filesystem::copy_options::overwrite_existing);
  host.interpreter->SetTTS(nullptr);
  Run("prompts.vxml#digits");
  std::filesystem::remove_all(folder);
  EXPECT_EQ(host.HeardTexts(), (std::vector<std::string>{"1", "2", "dot", "5"}));
}

TEST_F(PromptContent, Conditions) {
  Run("content.vxml#ifs");
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"two=", "nested=", "else=",
                                                   "error=error.semantic:'cond' attribute missing"}));
}

TEST_F(PromptContent, ClearThenSelectAgain) {
  host.driver.DigitsAt(6, "1#");
  host.driver.DigitsAt(14, "2#");
  Run("content.vxml#clear");
  // The prompt count starts again after "clear".
  EXPECT_EQ(host.HeardTexts(), (std::vector<std::string>{"first", "first"}));
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"rounds=2:2"});
}

TEST_F(PromptContent, OtherStatements) {
  Run("content.vxml#misc");
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"ex=v= ? ; ? ;ex", "after reprompt=still", "reprompt goes on=",
                                                   "error=error.unsupported.fetch:'src' attribute unsupported now"}));
  ASSERT_EQ(host.handler->Calls("OnError").size(), 1u);
  EXPECT_EQ(host.handler->Calls("OnError")[0].args, (std::vector<std::string>{"user.ex", "ex!", "throw"}));
  const auto result = std::dynamic_pointer_cast<pelta::IArray>(host.interpreter->GetResult());
  ASSERT_TRUE(result);
  EXPECT_STREQ(std::dynamic_pointer_cast<pelta::IString>(result->At(0))->c_str(), "42");
}

} // namespace
