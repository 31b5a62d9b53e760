// The call bar's decisions against the real services logged in at the
// loopback call centre, on the test clock: calls offered, answered, held,
// resumed, placed, transferred and ended; buttons, texts, tones, presence,
// calling pages, keypad and handset keys, the login state and the loss of
// the session.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "agent_desk.h"
#include "cmd/web_msg.h"
#include "config/config_user.h"
#include "pages/call_bar_logic.h"
#include "pages/call_counters.h"
#include "phone/phone.h"
#include "phone/phone_control.h"
#include "phone/phone_param.h"
#include "phone/voice_channel.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {

using namespace desktest;
using namespace ui;
namespace env = qel::env;

// The far party's number on offered calls and the number the dial-out dialog returns; expected
// status texts and calling pages are built from them.
constexpr const char* kCaller = "13800138000";
constexpr const char* kDialled = "13900139000";

// The window as the bar sees it: what it shows, its timers, its own posted
// messages and scripted dialogs.
class FakeWindow : public CallBarLogic::View {
public:
  // Each Show method keeps only the latest values, so assertions check what the bar shows at that
  // moment.
  void ShowButtons(const CallBarButtons& b) override { buttons = b; }
  void ShowTexts(const std::string& s, const std::string& c) override {
    status = s;
    clock = c;
  }
  void ShowLevels(unsigned ear, unsigned mic) override { levels = {ear, mic}; }
  // A timer counts as armed while it is in the map; no tick ever fires on its own, so each test
  // calls OnTimer itself, and the map keeps only the last period per id.
  void SetTimer(unsigned id, uint32_t periodMs) override { timers[id] = periodMs; }
  void KillTimer(unsigned id) override { timers.erase(id); }
  // Posted messages wait here until Run delivers them in order, so PostToSelf never calls back
  // into the bar while it is still working.
  void PostToSelf(unsigned message, std::intptr_t wparam) override { posted.emplace_back(message, wparam); }
  void BringMainWindowToFront() override { ++broughtToFront; }
  // Acts as a modal dialog: it reports itself open, runs duringDialOut, which can make things
  // happen while it is open, then returns the scripted number; an empty number means cancelled.
  bool RunDialOut(std::string& number) override {
    ++dialOuts;
    dialOutOpen = true;
    if (duringDialOut)
      duringDialOut();
    dialOutOpen = false;
    if (dialOutNumber.empty())
      return false;
    number = dialOutNumber;
    return true;
  }
  // An empty target means the transfer was cancelled.
  bool RunTransfer(std::string& target) override {
    target = transferTarget;
    return !target.empty();
  }
  void RunAudioSettings() override { ++settings; }
  void ShowKeypad() override { ++keypads; }
  bool IsDialOutOpen() const override { return dialOutOpen; }
  void EndDialogs() override { ++dialogsEnded; }

  bool Armed(unsigned id) const { return timers.count(id) != 0; }

  CallBarButtons buttons;
  std::string status = "静态";
  std::string clock;
  // Starts at 99/99 so a test can see the bar set the meters back to 0/0.
  std::pair<unsigned, unsigned> levels{99, 99};
  std::map<unsigned, uint32_t> timers;
  std::deque<std::pair<unsigned, std::intptr_t>> posted;
  int broughtToFront = 0;
  int dialOuts = 0;
  bool dialOutOpen = false;
  std::function<void()> duringDialOut;
  std::string dialOutNumber;
  std::string transferTarget;
  int settings = 0;
  int keypads = 0;
  int dialogsEnded = 0;
};

class FakeTones : public CallTonePlayer {
public:
  void Stop() override { ++stops; }
  // Every tone asked for is recorded even when refused; refuse makes Play report failure.
  bool Play(CallTone tone) override {
    played.push_back(tone);
    return !refuse;
  }
  void SetDevice(const std::string& name) override { device = name; }
  std::vector<unsigned> played;
  int stops = 0;
  bool refuse = false;
  // The initial "unset" shows whether the bar ever chose a device.
  std::string device = "unset";
};

// The web pages the bar asked for.
class WebLog : public corvane::IObserver {
public:
  // Each notification drains the request queue and records the text of each web message; any other
  // command fetched is discarded.
  void OnUpdate(corvane::IObservable*) override {
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    env::g_requestQueue->Fetch(commands);
    for (const auto& c : commands)
      if (auto web = std::dynamic_pointer_cast<cmd::IWebMsg>(c)) {
        EXPECT_EQ(web->GetKind(), 1);
        addresses.push_back(web->GetText());
      }
  }
  std::vector<std::string> addresses;
};

// The expected bar: busy fields copied from busyFrom, hold and transfer enabled or disabled
// together.
CallBarButtons Buttons(const char* call, bool callEnabled, bool holdAndTransfer, const CallBarButtons& busyFrom) {
  CallBarButtons b = busyFrom;
  b.call = call;
  b.callEnabled = callEnabled;
  b.holdEnabled = b.transferEnabled = holdAndTransfer;
  return b;
}

class CallBarTest : public AgentDesk {
protected:
  // The web log is attached before the bar exists, so it sees every command the bar posts from
  // Init on.
  void SetUp() override {
    AgentDesk::SetUp();
    if (HasFatalFailure())
      return;
    Observable(env::g_requestQueue).Attach(web);
    bar = std::make_unique<CallBarLogic>(window, tones);
  }
  // Destroy runs before the bar is freed, as in the window's destructor, and before the desk and
  // its services go down.
  void TearDown() override {
    if (bar)
      bar->Destroy();
    bar.reset();
    AgentDesk::TearDown();
  }

  // Serves the GUI thread and the bar's own messages.
  bool Run(const std::function<bool()>& cond) {
    // Each pass hands all queued messages to the bar before checking cond; the loop rechecks for
    // emptiness, so a message posted while handling another is delivered in the same pass.
    return Serve([&] {
      while (!window.posted.empty()) {
        auto [message, wparam] = window.posted.front();
        window.posted.pop_front();
        bar->OnMessage(message, wparam, 0);
      }
      return cond();
    });
  }
  // Whatever is under way settles (the far party's thread included).
  void Settle(uint32_t ms = 200) {
    // Waits in wall-clock time, not on the test clock, because the far party works on its own
    // thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Run([&] { return std::chrono::steady_clock::now() > until; });
  }

  // The presence the logged-in user holds locally; centre->GetAgentPresence() is what the call
  // centre has received.
  int Presence() const { return std::dynamic_pointer_cast<func::IState>(env::g_currentUser)->GetState(); }

  // Logged in, the bar up and the home page loaded with `loginState`.
  void StartBar(int loginState) {
    // The login state goes into the config before LogIn and Init, so the bar reads the one the
    // test chose.
    std::dynamic_pointer_cast<config::IConfigUser>(env::g_config)->SetLoginState(loginState);
    LogIn();
    ASSERT_FALSE(HasFatalFailure());
    // Init, then the home page loading, is when the bar applies the login state; StartBar returns
    // once the user has reached e_loginStateSet.
    bar->Init();
    HomePageLoaded();
    ASSERT_TRUE(Run([&] { return env::g_currentUser->GetReadyStage() == qel::user::IUser::e_loginStateSet; }));
  }
  void HomePageLoaded() {
    env::g_currentUser->SetReadyStage(qel::user::IUser::e_homePageLoaded);
    Observable(env::g_currentUser).Notify();
  }

  // The far party calls once the agent is idle (after the offer delay on
  // the test clock).
  std::shared_ptr<phone::IPhone> Offered() {
    // The centre offers only once it sees the agent idle; advancing the test clock by
    // kOfferDelayMs releases the offer.
    EXPECT_TRUE(Run([&] { return centre->GetAgentPresence() == e_subState_normal; }));
    clock.Advance(kOfferDelayMs);
    return WaitOffered();
  }
  std::shared_ptr<phone::IPhone> WaitOffered() {
    // The answer caption is the sign that the bar has taken the offer.
    EXPECT_TRUE(Run([&] { return window.buttons.call == kCaptionAnswer; }));
    auto phone = env::g_phoneContainer->GetCurrentPhone();
    EXPECT_TRUE(phone);
    return phone;
  }
  void Answer(const std::shared_ptr<phone::IPhone>& phone) {
    auto& voice = dynamic_cast<phone::IVoiceChannel&>(*phone);
    // Answering waits until the bridge has a ready pair and the voice channel runs; in the offered
    // state the call button answers.
    ASSERT_TRUE(Run([&] { return centre->Bridge().GetReadyPairs() >= 1 && voice.IsRunning() == 1; }));
    bar->OnCallButton();
    ASSERT_TRUE(Run([&] { return phone->GetState() == phone::e_phoneConnected && window.buttons.call == kCaptionHangUp; }));
  }
  // The calling page expected for a call: address, the guid in hex as callId, number and type, 1
  // for the incoming and 2 for the outgoing calls here.
  std::string CallingPage(const std::shared_ptr<phone::IPhone>& phone, const std::string& number, int type) const {
    return env::g_callingUrl + "?callId=" + std::string(YMPCypher::Hex(phone->GetGuid())) + "&number=" + number +
           "&type=" + std::to_string(type);
  }
  // From the bar's side a call has ended once it arms the end-text timer; WaitEnded also waits for
  // the centre to count the end.
  void WaitEndedText() { ASSERT_TRUE(Run([&] { return window.Armed(TIMER_END_TEXT); })); }
  void WaitEnded() {
    ASSERT_TRUE(Run([&] { return window.Armed(TIMER_END_TEXT) && centre->GetCallsEnded() >= 1; }));
  }

  // Declared before bar, so the window and the tone player the bar refers to outlive it.
  rt::TestClock clock;
  FakeWindow window;
  FakeTones tones;
  std::shared_ptr<WebLog> web = std::make_shared<WebLog>();
  std::unique_ptr<CallBarLogic> bar;
};

// The transferred and local flags matter only with e_r_ok; interrupted reads as a far hang-up even
// with both set, offline depends on alerted, and refuse and connectFail share the plain call-ended
// text.
TEST(CallBarTexts, EachEndReasonHasItsText) {
  struct Row {
    int reason;
    bool transferred, local, alerted;
    const char* text;
  } rows[] = {
      {e_r_ok, true, true, true, "电话已经被转接"},   {e_r_ok, false, true, false, "本地挂断"},
      {e_r_ok, false, false, false, "对方挂断"},      {e_r_serverBusy, false, false, true, "暂时无法接通"},
      {e_r_notFound, false, false, false, "号码不存在"}, {e_r_offline, false, false, false, "暂时无法接通"},
      {e_r_offline, false, false, true, "对方离线"},  {e_r_ignored, false, false, false, "呼叫取消"},
      {e_r_busy, false, false, false, "对方忙"},      {e_r_timeout, false, false, false, "呼叫超时"},
      {e_r_outOfBalance, false, false, false, "余额不足"}, {e_r_interrupted, true, true, true, "对方挂断"},
      {e_r_refuse, false, false, false, "通话结束"},   {e_r_connectFail, true, true, true, "通话结束"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(CallBarLogic::CallEndText(r.reason, r.transferred, r.local, r.alerted), r.text) << r.reason;
}

TEST(CallBarTexts, CallingAddressesAndClockTexts) {
  // Each guid byte becomes two lower-case hex digits with leading zero: 0x0A gives 0a, 0x00 gives
  // 00.
  const std::vector<uint8_t> guid{0x0A, 0xBC, 0x00, 0xFF};
  EXPECT_EQ(CallBarLogic::CallingAddress("http://crm/calling", guid, "13800138000", 1),
            "http://crm/calling?callId=0abc00ff&number=13800138000&type=1");
  EXPECT_EQ(CallBarLogic::CallingAddress("http://crm/calling", guid, "95105", 2),
            "http://crm/calling?callId=0abc00ff&number=95105&type=2");
  // A caller's number never rewrites the query.
  EXPECT_EQ(CallBarLogic::CallingAddress("u", {}, "+86 10&type=2#x-._~中", 1),
            "u?callId=&number=%2B86%2010%26type%3D2%23x-._~%E4%B8%AD&type=1");

  // ClockText wraps at a day: 90061 s = 86400 + 3661 reads 01:01:01, and negative seconds read as
  // zero.
  const std::pair<int64_t, const char*> clocks[] = {
      {0, "00:00:00"}, {59, "00:00:59"}, {3661, "01:01:01"}, {86399, "23:59:59"}, {90061, "01:01:01"}, {-5, "00:00:00"}};
  for (const auto& [seconds, text] : clocks)
    EXPECT_EQ(CallBarLogic::ClockText(seconds), text) << seconds;
}

TEST_F(CallBarTest, AnOfferedCallIsAnsweredHeldResumedAndHungUp) {
  StartBar(e_subState_normal);
  // StartBar has already given the tone player its device.
  EXPECT_EQ(tones.device, "agent-speaker");
  const CallBarButtons idle = window.buttons;
  // The idle bar: dial-out enabled, hold and transfer disabled.
  EXPECT_EQ(idle, Buttons(kCaptionDialOut, true, false, idle));
  EXPECT_EQ(idle.busy, kCaptionBusy);
  EXPECT_FALSE(idle.busyChecked);
  EXPECT_TRUE(idle.busyEnabled);
  EXPECT_EQ(window.status, "");
  EXPECT_EQ(window.clock, kClockZero);
  EXPECT_EQ(Presence(), e_subState_normal);

  auto phone = Offered();
  ASSERT_TRUE(phone);
  EXPECT_EQ(window.buttons, Buttons(kCaptionAnswer, true, false, idle));
  EXPECT_EQ(window.status, std::string(kCaller) + "已被转入，等待接听中...");
  // An offer plays one offered tone, raises the main window once, sets presence to phone and asks
  // for the calling page with type 1.
  EXPECT_EQ(tones.played, std::vector<unsigned>{e_toneOffered});
  EXPECT_EQ(window.broughtToFront, 1);
  EXPECT_EQ(Presence(), e_subState_phone);
  EXPECT_EQ(web->addresses, std::vector<std::string>{CallingPage(phone, kCaller, 1)});
  EXPECT_EQ(bar->GetCallId(), phone->GetCallId());

  // The inbound counter is shared by the whole process, so the check compares against its value
  // before the answer.
  const int inbound = g_inboundCallCount;
  ASSERT_TRUE(Run([&] { return dynamic_cast<phone::IVoiceChannel&>(*phone).IsRunning() == 1; }));
  bar->OnCallButton();
  // The call button stays disabled between the answer request and the connection.
  EXPECT_FALSE(window.buttons.callEnabled); // until the call connects
  ASSERT_TRUE(Run([&] { return window.buttons.call == kCaptionHangUp && centre->GetCallsConnected() == 1; }));
  EXPECT_EQ(window.buttons, Buttons(kCaptionHangUp, true, true, idle));
  EXPECT_EQ(window.status, std::string(kCaller) + "已接通，正在通话中...");
  EXPECT_EQ(tones.played.back(), e_toneConnected);
  EXPECT_EQ(g_inboundCallCount, inbound + 1);
  EXPECT_EQ(Presence(), e_subState_phone);
  EXPECT_TRUE(window.Armed(TIMER_CALL_CLOCK) && window.Armed(TIMER_LEVEL_METERS));
  EXPECT_EQ(window.timers[TIMER_CALL_CLOCK], kCallClockMs);
  // Echo cancelling and noise suppression, as configured (both on).
  EXPECT_EQ(dynamic_cast<phone::IVoiceChannel&>(*phone).GetProcessingFlags(), 5u);

  // After 3000 ms on the test clock a single tick shows 00:00:03, so the clock text comes from
  // elapsed time, not from counting ticks.
  clock.Advance(3000);
  bar->OnTimer(TIMER_CALL_CLOCK);
  EXPECT_EQ(window.clock, "00:00:03");
  bar->OnTimer(TIMER_LEVEL_METERS);
  EXPECT_LE(window.levels.first, 100u);

  // Hold: the far party hears the hold music, the button resumes.
  bar->OnHold();
  // GetMute(1) is 1 while held and 0 after resuming; the call button reads answer during the hold
  // and resumes the call.
  EXPECT_EQ(phone->GetMute(1), 1);
  EXPECT_EQ(Presence(), e_subState_away);
  EXPECT_EQ(window.buttons, Buttons(kCaptionAnswer, true, false, idle));
  // The hold text is checked after a clock tick, which is when the status text is written.
  bar->OnTimer(TIMER_CALL_CLOCK);
  EXPECT_EQ(window.status, "通话保持中...");
  bar->OnCallButton();
  EXPECT_EQ(phone->GetMute(1), 0);
  EXPECT_EQ(phone->GetState(), phone::e_phoneConnected);
  EXPECT_EQ(window.buttons, Buttons(kCaptionHangUp, true, true, idle));
  EXPECT_EQ(Presence(), e_subState_phone);
  Settle();
  // Resuming must not count as a second connection at the centre.
  EXPECT_EQ(centre->GetCallsConnected(), 1); // the same call, no new answer
  EXPECT_EQ(window.buttons.call, kCaptionHangUp);

  bar->OnCallButton();
  WaitEnded();
  EXPECT_EQ(window.status, "本地挂断");
  EXPECT_EQ(window.buttons, Buttons(kCaptionDialOut, true, false, idle));
  EXPECT_EQ(tones.played.back(), e_toneEnded);
  // At the end the meters drop to zero, both call timers are stopped and presence is idle again.
  EXPECT_EQ(window.levels, (std::pair<unsigned, unsigned>{0, 0}));
  EXPECT_FALSE(window.Armed(TIMER_CALL_CLOCK) || window.Armed(TIMER_LEVEL_METERS));
  EXPECT_EQ(Presence(), e_subState_normal);
  // The end-text timer clears status and clock and then disarms itself.
  bar->OnTimer(TIMER_END_TEXT);
  EXPECT_EQ(window.status, "");
  EXPECT_EQ(window.clock, kClockZero);
  EXPECT_FALSE(window.Armed(TIMER_END_TEXT));
}

// Busy chosen during an offer survives answer, hold (shown as away), resume and the far hang-up,
// and a busy agent is still offered calls.
TEST_F(CallBarTest, ABusyAgentStaysBusyThroughHoldAndAfterTheCall) {
  StartBar(e_subState_normal);
  auto phone = Offered();
  ASSERT_TRUE(phone);
  bar->OnBusy(true);
  EXPECT_EQ(window.buttons.busy, kCaptionIdle);
  EXPECT_EQ(Presence(), e_subState_busy);
  Answer(phone);
  EXPECT_EQ(Presence(), e_subState_busy);
  bar->OnHold();
  EXPECT_EQ(Presence(), e_subState_away); // hold shows away, busy or not
  bar->OnCallButton();
  EXPECT_EQ(Presence(), e_subState_busy);
  // Waits until the centre too sees busy before the far party hangs up.
  ASSERT_TRUE(Run([&] { return centre->GetAgentPresence() == e_subState_busy; }));
  centre->HangUpNow();
  WaitEnded();
  EXPECT_EQ(window.status, "对方挂断");
  EXPECT_EQ(Presence(), e_subState_busy);

  // Offered while busy: still busy, the call shown all the same.
  ASSERT_TRUE(Run([&] { return !centre->IsInCall(); }));
  // OfferNow offers at once, without waiting for idle or the offer delay.
  ASSERT_TRUE(centre->OfferNow());
  ASSERT_TRUE(WaitOffered());
  EXPECT_EQ(Presence(), e_subState_busy);
  bar->OnBusy(false);
  EXPECT_EQ(Presence(), e_subState_normal);
  EXPECT_EQ(window.buttons.busy, kCaptionBusy);
}

TEST_F(CallBarTest, AnOutgoingCallSendsTheNumberAndHashAndTakesKeypadAndHandsetDigits) {
  StartBar(e_subState_normal);
  const CallBarButtons idle = window.buttons;
  window.dialOutNumber = kDialled;
  const int outbound = g_outboundCallCount;
  bar->OnCallButton();
  EXPECT_EQ(window.dialOuts, 1);
  EXPECT_EQ(window.status, std::string("正在呼叫") + kDialled + "...");
  // The caption stays dial-out until the far party alerts.
  EXPECT_EQ(window.buttons.call, kCaptionDialOut); // unchanged while dialling
  auto phone = env::g_phoneContainer->GetPhone(bar->GetCallId());
  ASSERT_TRUE(phone);
  // The phone's dial text is the agent's own number; the dialled number goes out as digits once
  // alerting, as the GetDigits check below shows.
  EXPECT_EQ(phone->GetDialText(), env::g_currentUser->GetUserNumber());

  // Alerting: the number and "#" go to the far party, which answers.
  ASSERT_TRUE(Run([&] { return window.buttons.call == kCaptionHangUp; }));
  EXPECT_EQ(window.buttons, Buttons(kCaptionHangUp, true, false, idle));
  EXPECT_EQ(tones.played.front(), e_toneAlerting);
  // Unlike an incoming call, an outgoing one leaves presence idle.
  EXPECT_EQ(Presence(), e_subState_normal);
  EXPECT_EQ(web->addresses, std::vector<std::string>{CallingPage(phone, kDialled, 2)});
  EXPECT_EQ(window.status, std::string("等待") + kDialled + "接听...");
  ASSERT_TRUE(Run([&] { return window.status == std::string(kDialled) + "已接通，正在通话中..."; }));
  EXPECT_EQ(window.buttons, Buttons(kCaptionHangUp, true, true, idle));
  // The dialled number followed by # was sent as digits once alerting began.
  EXPECT_EQ(centre->GetDigits(), std::string(kDialled) + "#");
  EXPECT_EQ(g_outboundCallCount, outbound + 1);

  // The keypad and the handset's digits go out in order.
  bar->OnMessage(WM_DIALPAD_DIGIT, 0, '5');
  // The handset events carry 3 and a key code; digits count up from e_keyDigit0, so +7 sends 7,
  // and an unknown key is dropped.
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyDigit0 + 7);
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyStar);
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyHash);
  bar->OnMessage(WM_USBPHONE_EVENT, 3, 140); // no such key
  // Keypad and handset digits go out in arrival order: 5, 7, *, #.
  ASSERT_TRUE(Run([&] { return centre->GetDigits() == std::string(kDialled) + "#57*#"; }));
  bar->OnSecondDial();
  EXPECT_EQ(window.keypads, 1);

  // The handset's hang-up key ends the outgoing call.
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyHangUp);
  WaitEnded();
  EXPECT_EQ(window.status, "本地挂断");
  // And its dial key opens the dial-out dialog again.
  window.dialOutNumber.clear();
  // The dial key opens the dialog again (count 2); with no scripted number it comes back
  // cancelled.
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyDial);
  EXPECT_EQ(window.dialOuts, 2);
}

TEST_F(CallBarTest, AnOutgoingCallRefusedBeforeRingingCannotBeReached) {
  StartBar(e_subState_normal);
  // The script is copied, changed and set back, so the login then refuses the call as offline.
  auto script = centre->Login().GetScript();
  script.interactResult = e_r_offline;
  centre->Login().SetScript(script);
  window.dialOutNumber = kDialled;
  bar->OnCallButton();
  WaitEndedText();
  // Refused before ringing: the can't-connect text, the dial-out caption again and no calling
  // page.
  EXPECT_EQ(window.status, "暂时无法接通");
  EXPECT_EQ(window.buttons.call, kCaptionDialOut);
  EXPECT_TRUE(web->addresses.empty());
}

TEST_F(CallBarTest, HandsetKeysFollowTheBarsCall) {
  StartBar(e_subState_normal);
  auto phone = Offered();
  ASSERT_TRUE(phone);
  // Digits are ignored during an incoming call, and nothing refuses the offer.
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyDigit0 + 1);
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyHangUp);
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyDial);
  // Neither the hang-up nor the dial key acted on the offered call: no dialog opened and the
  // answer below still works.
  EXPECT_EQ(window.dialOuts, 0);
  Answer(phone);
  Settle();
  // The digit pressed during the offer was never sent.
  EXPECT_EQ(centre->GetDigits(), "");
  // The hang-up key ends a held call instead of resuming it.
  bar->OnHold();
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyHangUp);
  WaitEnded();
  EXPECT_EQ(phone->GetState(), phone::e_phoneIdle);
  EXPECT_EQ(window.status, "本地挂断");
  // After an incoming call (still the container's current phone) the dial
  // key dials; while the dial-out dialog is open it does nothing.
  ASSERT_EQ(env::g_phoneContainer->GetCurrentPhone(), phone);
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyDial);
  EXPECT_EQ(window.dialOuts, 1);
  // While IsDialOutOpen reports true, the dial key opens no second dialog.
  window.dialOutOpen = true;
  bar->OnMessage(WM_USBPHONE_EVENT, 3, e_keyDial);
  EXPECT_EQ(window.dialOuts, 1);
}

TEST_F(CallBarTest, ATransferredCallEndsWithTheTransferText) {
  StartBar(e_subState_normal);
  auto phone = Offered();
  ASSERT_TRUE(phone);
  Answer(phone);
  // The transfer target goes to the centre as digits.
  window.transferTarget = "11_22";
  bar->OnTransfer();
  ASSERT_TRUE(Run([&] { return centre->GetDigits() == "11_22"; }));
  centre->HangUpNow();
  WaitEnded();
  // With the transfer flag set an ok end reads as transferred; the next call's far hang-up shows
  // the plain text, so the flag ended with the first call.
  EXPECT_EQ(window.status, "电话已经被转接");
  // The flag went with that call.
  ASSERT_TRUE(Run([&] { return !centre->IsInCall(); }));
  ASSERT_TRUE(centre->OfferNow());
  auto next = WaitOffered();
  ASSERT_TRUE(next);
  Answer(next);
  centre->HangUpNow();
  ASSERT_TRUE(Run([&] { return next->GetState() == phone::e_phoneIdle && window.status == "对方挂断"; }))
      << window.status;
}

TEST_F(CallBarTest, TheLoginStateIsAppliedOnceAndOnlyAsIdleOrBusy) {
  // Login state busy: the agent starts busy, the toggle checked and captioned idle.
  StartBar(e_subState_busy);
  EXPECT_EQ(Presence(), e_subState_busy);
  EXPECT_EQ(window.buttons.busy, kCaptionIdle);
  EXPECT_TRUE(window.buttons.busyChecked);
  EXPECT_TRUE(window.buttons.busyEnabled);
  ASSERT_TRUE(Run([&] { return centre->GetAgentPresence() == e_subState_busy; }));
  bar->OnBusy(false);
  EXPECT_EQ(Presence(), e_subState_normal);
  // The home page loads again: nothing changes.
  HomePageLoaded();
  Settle();
  // A second home-page load applies nothing: presence stays idle and the stage stays
  // e_homePageLoaded instead of moving on to e_loginStateSet.
  EXPECT_EQ(Presence(), e_subState_normal);
  EXPECT_EQ(env::g_currentUser->GetReadyStage(), qel::user::IUser::e_homePageLoaded);

  // Another bar (a new login) with a state that is neither idle nor busy.
  bar->Destroy();
  bar = std::make_unique<CallBarLogic>(window, tones);
  // Login state 0: the busy toggle is disabled; a presence of busy set before the home page loads
  // is turned to idle, with a trace line.
  std::dynamic_pointer_cast<config::IConfigUser>(env::g_config)->SetLoginState(0);
  PTrace::Capture capture(1);
  bar->Init();
  EXPECT_EQ(window.buttons.busy, kCaptionBusy);
  EXPECT_FALSE(window.buttons.busyEnabled);
  SetPresence(e_subState_busy);
  HomePageLoaded();
  ASSERT_TRUE(Run([&] { return env::g_currentUser->GetReadyStage() == qel::user::IUser::e_loginStateSet; }));
  EXPECT_EQ(Presence(), e_subState_normal);
  EXPECT_TRUE(capture.Contains("login state 0 taken as idle"));
}

TEST_F(CallBarTest, ARefusedAnswerLeavesTheButtonAndARefusedToneLeavesTheCall) {
  StartBar(e_subState_busy);
  // With no calling address no calling page is asked for.
  env::g_callingUrl.clear();
  tones.refuse = true;
  PTrace::Capture capture(1);
  // A temporary offer has no voice session: the answer is refused.
  ASSERT_TRUE(centre->Login().OfferCall(BaseUserInfo(7, "x", kCaller), YMPCypher::RandomKey(16),
                                        YMPCypher::RandomKey(12), "127.0.0.1", true));
  auto phone = WaitOffered();
  ASSERT_TRUE(phone);
  // A refused tone is only traced; the offer still shows.
  EXPECT_TRUE(capture.Contains("call tone 1 not played"));
  EXPECT_TRUE(web->addresses.empty()); // no calling page without its address
  // The refused answer leaves the answer caption, enabled for another try.
  bar->OnCallButton();
  EXPECT_EQ(window.buttons.call, kCaptionAnswer);
  EXPECT_TRUE(window.buttons.callEnabled);
}

TEST_F(CallBarTest, ADialOutConfirmedAfterAnOfferBecameTheBarsCallDialsNothing) {
  StartBar(e_subState_busy);
  window.dialOutNumber = kDialled;
  // The offer arrives while the dial-out dialog is open; once confirmed, the bar keeps the offered
  // call and drops the dial: one phone, and the centre took no outgoing call.
  window.duringDialOut = [&] {
    ASSERT_TRUE(centre->OfferNow());
    WaitOffered();
  };
  PTrace::Capture capture(1);
  bar->OnCallButton();
  auto offered = env::g_phoneContainer->GetCurrentPhone();
  ASSERT_TRUE(offered);
  EXPECT_EQ(bar->GetCallId(), offered->GetCallId());
  EXPECT_EQ(env::g_phoneContainer->GetCount(), 1);
  EXPECT_EQ(centre->GetCallsTaken(), 0);
  EXPECT_TRUE(capture.Contains("dial-out dropped"));
  EXPECT_EQ(window.buttons.call, kCaptionAnswer);
}

TEST_F(CallBarTest, LosingTheSessionEndsTheCallWith772AndTheDialogs) {
  StartBar(e_subState_normal);
  auto phone = Offered();
  ASSERT_TRUE(phone);
  // Dropping the login ends the offered call as interrupted and marked local, ends the dialogs
  // once and shows the far hang-up text.
  centre->Login().Drop();
  ASSERT_TRUE(Run([&] { return phone->GetState() == phone::e_phoneIdle && window.Armed(TIMER_END_TEXT); }));
  EXPECT_EQ(phone->GetEndReason(), int(e_r_interrupted));
  EXPECT_EQ(dynamic_cast<phone::IPhoneParam&>(*phone).IsLocalHangUp(), 1);
  EXPECT_EQ(window.dialogsEnded, 1);
  EXPECT_EQ(window.status, "对方挂断");
  EXPECT_EQ(window.buttons.call, kCaptionDialOut);
}

} // namespace
