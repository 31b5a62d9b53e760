// Phones and their container against real queues, the loopback bridge and
// reflector and a far party on a voice session of its own: calls offered,
// accepted, refused, placed, answered and ended, and the bookkeeping of
// ended phones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "cmd/base_user_info.h"
#include "cmd/call.h"
#include "cmd/call_body.h"
#include "cmd/call_start.h"
#include "cmd/call_stop.h"
#include "cmd/interact.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "config/config.h"
#include "config/config_voice.h"
#include "env/env.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "phone/phone.h"
#include "phone/phone_container.h"
#include "phone/phone_control.h"
#include "phone/phone_param.h"
#include "phone/voice_channel.h"
#include "runtime/trace.h"
#include "two_party_call.h"
#include "peer/login_server.h"
#include "session/client.h"
#include "session/session_info.h"
#include "user/user.h"
#include "util/server_queue.h"
#include "voice/voice_thread.h"
#include "wave/virtual_backend.h"

using namespace calltest;

namespace {

constexpr const char* kCallerNumber = "13800138000";
constexpr const char* kCallerIp = "10.1.2.3";

// Everything the desktop asked the server for, in order.
class RequestLog : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable*) override {
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    qel::env::g_requestQueue->Fetch(commands);
    sent.insert(sent.end(), commands.begin(), commands.end());
  }
  template <class T> std::vector<std::shared_ptr<T>> Of() const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& c : sent)
      if (auto t = std::dynamic_pointer_cast<T>(c))
        out.push_back(t);
    return out;
  }
  std::vector<std::shared_ptr<cmd::ICmd>> sent;
};

// What the container's observers were told.
class Watcher : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable*) override { ++calls; }
  int calls = 0;
};

YMPSignal SignalOf(const std::shared_ptr<pelta::IBase>& command) {
  YMPSignal signal;
  std::dynamic_pointer_cast<cmd::ICmd>(command)->GetSignal(signal);
  return signal;
}

void Post(const std::shared_ptr<cmd::IInteract>& interact) {
  qel::env::g_responseQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(interact));
}

class PhoneTest : public TwoPartyCall {
protected:
  void SetUp() override {
    TwoPartyCall::SetUp();
    devices = wave::VirtualBackend::New(DeviceClock());
    devices->AddDevice(wave::Direction::Capture, "Headset Mic");
    devices->AddDevice(wave::Direction::Playback, "Headset");
    wave::SetBackend(devices);
    bridge = std::make_unique<peer::LoopbackBridge>();
    ASSERT_TRUE(bridge->Start());
    reflector = std::make_unique<peer::LoopbackReflector>();
    ASSERT_TRUE(reflector->Start());
    qel::env::g_requestQueue = cmd::IRequestQueue::New();
    qel::env::g_responseQueue = cmd::IResponseQueue::New();
    qel::env::g_config = config::IConfig::New();
    auto voice = std::dynamic_pointer_cast<config::IConfigVoice>(qel::env::g_config);
    voice->SetInputDevice("Headset Mic");
    voice->SetOutputDevice("Headset");
    qel::env::g_currentUser = qel::user::IUser::New("8001");
    container = phone::IPhoneContainer::New();
    qel::env::g_phoneContainer = container;
    Observable(qel::env::g_responseQueue).Attach(std::dynamic_pointer_cast<corvane::IObserver>(container));
    Observable(qel::env::g_requestQueue).Attach(log);
    Observable(container).Attach(watcher);
  }
  void TearDown() override {
    far.reset();
    if (client)
      client->Logout(0);
    client.reset();
    qel::env::g_client.reset();
    server.reset();
    qel::env::g_phoneContainer.reset();
    container.reset();
    qel::env::g_currentUser.reset();
    qel::env::g_config.reset();
    qel::env::g_requestQueue.reset();
    qel::env::g_responseQueue.reset();
    TwoPartyCall::TearDown();
    wave::SetBackend(nullptr);
  }

  virtual wave::VirtualBackend::Clock DeviceClock() const { return wave::VirtualBackend::Clock::Manual; }

  template <class T> static corvane::IObservable& Observable(const std::shared_ptr<T>& p) {
    return dynamic_cast<corvane::IObservable&>(*p);
  }
  static phone::IPhoneControl& Control(const std::shared_ptr<phone::IPhone>& p) {
    return dynamic_cast<phone::IPhoneControl&>(*p);
  }
  static phone::IPhoneParam& Param(const std::shared_ptr<phone::IPhone>& p) {
    return dynamic_cast<phone::IPhoneParam&>(*p);
  }

  // The server offers a call from kCallerNumber.
  std::shared_ptr<cmd::IInteract> Offer(const std::vector<uint8_t>& callGuid, bool temporary = false,
                                        const char* number = kCallerNumber) {
    auto interact = cmd::IInteract::New(YMPSignal(e_sig_interact));
    interact->SetType(e_interactType_phone);
    interact->SetFrom(cmd::IBaseUserInfo::New(77, "caller", number));
    interact->SetTo(cmd::IBaseUserInfo::New(8001, "", "8001"));
    interact->SetGuid(callGuid);
    auto body = cmd::IInteractBody::New(YMPSignal(e_sig_interact));
    body->SetKey(key);
    interact->SetBody(body);
    interact->SetIp(kCallerIp);
    interact->SetTemporary(temporary ? 1 : 0);
    Post(interact);
    return interact;
  }

  YMPSignal BridgeFor(const std::vector<uint8_t>& callGuid) const {
    YMPSignal description(e_sig_bridge);
    Sig::Bridge wrapped(&description);
    wrapped.SetGUID(callGuid);
    wrapped.SetKey(key);
    wrapped.SetBridgeListener(bridge->GetAddress().AsString());
    return description;
  }

  // The server's answer to a command this desktop sent.
  void Acknowledge(const std::shared_ptr<pelta::IBase>& request, unsigned result, bool withBridge,
                   const std::vector<uint8_t>& callGuid) {
    auto interact = cmd::IInteract::New(SignalOf(request));
    interact->SetType(std::dynamic_pointer_cast<cmd::ICallStart>(request) ? e_interactType_start : e_interactType_phone);
    interact->SetGuid(callGuid);
    auto ack = cmd::IInteractAck::New(YMPSignal(e_sig_interactAck));
    ack->SetResult(result);
    ack->SetGuid(callGuid);
    if (withBridge)
      ack->SetBridge(BridgeFor(callGuid));
    interact->SetAttachment(ack);
    Post(interact);
  }

  // The far party on its own voice session joins the bridge.
  void FarPartyJoins(int callerFlag, const std::vector<uint8_t>& callGuid, bool useReflector = true) {
    far = std::make_unique<YPPSessionWrap>(callerFlag, &farSink, useReflector ? reflector->GetAddress() : IPPort());
    farSink.expected = far.get();
    far->SetBridgeKey(key);
    far->GetEvent().Bind(YPPSession::PumpGroup());
    YMPSignal description = BridgeFor(callGuid);
    ASSERT_EQ(far->ConnectBridge(Sig::Bridge(&description)), 1);
  }

  // An incoming call, accepted and answered: returns the connected phone.
  std::shared_ptr<phone::IPhone> ConnectedIncomingCall() {
    key = YMPCypher::RandomKey(12);
    const std::vector<uint8_t> callGuid = YMPCypher::RandomKey(16);
    Offer(callGuid);
    auto phone = container->GetCurrentPhone();
    EXPECT_TRUE(phone);
    if (!phone)
      return nullptr;
    auto starts = log->Of<cmd::ICallStart>();
    EXPECT_EQ(starts.size(), 1u);
    if (starts.size() != 1)
      return nullptr;
    Acknowledge(starts[0], e_r_ok, true, callGuid);
    FarPartyJoins(1, callGuid);
    EXPECT_TRUE(Serve([&] { return farSink.Count("alerting") == 1; }));
    EXPECT_EQ(phone->GetState(), phone::e_phoneIncoming);
    EXPECT_EQ(Control(phone).Answer(), 1);
    EXPECT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneConnected && farSink.Count("connected") == 1; }));
    return phone;
  }

  // The desktop's client session, online at a loopback login server that
  // names `callStartBridge` in its call-start acknowledgements.
  void GoOnline(const YMPSignal& callStartBridge) {
    peer::LoginScript script;
    script.callStartBridge = callStartBridge;
    server = std::make_unique<peer::LoginServer>(script);
    ASSERT_TRUE(server->Start());
    client = qel::client::IClient::New();
    qel::env::g_client = client;
    Observable(qel::env::g_requestQueue).Attach(std::dynamic_pointer_cast<corvane::IObserver>(client));
    client->Login(qel::util::IServerQueue::New({server->GetAddressText()}, "", ""), "8001", "secret", false);
    ASSERT_TRUE(Serve([&] { return client->GetState() == qel::client::IClient::e_clientOnline; }));
    ASSERT_TRUE(server->WaitOnline(testsupport::kWaitMs));
  }
  // The interactions of `type` the server received.
  std::vector<YMPSignal> Received(unsigned type) const {
    std::vector<YMPSignal> out;
    for (auto& s : server->GetReceived())
      if (s.GetType() == e_sig_interact && Sig::Interact(&s).GetType() == type)
        out.push_back(s);
    return out;
  }

  std::unique_ptr<peer::LoginServer> server;
  std::shared_ptr<qel::client::IClient> client;
  // Sound needs real time: the audio tests take the clock away.
  std::optional<rt::TestClock> clock{std::in_place};
  std::shared_ptr<wave::VirtualBackend> devices;
  std::shared_ptr<phone::IPhoneContainer> container;
  std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();
  std::shared_ptr<Watcher> watcher = std::make_shared<Watcher>();
  RecordingSink farSink;
  std::unique_ptr<YPPSessionWrap> far;
};

TEST_F(PhoneTest, AnIncomingCallIsAcceptedAnsweredAndHungUpHere) {
  key = YMPCypher::RandomKey(12);
  const std::vector<uint8_t> callGuid = YMPCypher::RandomKey(16);
  Offer(callGuid);
  ASSERT_EQ(watcher->calls, 1);
  EXPECT_EQ(container->GetLastEvent(), 1);
  auto phone = container->GetCurrentPhone();
  ASSERT_TRUE(phone);
  EXPECT_EQ(container->GetCount(), 1);
  EXPECT_EQ(phone->GetState(), phone::e_phoneIncoming);
  EXPECT_EQ(phone->GetGuid(), callGuid);
  EXPECT_EQ(phone->GetPeerNumber(), kCallerNumber);
  EXPECT_EQ(phone->GetInputDevice(), "Headset Mic");
  EXPECT_EQ(phone->GetOutputDevice(), "Headset");
  auto starts = log->Of<cmd::ICallStart>();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]->GetTo()->GetUserNumber(), kCallerNumber);
  EXPECT_EQ(starts[0]->GetIp(), kCallerIp);
  EXPECT_EQ(starts[0]->GetGuid(), callGuid);

  Acknowledge(starts[0], e_r_ok, true, callGuid);
  FarPartyJoins(1, callGuid);
  ASSERT_TRUE(Serve([&] { return farSink.Count("alerting") == 1 && bridge->GetReadyPairs() == 1; }));
  EXPECT_EQ(Param(phone).GetDuration(), 0);
  auto& voice = dynamic_cast<phone::IVoiceChannel&>(*phone);
  ASSERT_TRUE(Serve([&] { return voice.IsRunning() == 1; })); // started by the opened channels
  EXPECT_TRUE(devices->IsOpen("Headset Mic"));
  EXPECT_TRUE(devices->IsOpen("Headset"));
  ASSERT_EQ(Control(phone).Answer(), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneConnected && farSink.Count("connected") == 1; }));
  EXPECT_EQ(Param(phone).GetDuration(), 0);
  clock->Advance(3000);
  EXPECT_EQ(Param(phone).GetDuration(), 3);
  clock->Advance(2000);
  EXPECT_EQ(Param(phone).GetDuration(), 5);
  EXPECT_EQ(voice.IsRunning(), 1);

  ASSERT_EQ(Control(phone).HangUp(e_r_ok, e_actor_self), 1);
  EXPECT_EQ(voice.IsRunning(), 0);
  EXPECT_FALSE(devices->IsOpen("Headset Mic"));
  EXPECT_FALSE(devices->IsOpen("Headset"));
  EXPECT_EQ(phone->GetState(), phone::e_phoneIdle);
  EXPECT_EQ(phone->GetEndReason(), int(e_r_ok));
  EXPECT_EQ(Param(phone).IsLocalHangUp(), 1);
  EXPECT_TRUE(log->Of<cmd::ICallStop>().empty()); // the bridge carried the release
  EXPECT_EQ(container->GetCount(), 0);
  EXPECT_EQ(container->GetPhone(phone->GetCallId()), phone); // still the current one
  EXPECT_TRUE(phone->GetGuid().empty());
  ASSERT_TRUE(Serve([&] { return farSink.Count("released") == 1; }));
  clock->Advance(4000);
  EXPECT_EQ(Param(phone).GetDuration(), 5);
  EXPECT_EQ(Control(phone).HangUp(e_r_ok, e_actor_self), 0); // a second one sends nothing
  EXPECT_TRUE(log->Of<cmd::ICallStop>().empty());
}

TEST_F(PhoneTest, ACallOfferedByTheLoginServerIsAnsweredAndHungUp) {
  key = YMPCypher::RandomKey(12);
  const std::vector<uint8_t> callGuid = YMPCypher::RandomKey(16);
  GoOnline(BridgeFor(callGuid));
  // The server names the reflector; an incoming call's session uses it too.
  YMPSignal info(e_sig_serverInfo);
  info.SetString(e_ele_reflectorListener, reflector->GetAddress().AsString());
  ASSERT_TRUE(server->Send(info));
  auto session = std::dynamic_pointer_cast<qel::client::ISessionInfo>(client);
  ASSERT_TRUE(Serve([&] { return session->GetReflectorAddress() == reflector->GetAddress(); }));
  ASSERT_TRUE(server->OfferCall(BaseUserInfo(2002, "客户", kCallerNumber), callGuid, key, kCallerIp));
  ASSERT_TRUE(Serve([&] { return container->GetCurrentPhone() != nullptr; }));
  auto phone = container->GetCurrentPhone();
  EXPECT_EQ(phone->GetPeerNumber(), kCallerNumber);
  // The call start reached the server; its acknowledgement named the bridge.
  ASSERT_TRUE(server->WaitReceived(e_sig_interact, 1, testsupport::kWaitMs));
  auto starts = Received(e_interactType_start);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Sig::Interact(&starts[0]).GetGUID(), callGuid);
  EXPECT_EQ(Control(phone).GetReflectorAddress(), reflector->GetAddress());
  FarPartyJoins(1, callGuid, false);
  ASSERT_TRUE(Serve([&] { return farSink.Count("alerting") == 1 && bridge->GetReadyPairs() == 1; }));
  ASSERT_EQ(Control(phone).Answer(), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneConnected && farSink.Count("connected") == 1; }));
  EXPECT_TRUE(Serve([&] { return reflector->GetProbeCount() > 0; })); // only the phone's session knows it

  ASSERT_EQ(Control(phone).HangUp(e_r_ok, e_actor_self), 1);
  ASSERT_TRUE(Serve([&] { return farSink.Count("released") == 1; }));
  EXPECT_EQ(phone->GetEndReason(), int(e_r_ok));
  EXPECT_EQ(container->GetCount(), 0);
  EXPECT_TRUE(Received(e_interactType_stop).empty());
  EXPECT_EQ(Received(e_interactType_phone).size(), 0u);
}

TEST_F(PhoneTest, HangUpAllEndsAConnectedCallWithReasonOne) {
  auto phone = ConnectedIncomingCall();
  ASSERT_TRUE(phone);
  container->HangUpAll();
  EXPECT_EQ(phone->GetEndReason(), int(e_r_ok));
  EXPECT_EQ(Param(phone).IsLocalHangUp(), 1);
  EXPECT_EQ(container->GetCount(), 0);
  EXPECT_FALSE(container->GetCurrentPhone());
  ASSERT_TRUE(Serve([&] { return farSink.Count("released") == 1; }));
}

TEST_F(PhoneTest, AnOutgoingCallConnectsAndTheFarPartyReleasesIt) {
  auto phone = phone::IPhone::New();
  ASSERT_EQ(container->AddPhone(phone), 1);
  EXPECT_EQ(container->AddPhone(phone), 0);
  ASSERT_EQ(Control(phone).Dial("013800", "8001"), 1);
  EXPECT_EQ(Control(phone).Dial("013800", "8001"), 0);
  EXPECT_EQ(phone->GetState(), phone::e_phoneCalling);
  EXPECT_EQ(phone->GetDialText(), "8001");
  auto calls = log->Of<cmd::ICall>();
  ASSERT_EQ(calls.size(), 1u);
  key = calls[0]->GetKey();
  EXPECT_GE(key.size(), 8u);
  EXPECT_LE(key.size(), 23u);
  EXPECT_EQ(calls[0]->GetGuid(), phone->GetGuid());
  EXPECT_EQ(calls[0]->GetTo()->GetUserNumber(), "013800");
  EXPECT_EQ(calls[0]->IsService(), 1);
  EXPECT_EQ(watcher->calls, 0); // outgoing calls are not announced

  Acknowledge(calls[0], e_r_ok, false, phone->GetGuid()); // accepted: nothing changes
  EXPECT_EQ(phone->GetState(), phone::e_phoneCalling);

  // The called party's call start names the bridge.
  const std::vector<uint8_t> callGuid = phone->GetGuid();
  auto start = cmd::IInteract::New(YMPSignal(e_sig_interact));
  start->SetType(e_interactType_start);
  start->SetGuid(callGuid);
  auto body = cmd::ICallBody::New(YMPSignal(e_sig_interact));
  body->SetBridge(BridgeFor(callGuid));
  start->SetBody(cmd::IInteractBody::New(SignalOf(body)));
  Post(start);
  FarPartyJoins(0, callGuid);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneAlerting; }));
  ASSERT_EQ(far->Answer(), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneConnected; }));

  // The far party hangs up: the phone's wrapper goes inside its own delivery.
  ASSERT_EQ(far->Release(e_r_refuse, e_actor_self, 0), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneIdle; }));
  EXPECT_EQ(Param(phone).IsLocalHangUp(), 0);
  EXPECT_NE(phone->GetEndReason(), int(e_r_ok));
  EXPECT_EQ(log->Of<cmd::ICallStop>().size(), 1u); // the released bridge is no longer ready
  EXPECT_EQ(container->GetCount(), 0);
}

TEST_F(PhoneTest, TheServiceFlagFollowsALeadingZero) {
  struct Row {
    const char* number;
    int service;
  } rows[] = {{"0571", 1}, {"571", 0}, {"", 0}, {"+0571", 0}, {"o571", 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    log->sent.clear();
    auto phone = phone::IPhone::New();
    ASSERT_EQ(Control(phone).Dial(r.number, ""), 1);
    auto calls = log->Of<cmd::ICall>();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->IsService(), r.service);
  }
}

TEST_F(PhoneTest, ServerAnswersEndCallsWithTheirResult) {
  // Own call refused by the server.
  auto phone = phone::IPhone::New();
  container->AddPhone(phone);
  ASSERT_EQ(Control(phone).Dial("8002", ""), 1);
  auto call = log->Of<cmd::ICall>().at(0);
  Acknowledge(call, e_r_busy, false, YMPCypher::RandomKey(16)); // someone else's: ignored
  EXPECT_EQ(phone->GetState(), phone::e_phoneCalling);
  Acknowledge(call, e_r_busy, false, phone->GetGuid());
  EXPECT_EQ(phone->GetState(), phone::e_phoneIdle);
  EXPECT_EQ(phone->GetEndReason(), int(e_r_busy));
  EXPECT_EQ(Param(phone).IsLocalHangUp(), 0);
  ASSERT_EQ(log->Of<cmd::ICallStop>().size(), 1u); // before a bridge: the server is told
  EXPECT_EQ(log->Of<cmd::ICallStop>()[0]->GetResult(), unsigned(e_r_busy));
  EXPECT_EQ(container->GetCount(), 0);

  // An incoming call whose call start the server refuses, then one it stops.
  for (bool refuseStart : {true, false}) {
    SCOPED_TRACE(refuseStart);
    log->sent.clear();
    key = YMPCypher::RandomKey(12);
    const std::vector<uint8_t> callGuid = YMPCypher::RandomKey(16);
    Offer(callGuid);
    auto incoming = container->GetCurrentPhone();
    ASSERT_TRUE(incoming);
    if (refuseStart) {
      Acknowledge(log->Of<cmd::ICallStart>().at(0), e_r_timeout, false, callGuid);
    } else {
      auto stop = cmd::ICallStop::New();
      stop->SetGuid(callGuid);
      stop->SetResult(e_r_refuse);
      auto interact = cmd::IInteract::New(SignalOf(stop));
      interact->SetType(e_interactType_stop);
      Post(interact);
    }
    EXPECT_EQ(incoming->GetState(), phone::e_phoneIdle);
    EXPECT_EQ(incoming->GetEndReason(), int(refuseStart ? e_r_timeout : e_r_refuse));
    EXPECT_EQ(Param(incoming).IsLocalHangUp(), 0);
  }
}

TEST_F(PhoneTest, OffersAreRefusedWhileBusyOrWithoutAnAgent) {
  key = YMPCypher::RandomKey(12);
  // An outgoing call does not make the agent busy.
  auto outgoing = phone::IPhone::New();
  container->AddPhone(outgoing);
  ASSERT_EQ(Control(outgoing).Dial("8002", ""), 1);
  const std::vector<uint8_t> first = YMPCypher::RandomKey(16);
  Offer(first);
  auto ringing = container->GetCurrentPhone();
  ASSERT_TRUE(ringing);
  EXPECT_EQ(outgoing->GetState(), phone::e_phoneCalling); // its own call goes on
  EXPECT_EQ(container->GetCount(), 2);

  // A second offer while the first still rings.
  log->sent.clear();
  const std::vector<uint8_t> second = YMPCypher::RandomKey(16);
  Offer(second, false, "13900139000");
  EXPECT_EQ(container->GetCurrentPhone(), ringing);
  EXPECT_EQ(watcher->calls, 1);
  ASSERT_EQ(log->sent.size(), 1u);
  auto refused = log->Of<cmd::ICallStop>();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]->GetResult(), 1u);
  EXPECT_EQ(refused[0]->GetTo()->GetUserNumber(), "13900139000");
  EXPECT_EQ(refused[0]->GetGuid(), second);

  // No guid, or no agent: refused too.
  Control(ringing).HangUp(e_r_ok, e_actor_self);
  for (bool agent : {true, false}) {
    log->sent.clear();
    if (!agent)
      qel::env::g_currentUser.reset();
    PTrace::Capture capture(1);
    Offer(agent ? std::vector<uint8_t>{} : YMPCypher::RandomKey(16));
    EXPECT_EQ(log->Of<cmd::ICallStop>().size(), 1u);
    EXPECT_TRUE(log->Of<cmd::ICallStart>().empty());
    EXPECT_EQ(capture.Contains("without a guid"), agent);
  }
  EXPECT_EQ(container->GetLastEvent(), 1);
}

TEST_F(PhoneTest, ATemporaryOfferDoesNotBlockTheNextCall) {
  key = YMPCypher::RandomKey(12);
  Offer(YMPCypher::RandomKey(16), true);
  auto temporary = container->GetCurrentPhone();
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->GetState(), phone::e_phoneIncoming);
  EXPECT_EQ(Control(temporary).Answer(), 0);
  EXPECT_TRUE(log->sent.empty());

  const std::vector<uint8_t> real = YMPCypher::RandomKey(16);
  Offer(real);
  auto accepted = container->GetCurrentPhone();
  ASSERT_NE(accepted, temporary);
  EXPECT_EQ(accepted->GetGuid(), real);
  EXPECT_EQ(log->Of<cmd::ICallStart>().size(), 1u); // from the new phone only
  EXPECT_TRUE(log->Of<cmd::ICallStop>().empty());
  EXPECT_NE(temporary->GetGuid(), real);
}

// A server may offer temporary calls without end: each replaces the one
// still waiting, so phones (each an observer of the response queue while
// registered) stay bounded, and an ordinary call still gets through.
TEST_F(PhoneTest, TemporaryOffersKeepAtMostOneWaitingPhone) {
  constexpr int kOffers = 200;
  constexpr size_t kMostAlive = 1 + 5; // the waiting phone and the ended ones kept
  key = YMPCypher::RandomKey(12);
  std::vector<std::weak_ptr<phone::IPhone>> made;
  for (int i = 0; i < kOffers; ++i) {
    Offer(YMPCypher::RandomKey(16), true);
    auto current = container->GetCurrentPhone();
    ASSERT_TRUE(current);
    ASSERT_EQ(current->GetState(), phone::e_phoneIncoming);
    if (!made.empty()) {
      ASSERT_NE(current, made.back().lock());
    }
    made.push_back(current);
  }
  EXPECT_EQ(watcher->calls, kOffers); // each one is still shown
  EXPECT_EQ(container->GetCount(), 1);
  const auto alive = std::count_if(made.begin(), made.end(), [](const auto& p) { return !p.expired(); });
  EXPECT_LE(size_t(alive), kMostAlive);
  auto replaced = made[kOffers - 2].lock();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->GetState(), phone::e_phoneIdle);
  EXPECT_EQ(container->GetPhone(replaced->GetCallId()), replaced); // found among the ended ones
  EXPECT_TRUE(log->sent.empty()); // a temporary offer owes the server nothing

  const auto waiting = made.back().lock();
  const std::vector<uint8_t> real = YMPCypher::RandomKey(16);
  Offer(real);
  auto accepted = container->GetCurrentPhone();
  ASSERT_NE(accepted, waiting);
  EXPECT_EQ(accepted->GetGuid(), real);
  EXPECT_EQ(log->Of<cmd::ICallStart>().size(), 1u);
  EXPECT_EQ(container->GetCount(), 1);
  EXPECT_EQ(waiting->GetState(), phone::e_phoneIdle);

  // While that call rings, a temporary offer is refused like any other.
  log->sent.clear();
  const std::vector<uint8_t> late = YMPCypher::RandomKey(16);
  Offer(late, true);
  EXPECT_EQ(container->GetCurrentPhone(), accepted);
  ASSERT_EQ(log->Of<cmd::ICallStop>().size(), 1u);
  EXPECT_EQ(log->Of<cmd::ICallStop>()[0]->GetGuid(), late);
  EXPECT_EQ(container->GetCount(), 1);

  // Once it has ended, the next offer leaves its end as it was.
  Control(accepted).HangUp(e_r_busy, e_actor_peer);
  EXPECT_EQ(container->GetCount(), 0);
  Offer(YMPCypher::RandomKey(16), true);
  EXPECT_NE(container->GetCurrentPhone(), accepted);
  EXPECT_EQ(accepted->GetEndReason(), int(e_r_busy));
  EXPECT_EQ(container->GetCount(), 1);
}

TEST_F(PhoneTest, TheFifthEndedPhoneFlushesWhileItsHangUpRuns) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    auto phone = phone::IPhone::New();
    container->AddPhone(phone);
    ASSERT_EQ(Control(phone).Dial("8002", ""), 1);
    ids.push_back(phone->GetCallId());
  }
  for (int i = 0; i < 4; ++i) {
    Control(container->GetPhone(ids[i])).HangUp(e_r_ok, e_actor_self);
    EXPECT_TRUE(container->GetPhone(ids[i])) << "ended phones are found until the flush";
  }
  // Only the container holds the last phone while it hangs up.
  phone::IPhoneControl* last = &Control(container->GetPhone(ids[4]));
  EXPECT_EQ(last->HangUp(e_r_interrupted, e_actor_self), 1);
  for (const auto& id : ids)
    EXPECT_FALSE(container->GetPhone(id));
  EXPECT_EQ(container->GetCount(), 0);
}

TEST_F(PhoneTest, HangUpAllEndsOnlyRunningCalls) {
  auto running = phone::IPhone::New();
  auto idle = phone::IPhone::New();
  container->AddPhone(running);
  container->AddPhone(idle);
  ASSERT_EQ(Control(running).Dial("8002", ""), 1);
  container->HangUpAll();
  EXPECT_EQ(running->GetEndReason(), int(e_r_interrupted));
  EXPECT_EQ(Param(running).IsLocalHangUp(), 1);
  EXPECT_EQ(idle->GetEndReason(), int(e_r_ok));
  EXPECT_EQ(container->GetCount(), 0);
  EXPECT_EQ(container->RemovePhone(running->GetCallId()), nullptr);
}

TEST_F(PhoneTest, CallIdsNeverRepeatAndDevicesMustExist) {
  std::set<long long> ids;
  long long previous = 0;
  for (int i = 0; i < 2000; ++i) {
    const long long id = std::stoll(phone::IPhone::New()->GetCallId());
    EXPECT_GT(id, previous);
    previous = id;
  }
  auto phone = phone::IPhone::New();
  phone->SetInputDevice("Headset Mic");
  phone->SetInputDevice("Gone");
  phone->SetOutputDevice("Headset Mic"); // a capture device only
  EXPECT_EQ(phone->GetInputDevice(), "Headset Mic");
  EXPECT_EQ(phone->GetOutputDevice(), "");
  EXPECT_EQ(phone->SendDTMF("1"), 0);
  EXPECT_EQ(Control(phone).HangUp(e_r_timeout, e_actor_self), 0);
  EXPECT_EQ(phone->GetEndReason(), int(e_r_timeout));
  EXPECT_TRUE(log->sent.empty());
}

} // namespace

namespace {

constexpr double kAgentTone = 1000;
constexpr double kFarTone = 1500;
constexpr double kRingbackLow = 440;
constexpr double kRingbackHigh = 480;
constexpr uint32_t kSpeakerRate = 48000; // what the virtual speakers record
constexpr uint32_t kListenMs = 1000;
// A component this strong is there; this weak, absent.
constexpr double kPresent = 500;
constexpr double kAbsent = 100;

// The phone's call with sound: each microphone hears a tone of its own, on
// devices that follow the real clock, and the far party plays what it
// receives through a voice thread of its own.
class PhoneAudioTest : public PhoneTest {
protected:
  PhoneAudioTest() { clock.reset(); }
  wave::VirtualBackend::Clock DeviceClock() const override { return wave::VirtualBackend::Clock::Paced; }
  void SetUp() override {
    PhoneTest::SetUp();
    devices->AddDevice(wave::Direction::Capture, "far-mic");
    devices->AddDevice(wave::Direction::Playback, "far-spk");
    devices->SetGenerator("Headset Mic", wave::ToneGenerator(kAgentTone, 0.25));
    devices->SetGenerator("far-mic", wave::ToneGenerator(kFarTone, 0.25));
    farSink.capabilities = {e_chc_g7231};
    farSink.onChannel = [this](YPPSessionWrap* wrap, const YPPCodecAudioInfo& info, bool opened) {
      if (!opened)
        farVoice.Stop();
      else if (!farVoice.IsDeviceOpen())
        farVoice.Start("far-mic", "far-spk", info.GetSpeechInfo().format, wrap);
    };
  }
  void TearDown() override {
    farVoice.Stop();
    PhoneTest::TearDown();
  }

  // What `speaker` plays during the next kListenMs.
  std::vector<double> Listen(const char* speaker) {
    devices->ClearRecorded(speaker);
    return Played(speaker, kListenMs);
  }
  // The first `ms` that `speaker` played since its record was cleared.
  std::vector<double> Played(const char* speaker, uint32_t ms) {
    const size_t bytes = size_t(kSpeakerRate) * 2 * ms / 1000;
    EXPECT_TRUE(testsupport::PumpUntil([&] { return devices->Recorded(speaker).size() >= bytes; }));
    std::vector<uint8_t> played = devices->Recorded(speaker);
    played.resize(std::min(played.size(), bytes));
    return channeltest::Samples(played);
  }
  static double Amplitude(const std::vector<double>& x, double freq) {
    return channeltest::Amplitude(x, freq, kSpeakerRate);
  }

  VoiceThread farVoice;
};

TEST_F(PhoneAudioTest, TheCallerHearsRingbackThenBothSidesHearEachOther) {
  key = YMPCypher::RandomKey(12);
  const std::vector<uint8_t> callGuid = YMPCypher::RandomKey(16);
  Offer(callGuid);
  auto phone = container->GetCurrentPhone();
  ASSERT_TRUE(phone);
  auto starts = log->Of<cmd::ICallStart>();
  ASSERT_EQ(starts.size(), 1u);
  Acknowledge(starts[0], e_r_ok, true, callGuid);
  FarPartyJoins(1, callGuid);
  ASSERT_TRUE(Serve([&] { return farSink.Count("alerting") == 1 && farVoice.IsDeviceOpen(); }));
  auto& voice = dynamic_cast<phone::IVoiceChannel&>(*phone);
  ASSERT_TRUE(Serve([&] { return voice.IsRunning() == 1; }));

  // Alerting: the caller hears this desk's ringback, never its microphone.
  // Ringback sounds for 2 s in every 6, and a busy machine may have the
  // caller start listening in its silent part.
  auto ringback = [](const std::vector<double>& x) { return Amplitude(x, kRingbackLow) + Amplitude(x, kRingbackHigh); };
  std::vector<double> ringing = Listen("far-spk");
  for (int more = 0; more < 6 && ringback(ringing) <= kPresent; ++more) {
    EXPECT_LT(Amplitude(ringing, kAgentTone), kAbsent);
    ringing = Listen("far-spk");
  }
  EXPECT_GT(ringback(ringing), kPresent);
  EXPECT_LT(Amplitude(ringing, kAgentTone), kAbsent);

  // Each speaker's record starts where its ringback or silence must end:
  // the caller's once this desk's call is connected, this desk's once the
  // caller's is. The answer itself takes effect on the session's thread, in
  // time that a busy machine stretches.
  ASSERT_EQ(Control(phone).Answer(), 1);
  ASSERT_TRUE(Serve([&] { return phone->GetState() == phone::e_phoneConnected; }));
  devices->ClearRecorded("far-spk");
  ASSERT_TRUE(Serve([&] { return farSink.Count("connected") == 1; }));
  devices->ClearRecorded("Headset");
  for (const auto& [speaker, tone] : {std::pair{"far-spk", kAgentTone}, std::pair{"Headset", kFarTone}}) {
    SCOPED_TRACE(speaker);
    const std::vector<double> heard = Played(speaker, channeltest::kInFlightMs + kListenMs);
    channeltest::ExpectSwitchedTo(heard, {kRingbackLow, kRingbackHigh}, tone, kSpeakerRate, kPresent, kAbsent);
  }

  // A level asked for is measured on the device's next buffer, as meters poll.
  for (bool capture : {true, false})
    EXPECT_TRUE(testsupport::PumpUntil([&] { return phone->GetLevel(capture) > 0; })) << capture;

  // What the phone passes to its call: hold, silenced speaker, keys. Hold
  // and mute take effect with their job's next buffer; what is on its way
  // still plays.
  auto quietAfter = [&](const char* speaker, double tone, int which) {
    devices->ClearRecorded(speaker);
    phone->SetMute(which, 1);
    EXPECT_EQ(phone->GetMute(which), 1);
    channeltest::ExpectGoneWithin(Played(speaker, channeltest::kInFlightMs + kListenMs), {tone}, kSpeakerRate,
                                  kPresent, kAbsent);
  };
  quietAfter("far-spk", kAgentTone, 1);
  phone->SetMute(1, 0);
  quietAfter("Headset", kFarTone, 0);
  EXPECT_GT(Amplitude(Listen("far-spk"), kAgentTone), kPresent);
  phone->SetMute(0, 0);
  ASSERT_EQ(phone->SendDTMF("12#"), 1);
  ASSERT_TRUE(Serve([&] { return farSink.Count("dtmf") > 0; }));
  std::string keys;
  for (const auto& e : farSink.Named("dtmf"))
    keys += e.text;
  EXPECT_EQ(keys, "12#");

  ASSERT_EQ(Control(phone).HangUp(e_r_ok, e_actor_self), 1);
  EXPECT_FALSE(devices->IsOpen("Headset Mic"));
  EXPECT_FALSE(devices->IsOpen("Headset"));
  EXPECT_EQ(phone->SendDTMF("1"), 0);
  ASSERT_TRUE(Serve([&] { return farSink.Count("released") == 1; }));
  ASSERT_TRUE(Serve([&] { return !farVoice.IsDeviceOpen(); }));
}

} // namespace
