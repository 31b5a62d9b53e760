// seatdesk-callcentre: the loopback call centre as a program, for a desktop
// to log in to and take calls from on this machine. It points the desktop at
// itself through the settings store ($XDG_CONFIG_HOME), runs until SIGINT or
// SIGTERM, and then puts the overrides back as they were. Every event it sees
// (see CallCentreOptions::onEvent) is one line "seatdesk-callcentre: event ..."
// on stdout, flushed at once, for whoever watches the call from outside.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>

#include "env/endpoints.h"
#include "peer_callcentre/call_centre.h"
#include "runtime/process.h"
#include "runtime/settings.h"
#include "runtime/trace.h"

extern char** environ;

namespace {

class CallCentreProcess : public PProcess {
public:
  CallCentreProcess() : PProcess("", "seatdesk-callcentre", 1, 0, ReleaseCode, 1) {}
};

int g_stopPipe[2] = {-1, -1};

// Any thread may take the signal: it only wakes main.
void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_stopPipe[1], &byte, 1);
}

// Lines from several threads, each whole and out at once; what a peer sent
// (keys, request targets) never breaks a line.
void PrintEvent(const std::string& event) {
  std::string line = event;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::printf("seatdesk-callcentre: event %s\n", line.c_str());
  std::fflush(stdout);
}

// What the settings held before, so stopping leaves no address of a dead port.
struct Saved {
  std::optional<std::string> redirect;
  std::optional<std::string> login;
};

void Restore(rt::Settings& settings, const std::string& name, const std::optional<std::string>& value) {
  if (value)
    settings.Set(name, *value);
  else
    settings.Remove(name);
}

} // namespace

int main(int argc, char** argv) {
  PProcess::InitialiseArguments(argc, argv, environ);
  CallCentreProcess process;
  if (argc > 1) {
    std::fprintf(stderr, "usage: seatdesk-callcentre (stops on SIGINT or SIGTERM)\n");
    return 2;
  }
  if (pipe(g_stopPipe) != 0)
    return 1;
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  // Gone, servers and all, before the process waits for its threads.
  peer::CallCentreOptions wanted;
  wanted.onEvent = PrintEvent;
  auto centre_ = std::make_unique<peer::CallCentre>(std::move(wanted));
  peer::CallCentre& centre = *centre_;
  if (!centre.Start()) {
    std::fprintf(stderr, "seatdesk-callcentre: cannot listen on 127.0.0.1\n");
    return 1;
  }
  rt::Settings settings(qel::env::kSettingsKey);
  const Saved saved{settings.Get(qel::env::kRedirectServerSetting), settings.Get(qel::env::kLoginServersSetting)};
  if (!centre.WriteOverrides(settings)) {
    std::fprintf(stderr, "seatdesk-callcentre: cannot write %s\n", settings.FilePath().c_str());
    return 1;
  }
  const peer::CallCentreOptions& options = centre.GetOptions();
  std::printf("seatdesk-callcentre: redirect server %s, login server %s (settings in %s)\n",
              centre.GetRedirectServer().c_str(), centre.GetLoginServer().c_str(), settings.FilePath().c_str());
  std::printf("seatdesk-callcentre: account %s, agent number %s, password %s; a call comes %u s after the agent "
              "goes idle, and any number dialled out (digits only) reaches the far party\n",
              options.account.c_str(), options.agentNumber.c_str(), options.password.c_str(),
              unsigned(options.offerDelayMs / 1000));
  std::fflush(stdout);

  char byte = 0;
  while (read(g_stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  centre_.reset();
  Restore(settings, qel::env::kRedirectServerSetting, saved.redirect);
  Restore(settings, qel::env::kLoginServersSetting, saved.login);
  std::printf("seatdesk-callcentre: stopped\n");
  process.Shutdown();
  return 0;
}
