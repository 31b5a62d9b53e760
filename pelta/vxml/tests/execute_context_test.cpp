// Sessions and document runs: making them, script errors, speaking, prompt
// resolution with the one-time WAVE conversion, silences and record files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "pelta/codec/speech.h"
#include "playable.h"
#include "recordable.h"
#include "runtime/files.h"
#include "runtime/trace.h"
#include "vxml_document.h"
#include "vxml_globals.h"
#include "vxml_test_support.h"

namespace {

using namespace filetest;
using namespace pelta;
using namespace pelta::vxml::impl;
using namespace vxmltest;
using codec::E_Type;

// These tests treat this type as the raw-sample session type: Context below gives it a rate of
// 8000 where coded types get 0, and its prompts resolve to .wav names.
const E_Type kPcm = E_Type(0);

// Writes the text into the temporary folder and loads it. A failed load is recorded as a test
// failure, but the document object is still returned so the caller can go on.
std::shared_ptr<VXML> LoadText(const TempDir& dir, const std::string& name, const std::string& text) {
  WriteBytes(dir.Path(name), Bytes(text.begin(), text.end()));
  auto doc = std::make_shared<VXML>();
  EXPECT_TRUE(doc->Load(dir.Path(name)));
  return doc;
}

// Builds a whole WAVE file in memory from a format body and sine samples. Only the sample count
// varies between the tests below (800 and 240).
Bytes MonoWav(size_t samples) { return WavFile(FmtBody(1, 1, 8000, 16, false), AsBytes(Sine(400, 8000, uint32_t(samples), 8000))); }

// A run takes on the session's init script, so `greeting` is visible in it. Its script is strict
// and has a branch limit of 100000.
TEST(SessionContext, MakesDocumentRunsWithTheSessionScope) {
  auto session = MakeSession(codec::e_g711u, 0, 16, "var greeting = 'hi';");
  auto context = session->CreateExecuteContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(std::string(context->GetScript()->GetScopeName(false)->c_str()), "session");
  EXPECT_EQ(std::string(context->GetScript()->Evaluate("greeting")->c_str()), "hi");
  EXPECT_TRUE(context->GetScript()->IsStrict());
  EXPECT_EQ(context->GetScript()->GetMaxBranches(), 100000u);
  // A second run has a script context of its own.
  auto other = session->CreateExecuteContext();
  ASSERT_TRUE(other);
  // Two runs of one session must not share a script context, or a variable set in one document run
  // would leak into the other.
  EXPECT_NE(other->GetScript(), context->GetScript());
  // Its end pops the session scope.
  auto script = context->GetScript();
  // After the run is released, its script's outermost scope name must equal that of a fresh
  // context of the same runtime. That only holds if the run's end left no session scope behind.
  context.reset();
  EXPECT_EQ(std::string(script->GetScopeName(true)->c_str()),
            std::string(script->GetRuntime()->NewContext(0)->GetScopeName(true)->c_str()));
}

// An init script that does not parse gives no run. Exactly one host error is reported, as
// "error.semantic" with an empty element, because no document element is involved yet.
TEST(SessionContext, FailingInitScriptReachesTheHost) {
  auto session = MakeSession(codec::e_g711u, 0, 16, "this is not script");
  auto handler = std::make_shared<TestHandler>();
  session->SetHandler(handler);
  EXPECT_FALSE(session->CreateExecuteContext());
  ASSERT_EQ(handler->errors.size(), 1u);
  EXPECT_EQ(handler->errors[0].event, "error.semantic");
  // The engine's message is wrapped as js error:'...': it starts with that prefix and ends with
  // the closing quote.
  EXPECT_EQ(handler->errors[0].message.rfind("js error:'", 0), 0u);
  EXPECT_EQ(handler->errors[0].message.back(), '\'');
  EXPECT_EQ(handler->errors[0].element, "");
}

// A session built from settings alone has no script context. Asking it for a run both writes an
// ERR trace line naming the class and reports the same text to the host.
TEST(SessionContext, WithoutAScriptContextNoRun) {
  SessionSettings settings;
  settings.codec = codec::e_g711u;
  auto session = std::make_shared<SessionContext>(settings);
  auto handler = std::make_shared<TestHandler>();
  session->SetHandler(handler);
  // Collects trace output while the capture object is alive, so the logged line can be searched.
  PTrace::Capture capture(1);
  EXPECT_FALSE(session->CreateExecuteContext());
  EXPECT_TRUE(capture.Contains("ERR \tclass pelta::vxml::impl::SessionContext\tfailed to create script context"));
  EXPECT_EQ(handler->errors, (std::vector<HostError>{{"error.semantic", "failed to create script context", ""}}));
}

// A requested depth is kept as given, 0 included, up to kMaxStackDepthCeiling. Above that it is
// clamped, as 4000000000 is here.
TEST(SessionContext, StackDepthIsCapped) {
  EXPECT_EQ(MakeSession(kPcm, 8000, 0)->GetMaxStackDepth(), 0u);
  EXPECT_EQ(MakeSession(kPcm, 8000, 10)->GetMaxStackDepth(), 10u);
  EXPECT_EQ(MakeSession(kPcm, 8000, 4000000000u)->GetMaxStackDepth(), SessionContext::kMaxStackDepthCeiling);
}

// GetLastError holds only the latest script failure. The message for the undefined name is
// replaced by the one for the thrown value.
TEST(ExecuteContext, LastScriptErrorText) {
  auto context = MakeSession(kPcm, 8000)->CreateExecuteContext();
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->GetScript()->Evaluate("undefinedName + 1"));
  const std::string first = context->GetLastError();
  EXPECT_EQ(first.rfind("js error:'", 0), 0u);
  EXPECT_NE(first.find("undefinedName"), std::string::npos);
  EXPECT_FALSE(context->GetScript()->Evaluate("throw 'other'"));
  EXPECT_NE(context->GetLastError(), first);
}

// Context builds a run on a new session, at rate 8000 for kPcm and 0 otherwise. When text is
// given, it also loads that text as the run's document from the temporary folder.
class PromptResolution : public ::testing::Test {
protected:
  std::shared_ptr<ExecuteContext> Context(E_Type codec, const std::string& docText = {}) {
    auto context = MakeSession(codec, codec == kPcm ? 8000 : 0)->CreateExecuteContext();
    // Empty text leaves the run with no document, which changes where relative prompt names
    // resolve; see the last case of DocumentFolderFromXmlBase.
    if (!docText.empty())
      context->SetDocument(LoadText(dir, "doc.vxml", docText));
    return context;
  }
  TempDir dir;
};

// Names are resolved against the document's folder. Only the last path component is checked for an
// extension: "sub/x.y/hello" still gets ".wav", because "x.y" is a folder. A name without an
// extension gets the session's codec extension, or ".wav" for kPcm. Names with an extension and
// absolute paths are kept, and an empty name gives an empty path.
TEST_F(PromptResolution, NamesAndFileTypes) {
  auto coded = Context(codec::e_u8k, "<vxml version='2.0'/>");
  auto pcm = Context(kPcm, "<vxml version='2.0'/>");
  const std::string folder = dir.Path("");
  struct Case {
    std::shared_ptr<ExecuteContext> context;
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {coded, "hello", folder + "hello.u8k"},
      {pcm, "hello", folder + "hello.wav"},
      {coded, "music.mp3", folder + "music.mp3"},
      {pcm, "sub/x.y/hello", folder + "sub/x.y/hello.wav"},
      {coded, "/abs/hello", "/abs/hello.u8k"},
      {pcm, "C:\\p\\hello.wav", "C:\\p\\hello.wav"},
      {coded, "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.context->ResolvePromptPath(c.name), c.path) << c.name;
}

// An empty xml:base means the document file's own folder. A base ending in "/" is used as it
// stands, and a relative base is not made absolute.
TEST_F(PromptResolution, DocumentFolderFromXmlBase) {
  struct Case {
    std::string base;
    std::string folder;
  };
  const Case cases[] = {
      {"", dir.Path("")},
      {"/prompts/set/", "/prompts/set/"},
      {"/prompts/set", "/prompts/"}, // the last component is a file name
      {"relative/", "relative/"},
  };
  for (const Case& c : cases) {
    auto context = Context(kPcm, "<vxml version='2.0' xml:base='" + c.base + "'/>");
    EXPECT_EQ(context->GetDocumentDir(), c.folder) << c.base;
  }
  auto noDocument = Context(kPcm);
  // With no document, the folder is the process's working directory with "/" appended.
  EXPECT_EQ(noDocument->GetDocumentDir(), std::filesystem::current_path().string() + "/");
}

// Only hello.wav exists, yet resolving "hello" for a g711u session returns hello.g711u and leaves
// that file converted next to the wave.
TEST_F(PromptResolution, WaveIsConvertedOnce) {
  auto context = Context(codec::e_g711u, "<vxml version='2.0'/>");
  WriteBytes(dir.Path("hello.wav"), MonoWav(800));
  const std::string coded = dir.Path("hello.g711u");
  EXPECT_EQ(context->ResolvePromptPath("hello"), coded);
  ASSERT_TRUE(std::filesystem::exists(coded));
  const auto made = std::filesystem::last_write_time(coded);
  // Mark the codec file: a second resolution must find it, not convert again.
  Bytes marked = ReadBytes(coded);
  WriteBytes(coded, marked);
  std::filesystem::last_write_time(coded, made - std::chrono::hours(1));
  EXPECT_EQ(context->ResolvePromptPath("hello"), coded);
  EXPECT_EQ(std::filesystem::last_write_time(coded), made - std::chrono::hours(1));
  // It plays as a container of the codec: 800 samples are 3 whole packets and one padded.
  PlayableYASFile prompt(coded, codec::e_g711u);
  int packets = 0;
  Bytes out(1024);
  // A fresh 1024-byte Buffer is made for each Read; the loop counts reads until Read returns
  // false.
  for (Buffer b(out.data(), 1024); prompt.Read(b); b = Buffer(out.data(), 1024))
    ++packets;
  EXPECT_GE(packets, 3);
  // The listing proves the conversion leaves no temporary or extra files behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"doc.vxml", "hello.g711u", "hello.wav"}));
}

// The broken wave has a RIFF header with zero size and no chunks. Resolving it still names the
// codec path, but no codec file is left. Direct conversions also fail without leaving output: one
// because the source is missing, one with a valid wave but E_Type(99) and a .xyz target.
TEST_F(PromptResolution, FailedConversionLeavesNoCodecFile) {
  auto context = Context(codec::e_g711u, "<vxml version='2.0'/>");
  WriteBytes(dir.Path("broken.wav"), Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_EQ(context->ResolvePromptPath("broken"), dir.Path("broken.g711u"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"broken.wav", "doc.vxml"}));
  EXPECT_FALSE(ConvertWavToCodecFile(dir.Path("none.wav"), dir.Path("none.g711u"), codec::e_g711u));
  WriteBytes(dir.Path("ok.wav"), MonoWav(240));
  EXPECT_FALSE(ConvertWavToCodecFile(dir.Path("ok.wav"), dir.Path("ok.xyz"), E_Type(99)));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"broken.wav", "doc.vxml", "ok.wav"}));
}

// Each queued item takes the BargeIn property as it stands when it is queued, and
// PushLevel/PopLevel limit the TRUE to the middle calls. The five calls give four items, {false,
// true, true, false}, because PlayFile("") queues nothing.
TEST_F(PromptResolution, PlayFileAndSilenceFollowTheBargeinProperty) {
  auto context = Context(codec::e_g711u, "<vxml version='2.0'/>");
  MediaQueue& queue = context->GetSession()->GetMediaQueue();
  context->PlayFile("one.wav");
  context->GetProperties().PushLevel();
  context->GetProperties().Set("BargeIn", "TRUE");
  context->PlayFile("two.wav");
  context->PlaySilence(60);
  context->PlayFile("");
  context->GetProperties().PopLevel();
  context->PlaySilence(30);
  ASSERT_EQ(queue.GetSize(), 4u);
  const bool expected[] = {false, true, true, false};
  for (bool bargein : expected) {
    EXPECT_EQ(queue.Front()->GetBargein(), bargein);
    queue.PopFront();
  }
}

// Empty text never reaches the speech engine. The reply's lines "a", "b.wav" and "c" become three
// queue items, and the blank line adds none.
TEST_F(PromptResolution, SpeakPlaysEveryNamedFile) {
  auto context = Context(kPcm, "<vxml version='2.0'/>");
  auto tts = std::make_shared<TestTTS>();
  tts->reply = "a\nb.wav\r\n\nc\n";
  context->GetSession()->SetTTS(tts);
  context->Speak("");
  EXPECT_TRUE(tts->spoken.empty());
  context->Speak("hello");
  EXPECT_EQ(tts->Texts(), std::vector<std::string>{"hello"});
  EXPECT_EQ(context->GetSession()->GetMediaQueue().GetSize(), 3u);

  // A null reply queues nothing and writes exactly one WARN trace line from ExecuteContext.
  tts->nullReply = true;
  PTrace::Capture capture(1);
  context->Speak("again");
  EXPECT_EQ(context->GetSession()->GetMediaQueue().GetSize(), 3u);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].rfind("WARN\tclass pelta::vxml::impl::ExecuteContext\t", 0), 0u);
}

// A global engine is used while it is set. Once it is cleared, the built-in digit speaker answers.
// It ignores letters, so "a1b" gives only the file for 1. "12.5" gives 1, 2, dot and 5, each as
// executable folder + "./tts/" + name plus a newline. Text with no digits gives an empty reply.
TEST_F(PromptResolution, GlobalThenBuiltInSpeech) {
  auto context = Context(kPcm, "<vxml version='2.0'/>");
  auto global = std::make_shared<TestTTS>();
  SetGlobalTTS(global);
  context->Speak("x");
  SetGlobalTTS(nullptr);
  EXPECT_EQ(global->Texts(), std::vector<std::string>{"x"});
  // The digit speaker: a letter, the digit 1 and a letter give one file.
  auto lines = DefaultTTS()->Synthesize("a1b", "", "", kPcm, 8000);
  const std::string folder = rt::ExecutableFolder() + "/";
  EXPECT_EQ(std::string(lines->c_str()), folder + "./tts/1\n");
  EXPECT_EQ(std::string(DefaultTTS()->Synthesize("12.5", "", "", kPcm, 8000)->c_str()),
            folder + "./tts/1\n" + folder + "./tts/2\n" + folder + "./tts/dot\n" + folder + "./tts/5\n");
  EXPECT_EQ(std::string(DefaultTTS()->Synthesize("none", "", "", kPcm, 8000)->c_str()), "");
  context->Speak("7");
  // "7" gives one file name, so one item is queued.
  EXPECT_EQ(context->GetSession()->GetMediaQueue().GetSize(), 1u);
}

class RecordFiles : public ::testing::Test {
protected:
  // Clearing the global record path after each test keeps one test's folder from deciding the next
  // test's file names.
  void TearDown() override { SetGlobalRecordPath({}); }
  TempDir dir;
};

// Names are folder + "rec" + counter + the session's extension, with or without a trailing slash
// on the folder. The counter is shared by both sessions: the coded one gets n+1 right after the
// pcm one got n. Each new file also becomes the path of the session's recordable.
TEST_F(RecordFiles, NumberedWithTheSessionType) {
  auto pcm = MakeSession(kPcm, 8000);
  pcm->SetRecordPath(dir.Path("pcm"));
  auto pcmRun = pcm->CreateExecuteContext();
  auto coded = MakeSession(codec::e_g711u, 0);
  coded->SetRecordPath(dir.Path("coded") + "/");
  auto codedRun = coded->CreateExecuteContext();

  const std::string first = pcmRun->MakeRecordFile();
  const std::string second = codedRun->MakeRecordFile();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The number is parsed from just after the "pcm/rec" prefix; stoul stops at ".wav".
  const unsigned n = unsigned(std::stoul(first.substr(dir.Path("pcm/rec").size())));
  EXPECT_GT(n, kRecordFileCounterStart);
  EXPECT_EQ(first, dir.Path("pcm/rec") + std::to_string(n) + ".wav");
  EXPECT_EQ(second, dir.Path("coded/rec") + std::to_string(n + 1) + ".g711u");
  EXPECT_EQ(pcm->GetMediaQueue().GetRecordable()->GetPath(), first);
  EXPECT_EQ(coded->GetMediaQueue().GetRecordable()->GetPath(), second);
}

// Folders are chosen in this order: the session's own, then the global one, then the executable's
// folder.
TEST_F(RecordFiles, FolderOrder) {
  auto session = MakeSession(kPcm, 8000);
  auto run = session->CreateExecuteContext();
  SetGlobalRecordPath(dir.Path("global"));
  session->SetRecordPath(dir.Path("own"));
  EXPECT_EQ(run->MakeRecordFile().rfind(dir.Path("own/rec"), 0), 0u);
  session->SetRecordPath({});
  EXPECT_EQ(run->MakeRecordFile().rfind(dir.Path("global/rec"), 0), 0u);
  SetGlobalRecordPath({});
  const std::string beside = run->MakeRecordFile();
  EXPECT_EQ(beside.rfind(rt::ExecutableFolder() + "/rec", 0), 0u);
  session.reset();
  run.reset(); // the session ends and takes its recordings along
  // When the session ends, it deletes the files it recorded; the folders it created stay.
  EXPECT_FALSE(std::filesystem::exists(beside));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("own")));
}

// Taken numbers are skipped, so after n the next free name is n+3. At the end of the session only
// this session's files (the probe and the written one) are deleted. The other files are left
// untouched.
TEST_F(RecordFiles, TakenNamesAreSkippedAndKept) {
  auto session = MakeSession(kPcm, 8000);
  session->SetRecordPath(dir.Path(""));
  auto run = session->CreateExecuteContext();
  const std::string probe = run->MakeRecordFile();
  const unsigned n = unsigned(std::stoul(probe.substr(dir.Path("rec").size())));
  // The next two numbers belong to someone else already.
  const Bytes theirs{'m', 'i', 'n', 'e'};
  WriteBytes(dir.Path("rec") + std::to_string(n + 1) + ".wav", theirs);
  WriteBytes(dir.Path("rec") + std::to_string(n + 2) + ".wav", theirs);
  const std::string mine = run->MakeRecordFile();
  EXPECT_EQ(mine, dir.Path("rec") + std::to_string(n + 3) + ".wav");
  Bytes audio(320, 7);
  Buffer b(audio.data(), 320);
  EXPECT_TRUE(session->GetMediaQueue().GetRecordable()->Write(b));
  run.reset();
  session.reset();
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"rec" + std::to_string(n + 1) + ".wav",
                                                  "rec" + std::to_string(n + 2) + ".wav"}));
  EXPECT_EQ(ReadBytes(dir.Path("rec") + std::to_string(n + 1) + ".wav"), theirs);
}

// The record folder would have to be created under a regular file, which fails. The run then gets
// an empty name and the queue gets no recordable.
TEST_F(RecordFiles, UnwritableFolderGivesNoPath) {
  const std::string file = dir.Path("plain");
  WriteBytes(file, Bytes{1});
  auto session = MakeSession(codec::e_g711u, 0);
  session->SetRecordPath(file + "/sub");
  auto run = session->CreateExecuteContext();
  EXPECT_EQ(run->MakeRecordFile(), "");
  EXPECT_FALSE(session->GetMediaQueue().GetRecordable());
}

} // namespace
