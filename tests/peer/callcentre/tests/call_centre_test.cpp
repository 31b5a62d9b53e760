// The loopback call centre against the desktop's own services and phone: the
// demo account logs in through the HTTP login, a call is offered once the
// agent goes idle, answered, carries the melody one way and the agent's tone
// back a second later; the agent's calls are taken after the number and "#";
// the customer pages are served in UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "agent_desk.h"
#include "phone/phone.h"
#include "phone/phone_control.h"
#include "phone/phone_param.h"
#include "phone/voice_channel.h"
#include "protocol/ymp_enums.h"
#include "runtime/http_client.h"

namespace {

using namespace desktest;
namespace env = qel::env;

constexpr uint32_t kWindowMs = 20;
constexpr size_t kWindow = kSpeakerRate * kWindowMs / 1000;
// What the codec leaves of the tones is well above this, silence well below.
constexpr double kHeard = 800;
// The agent's tone as the far party plays it back (some 12000); what a
// loaded machine's splices of late buffers leave stays under 2000.
constexpr double kToneBack = 4000;

phone::IPhoneControl& Control(const std::shared_ptr<phone::IPhone>& p) { return dynamic_cast<phone::IPhoneControl&>(*p); }

class CallCentreTest : public AgentDesk {
protected:
  // The loudest "hears 1000 Hz at LEVEL" told so far.
  double LoudestToneTold() {
    double loudest = 0;
    const std::string prefix = "hears 1000 Hz at ";
    for (const auto& event : told->Get())
      if (event.rfind(prefix, 0) == 0)
        loudest = std::max(loudest, std::stod(event.substr(prefix.size())));
    return loudest;
  }

  // What the agent's speaker plays during the next `ms` of the devices'
  // clock, each sample at its own frame from `from` on: a stretch the
  // speaker had nothing to play (a loaded machine's late buffers) stays
  // silent.
  std::vector<int16_t> ListenDated(uint32_t ms, uint64_t& from) {
    backend->TakeRecorded(kAgentSpeaker, from);
    std::vector<int16_t> dated(size_t(kSpeakerRate) * ms / 1000);
    uint64_t upTo = from;
    EXPECT_TRUE(Serve([&] {
      uint64_t end = 0;
      const std::vector<uint8_t> bytes = backend->TakeRecorded(kAgentSpeaker, end);
      const size_t n = bytes.size() / 2;
      for (size_t i = 0; i < n; ++i) {
        const uint64_t frame = end - n + i;
        if (frame >= from && frame - from < dated.size())
          std::memcpy(&dated[frame - from], bytes.data() + 2 * i, 2);
      }
      upTo = std::max(upTo, end);
      return upTo - from >= dated.size();
    }));
    return dated;
  }

  // Where a tone at `freq` starts at `level` and holds for 60 ms, or past
  // the end. Clicks where a loaded machine spliced late buffers are
  // broadband and stay far below a tone played back whole.
  static size_t SustainedTone(const std::vector<int16_t>& samples, double freq, double level) {
    constexpr size_t kHold = 3;
    size_t run = 0;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
      run = Amplitude(samples.data() + at, kWindow, freq) > level ? run + 1 : 0;
      if (run == kHold)
        return at - (kHold - 1) * kWindow;
    }
    return samples.size();
  }

  // Online and idle, the offered call answered.
  std::shared_ptr<phone::IPhone> AnsweredOffer() {
    LogIn();
    if (HasFatalFailure())
      return nullptr;
    SetPresence(e_subState_normal);
    EXPECT_TRUE(Serve([&] { return env::g_phoneContainer->GetCurrentPhone() != nullptr; }));
    auto phone = env::g_phoneContainer->GetCurrentPhone();
    if (!phone)
      return nullptr;
    EXPECT_EQ(phone->GetState(), phone::e_phoneIncoming);
    EXPECT_EQ(phone->GetPeerNumber(), centre->GetOptions().callerNumber);
    // The agent's side rings once the far party's call has reached it.
    auto& voice = dynamic_cast<phone::IVoiceChannel&>(*phone);
    EXPECT_TRUE(Serve([&] { return centre->Bridge().GetReadyPairs() == 1 && voice.IsRunning() == 1; }));
    EXPECT_TRUE(Serve([&] { return Control(phone).Answer() == 1; }));
    EXPECT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneConnected && centre->GetCallsConnected() == 1; }));
    return phone;
  }
};

TEST_F(CallCentreTest, TheOverridesPointTheDesktopAtTheCentre) {
  const auto endpoints = env::GetEndpoints();
  EXPECT_EQ(endpoints.redirectServer, centre->GetRedirectServer());
  EXPECT_EQ(endpoints.loginServers, std::vector<std::string>{centre->GetLoginServer()});
  EXPECT_EQ(centre->GetRedirectServer().rfind("127.0.0.1:", 0), 0u);
  EXPECT_EQ(centre->GetLoginServer().rfind("127.0.0.1:", 0), 0u);
}

TEST_F(CallCentreTest, AnOfferedCallCarriesTheMelodyAndReturnsTheAgentsToneASecondLater) {
  auto phone = AnsweredOffer();
  ASSERT_TRUE(phone);
  EXPECT_EQ(centre->GetCallsOffered(), 1);
  EXPECT_EQ(env::g_switchCode, centre->GetOptions().switchCode);

  // The melody: each window of a note's length holds one of its notes.
  const std::vector<int16_t> heard = Listen(1500);
  const size_t note = kSpeakerRate * peer::CallCentre::kNoteMs / 1000;
  int notesHeard = 0;
  for (size_t at = 0; at + note <= heard.size(); at += note) {
    double loudest = 0;
    for (double f : peer::CallCentre::Melody())
      loudest = std::max(loudest, Amplitude(heard.data() + at, note, f));
    notesHeard += loudest > kHeard;
    EXPECT_LT(Amplitude(heard.data() + at, note, kAgentTone), kHeard / 4) << "the agent is silent yet";
  }
  EXPECT_GE(notesHeard, 4); // the first may fall before the far party's audio arrives

  // The agent speaks: the far party says it again a second later. Timed on
  // the devices' one clock, from the first microphone frame carrying the
  // tone to the first speaker frame playing it back, so a loaded machine
  // (late buffers, bursts to catch up) cannot shift it.
  auto toneFromMs = std::make_shared<std::atomic<double>>(-1);
  backend->SetGenerator(kAgentMic, [toneFromMs](uint64_t frame, uint32_t rate) {
    double none = -1;
    toneFromMs->compare_exchange_strong(none, 1000.0 * double(frame) / rate);
    return kAgentToneAmplitude * std::sin(2 * std::numbers::pi * kAgentTone * double(frame) / rate);
  });
  uint64_t from = 0;
  const std::vector<int16_t> back = ListenDated(4000, from);
  const size_t onset = SustainedTone(back, kAgentTone, kToneBack);
  ASSERT_LT(onset, back.size()) << "the tone never came back";
  const double delayMs = 1000.0 * double(from + onset) / kSpeakerRate - toneFromMs->load();
  // The far party's second plus the way there and back (jitter buffers,
  // device buffers).
  EXPECT_GE(delayMs, 1000);
  EXPECT_LE(delayMs, 3000);
  // And it tells how loud it hears the agent's tone.
  EXPECT_TRUE(Serve([&] { return LoudestToneTold() > kHeard / 32767; }));

  ASSERT_EQ(Control(phone).HangUp(e_r_ok, e_actor_self), 1);
  ASSERT_TRUE(Serve([&] { return centre->GetCallsEnded() == 1; }));
  EXPECT_FALSE(centre->IsInCall());
  // Its recordings went with the call.
  EXPECT_TRUE(backend->Recorded(centre->GetOptions().farSpeaker).empty());
}

TEST_F(CallCentreTest, TheNextOfferFollowsTheNextIdleAndNoneWhileBusy) {
  auto phone = AnsweredOffer();
  ASSERT_TRUE(phone);
  centre->HangUpNow();
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneIdle && centre->GetCallsEnded() == 1; }));
  EXPECT_EQ(dynamic_cast<phone::IPhoneParam&>(*phone).IsLocalHangUp(), 0);
  SetPresence(e_subState_busy);
  ASSERT_TRUE(Serve([&] { return centre->GetAgentPresence() == e_subState_busy; }));
  // The end came while the agent was idle and timed the next offer, which a
  // loaded machine may let go before the busy state reaches the centre.
  // Such a call is ended by the centre, the agent busy by then.
  std::shared_ptr<phone::IPhone> early;
  if (centre->GetCallsOffered() == 2) {
    ASSERT_TRUE(Serve([&] {
      early = env::g_phoneContainer->GetCurrentPhone();
      return early && early != phone && centre->Bridge().GetReadyPairs() == 2 &&
             dynamic_cast<phone::IVoiceChannel&>(*early).IsRunning() == 1;
    }));
    centre->HangUpNow();
    ASSERT_TRUE(Serve([&] { return early->GetState() == phone::e_phoneIdle && centre->GetCallsEnded() == 2; }));
  }
  // Busy: no call comes, however long.
  const int offered = centre->GetCallsOffered();
  const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOfferDelayMs * 3);
  Serve([&] { return std::chrono::steady_clock::now() > waitUntil; });
  EXPECT_EQ(centre->GetCallsOffered(), offered);
  SetPresence(e_subState_normal);
  ASSERT_TRUE(Serve([&] { return centre->GetCallsOffered() == offered + 1; }));
  ASSERT_TRUE(Serve([&] {
    auto next = env::g_phoneContainer->GetCurrentPhone();
    return next && next != phone && next != early && next->GetState() == phone::e_phoneIncoming;
  }));
}

TEST_F(CallCentreTest, TheAgentsCallIsTakenAfterTheNumberAndHash) {
  LogIn();
  auto phone = phone::IPhone::New();
  ASSERT_EQ(env::g_phoneContainer->AddPhone(phone), 1);
  ASSERT_EQ(Control(phone).Dial(env::g_switchCode, env::g_currentUser->GetUserNumber()), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneAlerting; }));
  EXPECT_EQ(centre->GetCallsTaken(), 1);
  EXPECT_EQ(phone->SendDTMF("13900139000"), 1);
  // Not before the "#".
  const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  Serve([&] { return std::chrono::steady_clock::now() > waitUntil; });
  EXPECT_EQ(phone->GetState(), phone::e_phoneAlerting);
  EXPECT_EQ(phone->SendDTMF("#"), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneConnected; }));
  EXPECT_EQ(centre->GetDigits(), "13900139000#");

  // A second call while this one runs is refused as busy.
  auto second = phone::IPhone::New();
  ASSERT_EQ(env::g_phoneContainer->AddPhone(second), 1);
  ASSERT_EQ(Control(second).Dial(env::g_switchCode, ""), 1);
  ASSERT_TRUE(Serve([&] { return second->GetState() == phone::e_phoneIdle; }));
  EXPECT_EQ(second->GetEndReason(), int(e_r_busy));
  EXPECT_EQ(phone->GetState(), phone::e_phoneConnected);

  ASSERT_EQ(Control(phone).HangUp(e_r_ok, e_actor_self), 1);
  ASSERT_TRUE(Serve([&] { return centre->GetCallsEnded() == 1; }));
}

TEST_F(CallCentreTest, ATransferTargetPutsTheCallThroughAndEveryStepIsTold) {
  auto phone = AnsweredOffer();
  ASSERT_TRUE(phone);
  // Keys that name no target go down the line and nothing more.
  for (const char* keys : {"1_", "_2", "12", "1_2_3", "a_1"})
    EXPECT_EQ(phone->SendDTMF(keys), 1) << keys;
  EXPECT_EQ(phone->SendDTMF("11_22"), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneIdle && centre->GetCallsEnded() == 1; }));
  EXPECT_EQ(phone->GetEndReason(), int(e_r_ok));
  EXPECT_FALSE(dynamic_cast<phone::IPhoneParam&>(*phone).IsLocalHangUp());

  // The centre counts the end before it tells it, on its own thread.
  ASSERT_TRUE(Serve([&] {
    const std::vector<std::string> soFar = told->Get();
    return std::find(soFar.begin(), soFar.end(), "ended") != soFar.end();
  }));
  const std::vector<std::string> events = told->Get();
  const auto at = [&events](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  const std::vector<std::string> inOrder{"online", "presence 1", "offered 13800138000", "alerting", "connected",
                                         "dtmf 1_", "dtmf _2", "dtmf 12", "dtmf 1_2_3", "dtmf a_1", "dtmf 11_22",
                                         "transfer 11_22", "ended"};
  for (size_t i = 0; i < inOrder.size(); ++i) {
    ASSERT_LT(size_t(at(inOrder[i])), events.size()) << inOrder[i];
    if (i > 0) {
      EXPECT_LT(at(inOrder[i - 1]), at(inOrder[i])) << inOrder[i];
    }
  }
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("transfer", 0) == 0; }), 1);
  EXPECT_LT(size_t(at("request /qel_token")), events.size());
}

TEST_F(CallCentreTest, TheCustomerPagesAreServedInUtf8) {
  rt::HttpClient http;
  const std::string site = "http://" + centre->GetRedirectServer();
  for (const char* path : {"/crm/home", "/crm/customer", "/crm/calls", "/crm/password", "/crm/bind"}) {
    SCOPED_TRACE(path);
    const rt::HttpReply reply = http.Get(site + path);
    ASSERT_TRUE(reply.IsSuccess());
    EXPECT_NE(reply.body.find("<meta charset=\"utf-8\">"), std::string::npos);
  }
  const rt::HttpReply calling = http.Get(site + "/crm/calling?callId=1a&number=13800138000&type=1");
  ASSERT_TRUE(calling.IsSuccess());
  EXPECT_NE(calling.body.find("来电弹屏"), std::string::npos);
  EXPECT_EQ(http.Get(site + "/crm/none").status, 404);
}

} // namespace
