// AgentDesk: the desktop's services as a login builds them (queues, client
// session, phone container, configuration) on the test thread, logged in
// through the HTTP login at a loopback call centre whose overrides sit in a
// settings folder of the test's own. The agent's sound devices are two
// virtual ones: a microphone whose 1 kHz tone the test switches on, and a
// speaker whose output is recorded. For tests of the call centre and of what
// the windows decide.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "config/config.h"
#include "config/config_voice.h"
#include "env/endpoints.h"
#include "env/env.h"
#include "login/login_flow.h"
#include "msgwin/message_queue.h"
#include "network/socket_event_pump_manager.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "peer_callcentre/call_centre.h"
#include "peer_callcentre/tone_level.h"
#include "phone/phone_container.h"
#include "runtime/settings.h"
#include "session/client.h"
#include "testsupport/gui_pump.h"
#include "user/state.h"
#include "user/user.h"
#include "util/server_queue.h"
#include "wave/virtual_backend.h"
#include "wave/wave_backend.h"

namespace desktest {

constexpr const char* kAgentMic = "agent-mic";
constexpr const char* kAgentSpeaker = "agent-speaker";
constexpr double kAgentTone = 1000;
constexpr double kAgentToneAmplitude = 0.25;
constexpr uint32_t kSpeakerRate = 48000; // what the virtual speaker records
// Short enough for tests, long enough that the desktop's own presence
// changes around a call arrive first.
constexpr uint32_t kOfferDelayMs = 300;

template <class T> corvane::IObservable& Observable(const std::shared_ptr<T>& p) {
  return dynamic_cast<corvane::IObservable&>(*p);
}

// Amplitude of the `freq` component of 16-bit samples (Goertzel).
inline double Amplitude(const int16_t* x, size_t n, double freq, uint32_t rate = kSpeakerRate) {
  return peer::ToneAmplitude(x, n, freq, rate);
}

// The agent's two virtual devices on the real clock: the microphone plays
// the agent's tone while `talking` is set, the speaker records.
inline std::shared_ptr<wave::VirtualBackend> NewAgentDevices(std::shared_ptr<std::atomic<bool>> talking) {
  auto backend = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Paced);
  backend->AddDevice(wave::Direction::Capture, kAgentMic);
  backend->AddDevice(wave::Direction::Playback, kAgentSpeaker);
  backend->SetGenerator(kAgentMic, [talking](uint64_t frame, uint32_t rate) {
    return talking->load() ? kAgentToneAmplitude * std::sin(2 * std::numbers::pi * kAgentTone * double(frame) / rate)
                           : 0.0;
  });
  return backend;
}

class AgentDesk : public ::testing::Test, public qel::login::LoginFlow::View {
protected:
  void SetUp() override {
    SocketEventPumpManager::DeleteInstance();
    folder = std::filesystem::temp_directory_path() / ("agent_desk_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    backend = NewAgentDevices(agentTalking);
    wave::SetBackend(backend);
    StartCentre();
    if (HasFatalFailure())
      return;
    BuildServices();
  }

  void TearDown() override {
    ReleaseServices();
    StopCentre();
    SocketEventPumpManager::DeleteInstance();
    msgwin::DispatchPending();
    wave::SetBackend(nullptr);
    std::filesystem::remove_all(folder);
  }

  // The call centre the desktop logs in to, and the settings overrides that
  // point it there: one in this process, its far party on the agent's clock.
  virtual void StartCentre() {
    peer::CallCentreOptions options;
    options.backend = backend;
    options.offerDelayMs = kOfferDelayMs;
    options.onEvent = [told = told](const std::string& event) { told->Add(event); };
    centre = std::make_unique<peer::CallCentre>(options);
    ASSERT_TRUE(centre->Start());
    rt::Settings settings(qel::env::kSettingsKey);
    ASSERT_TRUE(centre->WriteOverrides(settings));
  }
  // Before the settings folder goes.
  virtual void StopCentre() { centre.reset(); }

  // As the program's start of a login: fresh services, wired.
  void BuildServices() {
    namespace env = qel::env;
    env::g_client = qel::client::IClient::New();
    env::g_requestQueue = cmd::IRequestQueue::New();
    env::g_responseQueue = cmd::IResponseQueue::New();
    env::g_phoneContainer = phone::IPhoneContainer::New();
    env::g_config = config::IConfig::New();
    Observable(env::g_requestQueue).Attach(std::dynamic_pointer_cast<corvane::IObserver>(env::g_client));
    Observable(env::g_responseQueue).Attach(std::dynamic_pointer_cast<corvane::IObserver>(env::g_phoneContainer));
    env::g_serverQueue = qel::util::IServerQueue::New(env::GetEndpoints().LoginList(""), "", "");
    auto voice = std::dynamic_pointer_cast<config::IConfigVoice>(env::g_config);
    voice->SetInputDevice(kAgentMic);
    voice->SetOutputDevice(kAgentSpeaker);
  }

  void ReleaseServices() {
    namespace env = qel::env;
    if (env::g_client)
      env::g_client->Logout(0);
    if (env::g_phoneContainer)
      env::g_phoneContainer->HangUpAll();
    env::g_currentUser.reset();
    env::g_phoneContainer.reset();
    env::g_config.reset();
    env::g_requestQueue.reset();
    env::g_responseQueue.reset();
    env::g_client.reset();
    env::g_serverQueue.reset();
  }

  // The demo account through the HTTP login and the signalling login.
  void LogIn() {
    qel::login::LoginFlow flow(*this);
    // A centre elsewhere runs with the defaults, demo account included.
    const peer::CallCentreOptions options = centre ? centre->GetOptions() : peer::CallCentreOptions{};
    ASSERT_TRUE(flow.Start(options.account, options.agentNumber, options.password));
    ASSERT_TRUE(Serve([&] { return online > 0 || !flow.IsInProgress(); })) << status;
    ASSERT_EQ(online, 1) << status;
    ASSERT_TRUE(qel::env::g_currentUser);
  }

  // The agent's presence, as the call bar changes it.
  void SetPresence(int presence) {
    std::dynamic_pointer_cast<func::IState>(qel::env::g_currentUser)->SetState(presence);
    Observable(qel::env::g_currentUser).Notify();
  }

  // Serves the test thread's queue (the desktop's GUI thread).
  static bool Serve(const std::function<bool()>& cond) { return testsupport::PumpUntil(cond); }

  // What the agent's speaker plays during the next `ms`, as 16-bit samples.
  std::vector<int16_t> Listen(uint32_t ms) {
    backend->ClearRecorded(kAgentSpeaker);
    const size_t bytes = size_t(kSpeakerRate) * 2 * ms / 1000;
    EXPECT_TRUE(Serve([&] { return backend->Recorded(kAgentSpeaker).size() >= bytes; }));
    std::vector<uint8_t> played = backend->Recorded(kAgentSpeaker);
    played.resize(std::min(played.size(), bytes));
    std::vector<int16_t> samples(played.size() / 2);
    std::memcpy(samples.data(), played.data(), samples.size() * 2);
    return samples;
  }

  // LoginFlow::View
  void SetStatus(const std::string& text) override { status = text; }
  void EnableInputs(bool) override {}
  void SetFocus(qel::login::LoginFlow::Field) override {}
  void OnOnline() override { ++online; }

  // What the call centre told, in order; any thread adds.
  struct Told {
    void Add(const std::string& event) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(event);
    }
    std::vector<std::string> Get() {
      std::lock_guard<std::mutex> lock(mutex);
      return events;
    }
    std::mutex mutex;
    std::vector<std::string> events;
  };

  std::filesystem::path folder;
  std::shared_ptr<Told> told = std::make_shared<Told>();
  std::shared_ptr<wave::VirtualBackend> backend;
  std::shared_ptr<std::atomic<bool>> agentTalking = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<peer::CallCentre> centre;
  std::string status;
  int online = 0;
};

} // namespace desktest
