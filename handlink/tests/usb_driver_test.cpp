// The driver as the desktop loads it, over the simulated handset: keys, hook
// and speaker handling, model families, Control, Open, Close and Release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plugin_fixture.h"

using handlink_test::LoadedPlugin;
using handlink_test::RecordingSink;
using handlink_test::Sequence;
using Seq = std::vector<std::string>;

namespace {

// The same values as CUSBDriver's flags. Control treats them as a bit set, so 3 asks for both.
constexpr int kFlagShowText = 1;
constexpr int kFlagSetMode = 2;
// The codes that Close and Release send, in this order, for every model the tests use; compared as
// the whole handset log.
constexpr int kClosingCodes[] = {4097, 515, 521, 519, 65535};

// A user's action on the handset.
struct Action {
  // value is used by Key (the handset's key code) and Speaker (the speaker state); the other kinds
  // ignore it.
  enum Kind { Lift, PutDown, Key, Speaker, ModelEvent } kind;
  int value = 0;
};
const Action kLift{Action::Lift};
const Action kPutDown{Action::PutDown};
const Action kEvent16{Action::ModelEvent};
Action Key(int key) { return {Action::Key, key}; }
Action Speaker(int value) { return {Action::Speaker, value}; }

// Queues every action first, then waits until the library thread has delivered them all and no
// callback runs. The sink and the log are therefore complete when the caller compares them.
void Do(const std::vector<Action>& actions) {
  for (const Action& a : actions) {
    switch (a.kind) {
    case Action::Lift:
      handsetsim::Hook(true);
      break;
    case Action::PutDown:
      handsetsim::Hook(false);
      break;
    case Action::Key:
      handsetsim::PressKey(a.value);
      break;
    case Action::Speaker:
      handsetsim::Speaker(a.value);
      break;
    case Action::ModelEvent:
      handsetsim::ModelEvent();
      break;
    }
  }
  handsetsim::WaitIdle();
}

// Copies the array into a vector so it compares directly with Codes().
std::vector<int> ClosingCodes() { return {std::begin(kClosingCodes), std::end(kClosingCodes)}; }

class UsbDriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    // m_plugin is a member, so the plug-in is already loaded and its object made before SetUp
    // runs. Reset clears whatever handset state the previous test left.
    handsetsim::Reset();
    ASSERT_NE(m_plugin.Driver(), nullptr);
    m_driver = m_plugin.Driver();
  }

  // Opens on a handset of `model` in call `mode`; the log starts empty after.
  void OpenAs(uint32_t model, int mode = 0, uint16_t keyAnswer = 0) {
    // Both must be set before Open, because Open reads the model with kCodeReadModel and the later
    // key queries return this answer.
    handsetsim::SetModel(model);
    handsetsim::SetKeyQueryAnswer(keyAnswer);
    ASSERT_EQ(m_driver->Open(&m_sink), 1);
    // The empty text only matters for the mode codes that carry one. Whatever this sends is
    // cleared with the rest of the log.
    m_driver->Control(kFlagSetMode, mode, "");
    Clear();
  }
  void Clear() {
    handsetsim::ClearLog();
    m_sink.Clear();
  }

  LoadedPlugin m_plugin;
  IPluginUSBDriver* m_driver = nullptr;
  RecordingSink m_sink;
};

TEST_F(UsbDriverTest, TheObjectIsAUsbDriverWithItsTexts) {
  IPluginInterface* object = m_plugin.Object();
  EXPECT_STREQ(object->GetName(), "USB话机驱动");
  EXPECT_STREQ(object->GetDescription(), "亿联USB话机驱动");
  EXPECT_EQ(object->GetType(), 2);
  EXPECT_EQ(object->GetVersion(), 1);
  EXPECT_STREQ(m_driver->GetVID(), "6993");
  EXPECT_STREQ(m_driver->GetPID(), "B001");
  EXPECT_STREQ(m_driver->GetStatusText(), "成功");
  ASSERT_NE(m_plugin.Properties(), nullptr);
  // No wx application in this program: Cancel, no window.
  EXPECT_EQ(m_plugin.Properties()->ShowProperties(), 2);
}

// Handset behaviour: model, call mode, key-query answer, what happened
// before, what the user does, and the reports and calls that follow.
struct HandsetCase {
  const char* name;
  uint32_t model;
  int mode;
  uint16_t keyAnswer;
  // Brings the driver into a state, such as handset lifted or speaker on; the reports and calls
  // this produces are cleared before the actions run.
  std::vector<Action> before;
  std::vector<Action> actions;
  Seq expected;
};
// gtest prints the case's name in failure messages instead of a byte dump of the struct.
void PrintTo(const HandsetCase& c, std::ostream* os) { *os << c.name; }

// 600: hook switch, no keypad. 300: neither. 1320: keypad A (and hook
// switch), 1350: keypad B, 1290: keypad range outside A and B.
const HandsetCase kHandsetCases[] = {
    {"LiftWhileOfferedReports52Then48", 600, 2, 0, {}, {kLift}, {"R52", "519", "R48", "519"}},
    {"LiftWhileIdleReports52AndSends263", 600, 0, 0, {}, {kLift}, {"R52", "519", "263"}},
    {"LiftWithSpeakerOnTurnsItOff", 600, 0, 0, {Key(115)}, {kLift}, {"R52", "519", "263", "521"}},
    {"PutDownWithSpeakerOffReports49", 600, 0, 0, {kLift}, {kPutDown}, {"R49", "519", "519"}},
    {"PutDownInCallWithSpeakerOffReports49", 600, 3, 0, {kLift}, {kPutDown}, {"R49", "519"}},
    {"PutDownWithSpeakerOnReportsNothingAndKeepsIt", 600, 0, 0, {kLift, Key(115)},
     {kPutDown, Speaker(1)}, {"265", "263", "265"}},
    {"HookIgnoredWithoutHookSwitch", 300, 2, 0, {}, {kLift, kPutDown}, {}},
    {"SpeakerKeyWithoutHookSwitchOnlyToggles", 300, 2, 0, {}, {Key(115), Key(115)}, {"265", "521"}},
    {"SpeakerKeyHandsetDownAnswersOfferedCall", 600, 2, 0, {}, {Key(115)}, {"265", "R48", "519"}},
    {"SpeakerKeyOffHandsetDownEndsCall", 600, 3, 0, {Key(115)}, {Key(115)}, {"521", "R49", "519"}},
    {"SpeakerKeyHandsetDownIdle", 600, 0, 0, {}, {Key(115), Key(115)}, {"265", "263", "521", "519"}},
    {"SpeakerKeyHandsetLiftedIdle", 600, 0, 0, {kLift}, {Key(115)}, {"263", "263"}},
    {"SpeakerKeyHandsetLiftedOffered", 600, 2, 0, {kLift}, {Key(115)}, {"R48", "519"}},
    {"SpeakerOffEventKeepsHandsFree", 300, 0, 0, {Key(115)}, {Speaker(0), Speaker(1)}, {"521", "265"}},
    {"SpeakerEventIgnoredWithoutHandsFree", 300, 0, 0, {}, {Speaker(1), Speaker(0)}, {}},
    {"HashOnKeypadAAnsweredYesWhileIdleDials", 1320, 0, 1, {}, {Key(140)}, {"8217", "R48", "519"}},
    {"HashOnKeypadAAnsweredNo", 1320, 0, 0, {}, {Key(140)}, {"8217", "R139", "519"}},
    {"HashOnKeypadAAnsweredYesInCall", 1320, 3, 1, {}, {Key(140)}, {"8217", "R139", "519"}},
    {"HashOnKeypadBAnsweredYesWhileIdleDials", 1350, 0, 1, {}, {Key(140)}, {"8223", "R48", "519"}},
    {"HashOutsideKeypadsIsNotQueried", 1290, 0, 1, {}, {Key(140)}, {"R139", "519"}},
    {"UnmappedKeyStillQueriesButReportsNothing", 1320, 0, 1, {}, {Key(200)}, {"8217"}},
    {"ModelEventOnKeypadAWhileIdle", 1320, 0, 0, {}, {kEvent16}, {"8218"}},
    {"ModelEventOnKeypadBWhileIdle", 1350, 0, 0, {}, {kEvent16}, {"8224"}},
    {"ModelEventIgnoredInCall", 1320, 2, 0, {}, {kEvent16}, {}},
    {"ModelEventIgnoredOutsideKeypads", 1290, 0, 0, {}, {kEvent16}, {}},
    {"ModelEventIgnoredOutsideKeypadRange", 600, 0, 0, {}, {kEvent16}, {}},
};

class HandsetBehaviour : public UsbDriverTest, public ::testing::WithParamInterface<HandsetCase> {};

// For example, LiftWhileOfferedReports52Then48 opens model 600 (which has a hook switch) in mode
// 2. Lifting then gives report 52, call 519, report 48, call 519, in the order that Sequence
// merges them.
TEST_P(HandsetBehaviour, ReportsAndSends) {
  const HandsetCase& c = GetParam();
  OpenAs(c.model, c.mode, c.keyAnswer);
  Do(c.before);
  Clear();
  Do(c.actions);
  EXPECT_EQ(Sequence(m_sink), c.expected);
}

// The case names become test names, so each must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HandsetBehaviour, ::testing::ValuesIn(kHandsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbDriverTest, EveryHandsetKeyMapsByTheTable) {
  struct Row {
    int key;
    int reported; // 0: none
  };
  const Row rows[] = {{19, 49},   {52, 52},   {112, 55},  {113, 56},  {128, 128}, {133, 133},
                      {137, 137}, {139, 138}, {140, 139}, {141, 54},  {142, 53},  {143, 51},
                      {145, 48},  {151, 58},  {152, 57},  {155, 50},  {0, 0},     {18, 0},
                      {127, 0},   {138, 0},   {144, 0},   {150, 0},   {999, 0}};
  // Model 5000 sends no key query and has no hook switch. Each mapped key therefore gives just its
  // report and then 519, as the family test also shows for 5000.
  OpenAs(5000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // Cleared per row so each row stands alone; a key with reported 0 must leave both the sink and
    // the log empty.
    Clear();
    Do({Key(row.key)});
    // For example, key 139 expects {"R138", "519"} and key 138 expects nothing at all.
    const Seq expected = row.reported ? Seq{"R" + std::to_string(row.reported), "519"} : Seq{};
    EXPECT_EQ(Sequence(m_sink), expected);
  }
}

// Each family's set-up, display, model-event and key-query codes.
TEST_F(UsbDriverTest, EachModelFamilySendsItsCodes) {
  struct Row {
    uint32_t model;
    std::vector<int> setUp; // sent with argument 1 while opening
    int displayCode;
    Seq modelEvent;
    Seq key; // pressing the digit 1
  };
  const Row rows[] = {
      {600, {}, 8204, {}, {"R129", "519"}},
      {300, {}, 8203, {}, {"R129", "519"}},
      {2600, {}, 8231, {}, {"R129", "519"}},
      {4400, {}, 8231, {}, {"R129", "519"}},
      {1320, {8218, 8220}, 260, {"8218"}, {"8217", "R129", "519"}},
      {1400, {8218, 8220}, 260, {"8218"}, {"8217", "R129", "519"}},
      {1350, {8224, 8225}, 260, {"8224"}, {"8223", "R129", "519"}},
      {1290, {}, 260, {}, {"R129", "519"}},
      {5000, {}, 260, {}, {"R129", "519"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    // Reset empties the log and drops the callback, so each row's Open starts with a fresh code 0
    // registration.
    handsetsim::Reset();
    m_sink.Clear();
    handsetsim::SetModel(row.model);
    ASSERT_EQ(m_driver->Open(&m_sink), 1);
    const std::vector<handsetsim::Call> calls = handsetsim::Calls();
    // Open's calls: register, read model, 4097, the family's set-up codes, then 4097 again. For
    // 1320 that gives 0, 8193, 4097, 8218, 8220, 4097.
    std::vector<int> expected = {0, handsetsim::kCodeReadModel, 4097};
    expected.insert(expected.end(), row.setUp.begin(), row.setUp.end());
    expected.push_back(4097);
    EXPECT_EQ(handsetsim::Codes(), expected);
    // The set-up calls start at index 3, after the three fixed calls.
    for (size_t i = 0; i < row.setUp.size(); ++i)
      EXPECT_EQ(calls[3 + i].argument1, 1);
    // The model event answers with argument 0.
    Clear();
    Do({kEvent16});
    EXPECT_EQ(Sequence(m_sink), row.modelEvent);
    if (!row.modelEvent.empty()) {
      // Only the families that answer the model event have a call to check here.
      EXPECT_EQ(handsetsim::Calls()[0].argument1, 0);
    }
    Clear();
    m_driver->Control(kFlagShowText, 0, "号码");
    // Showing a text while the call mode is 0 sends only the family's display code, with the text
    // in the log and argument1 0.
    EXPECT_EQ(handsetsim::Calls(), (std::vector<handsetsim::Call>{{row.displayCode, 0, 0, "号码"}}));
    EXPECT_EQ(handsetsim::Display(), "号码");
    Clear();
    Do({Key(129)});
    EXPECT_EQ(Sequence(m_sink), row.key);
    // Closed so that the next row opens a closed driver.
    m_driver->Close();
  }
}

// Where one family ends and the next begins: hook switch (lifting reports
// 52) and display code.
TEST_F(UsbDriverTest, FamilyRangesAreHalfOpen) {
  struct Row {
    uint32_t model;
    bool hookSwitch;
    int displayCode;
  };
  // Each pair of rows brackets one boundary. For example, 255/256 and 399/400 show that 8203
  // covers 256 to 399. The hook switch holds for 560–767, 816–1423 and 4608–4671; 8204 holds for
  // 560–767; 8231 holds for 2560–2815 and 4384–4415. Every other model uses 260.
  const Row rows[] = {{255, false, 260},  {256, false, 8203},  {399, false, 8203}, {400, false, 260},
                      {559, false, 260},  {560, true, 8204},   {767, true, 8204},  {768, false, 260},
                      {815, false, 260},  {816, true, 260},    {1423, true, 260},  {1424, false, 260},
                      {2559, false, 260}, {2560, false, 8231}, {2815, false, 8231}, {2816, false, 260},
                      {4383, false, 260}, {4384, false, 8231}, {4415, false, 8231}, {4416, false, 260},
                      {4607, false, 260}, {4608, true, 260},   {4671, true, 260},  {4672, false, 260}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    handsetsim::Reset();
    OpenAs(row.model);
    Do({kLift});
    const auto reports = m_sink.Reports();
    // Only the first report counts. Without a hook switch, lifting is ignored and nothing is
    // reported.
    EXPECT_EQ(!reports.empty() && reports[0].code == 52, row.hookSwitch);
    Clear();
    // Exactly one call is expected: in mode 0 with a non-empty text no 4097 follows, unlike
    // EmptyTextWhileIdleShowsAndIdles.
    m_driver->Control(kFlagShowText, 0, "x");
    ASSERT_EQ(handsetsim::Calls().size(), 1u);
    EXPECT_EQ(handsetsim::Calls()[0].code, row.displayCode);
    m_driver->Close();
  }
}

struct ControlCase {
  const char* name;
  // The call mode set through OpenAs before the Control call under test.
  int modeBefore;
  int flags;
  int mode;
  const char* text;
  std::vector<handsetsim::Call> expected;
};
// Lets failure messages print the case's name.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

// Model 300 shows texts with code 8203.
const ControlCase kControlCases[] = {
    {"EmptyTextWhileIdleShowsAndIdles", 0, 1, 0, "", {{8203, 0, 0, ""}, {4097, 0, 0, ""}}},
    {"TextWhileIdleIsShown", 0, 1, 5, "张三", {{8203, 0, 0, "张三"}}},
    {"TextInCallIsNotShown", 2, 1, 0, "", {}},
    {"ModeOneSends4100", 0, 2, 1, "来电", {{4100, 0, 0, "来电"}}},
    {"ModeTwoSends4099", 0, 2, 2, "123", {{4099, 0, 0, "123"}}},
    {"ModeThreeSends4102", 0, 2, 3, "通话", {{4102, 0, 0, "通话"}}},
    {"ModeZeroIdles", 3, 2, 0, "ignored", {{4097, 0, 0, ""}}},
    {"UnknownModeIsStoredSilently", 0, 2, 7, "x", {}},
    {"BothFlagsShowThenSetMode", 0, 3, 1, "abc", {{8203, 0, 0, "abc"}, {4100, 0, 0, "abc"}}},
    {"NullTextIsEmpty", 0, 3, 2, nullptr, {{8203, 0, 0, ""}, {4097, 0, 0, ""}, {4099, 0, 0, ""}}},
};

class ControlBehaviour : public UsbDriverTest, public ::testing::WithParamInterface<ControlCase> {};

// For example, NullTextIsEmpty passes flags 3, mode 2 and a null text. The show step sends 8203
// with "" and then 4097 because the text is empty; the mode step then sends 4099 with "".
TEST_P(ControlBehaviour, SendsToTheHandset) {
  const ControlCase& c = GetParam();
  OpenAs(300, c.modeBefore);
  // Control answers 1 in every case, including an unknown mode and a text that is not shown.
  EXPECT_EQ(m_driver->Control(c.flags, c.mode, c.text), 1);
  EXPECT_EQ(handsetsim::Calls(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlBehaviour, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbDriverTest, AStoredUnknownModeKeepsTextsOffTheDisplay) {
  OpenAs(300);
  // Mode 7 matches no mode code and sends nothing, but it is stored: a later text is held back as
  // in a call.
  m_driver->Control(kFlagSetMode, 7, "x");
  m_driver->Control(kFlagShowText, 0, "shown?");
  EXPECT_TRUE(handsetsim::Calls().empty());
  // Mode 7 is not idle: the hash key is not turned into a dial either.
  handsetsim::Reset();
  // A 1320 with key answer 1, as in HashOnKeypadAAnsweredYesWhileIdleDials, where mode 0 reports
  // 48. Under mode 7 the answer is ignored and 139 is reported instead.
  OpenAs(1320, 7, 1);
  Do({Key(140)});
  EXPECT_EQ(Sequence(m_sink), (Seq{"8217", "R139", "519"}));
}

TEST_F(UsbDriverTest, RefusedRegistrationFailsOpenAndReportsNothing) {
  handsetsim::SetModel(600);
  handsetsim::RefuseRegistrations(true);
  // With registration refused, Open stops after code 0 and returns 0.
  EXPECT_EQ(m_driver->Open(&m_sink), 0);
  EXPECT_EQ(handsetsim::Codes(), std::vector<int>{0});
  EXPECT_FALSE(handsetsim::HasCallback());
  // No callback is registered, so the handset drops these events and the sink sees nothing.
  Do({kLift, Key(129)});
  EXPECT_TRUE(m_sink.Reports().empty());

  // The desktop retries; once the library takes the callback, Open works.
  handsetsim::RefuseRegistrations(false);
  // The second Open registers and runs its whole sequence.
  EXPECT_EQ(m_driver->Open(&m_sink), 1);
  Do({Key(129)});
  ASSERT_EQ(m_sink.Reports().size(), 1u);
  EXPECT_EQ(m_sink.Reports()[0].code, 129);
}

TEST_F(UsbDriverTest, ReleaseAfterARefusedOpenLeavesTheLibraryAlone) {
  handsetsim::RefuseRegistrations(true);
  EXPECT_EQ(m_driver->Open(&m_sink), 0);
  handsetsim::ClearLog();
  // Release sends the closing codes even though Open failed.
  m_plugin.Release();
  // Closing codes only: nothing was registered, so nothing is unregistered.
  EXPECT_EQ(handsetsim::Codes(), ClosingCodes());
}

TEST_F(UsbDriverTest, CloseSendsItsCodesKeepsTheCallbackAndEndsReports) {
  OpenAs(600, 2);
  m_driver->Control(kFlagShowText, 0, "x");
  // Close answers 1 after sending exactly the closing codes.
  EXPECT_EQ(m_driver->Close(), 1);
  EXPECT_EQ(handsetsim::Codes(), ClosingCodes());
  EXPECT_TRUE(handsetsim::HasCallback());
  Clear();
  // The kept callback still receives these events, but the driver neither reports nor sends any
  // call; Sequence covers both.
  Do({kLift, Key(129), Key(115), kEvent16, Speaker(1)});
  EXPECT_TRUE(Sequence(m_sink).empty());

  // Opened again, it starts afresh: call mode 0, display idle.
  EXPECT_EQ(m_driver->Open(&m_sink), 1);
  Clear();
  // This is the idle answer. The mode 2 set before Close would have added R48 (see
  // LiftWhileOfferedReports52Then48).
  Do({kLift});
  EXPECT_EQ(Sequence(m_sink), (Seq{"R52", "519", "263"}));
}

TEST_F(UsbDriverTest, ReleaseWhileOpenClosesThenUnregisters) {
  OpenAs(600);
  m_plugin.Release();
  const std::vector<handsetsim::Call> calls = handsetsim::Calls();
  std::vector<int> expected = ClosingCodes();
  expected.push_back(0);
  EXPECT_EQ(handsetsim::Codes(), expected);
  // The last call is code 0 with a null function, that is, an unregistration.
  EXPECT_EQ(calls.back().argument1, 0);
  EXPECT_FALSE(handsetsim::HasCallback());
  Do({kLift, Key(129)});
  // Without a callback the handset drops the events, so nothing reaches the sink.
  EXPECT_TRUE(m_sink.Reports().empty());
}

// Keys keep arriving while the desktop closes (or releases) the driver: once
// Close returns, no report runs and none follows. Repeated to meet the
// report at every stage of its run.
class SlowSink : public RecordingSink {
public:
  std::atomic<bool> closed{false};
  std::atomic<int> afterClose{0};
  std::atomic<int> reports{0};

  void OnDeviceEvent(int code, int reserved) override {
    // Counts a report that begins, or ends, after closed is set. closed is set right after Close
    // or Release returns, so any count means a report ran past it. The 200 µs sleep widens each
    // report.
    if (closed)
      ++afterClose;
    ++reports;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    RecordingSink::OnDeviceEvent(code, reserved);
    if (closed)
      ++afterClose;
  }
};

TEST_F(UsbDriverTest, NoReportRunsOrFollowsOnceCloseReturns) {
  constexpr int kRounds = 60;
  int totalReports = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Every third round releases instead of closing.
    const bool release = round % 3 == 2;
    LoadedPlugin plugin;
    IPluginUSBDriver* driver = plugin.Driver();
    ASSERT_NE(driver, nullptr);
    SlowSink sink;
    handsetsim::SetModel(600);
    ASSERT_EQ(driver->Open(&sink), 1);
    std::atomic<bool> stop{false};
    // Presses keys 128 to 137, 50 µs apart. Every 7th press also moves the hook, lifting it when i
    // is a multiple of 14 and putting it down otherwise.
    std::thread keys([&] {
      for (int i = 0; !stop; ++i) {
        handsetsim::PressKey(128 + i % 10);
        if (i % 7 == 0)
          handsetsim::Hook(i % 14 == 0);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    // An open period of 1 to 5 ms varies the point at which Close meets a running report.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 5));
    if (release)
      plugin.Release();
    else
      driver->Close();
    sink.closed = true;
    // Keys keep arriving for 2 ms after Close so that late events are also tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    keys.join();
    // WaitIdle ensures every queued event has been delivered before afterClose is checked.
    handsetsim::WaitIdle();
    EXPECT_EQ(sink.afterClose, 0);
    totalReports += sink.reports;
    // Runs while sink still exists, since sink is declared after plugin and is destroyed first. In
    // release rounds this second call does nothing, because LoadedPlugin nulls its object.
    plugin.Release();
    // The next round starts on a fresh handset with no callback and an empty log.
    handsetsim::Reset();
  }
  // The race was really run: keys were reported while the driver was open.
  EXPECT_GT(totalReports, 0);
}

} // namespace
