// Building and releasing the desktop's services in the order they depend on
// each other.
#include "shell/services.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "config/config.h"
#include "env/endpoints.h"
#include "env/env.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "phone/phone_container.h"
#include "runtime/arg_list.h"
#include "runtime/files.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "usb/usb_phone_services.h"
#include "util/server_queue.h"

namespace qel::env {
namespace {

constexpr const char* kModule = "services";
// Trace lines carry a timestamp, their level and their source file and line.
constexpr unsigned kTraceOptions = PTrace::Timestamp | PTrace::TraceLevel | PTrace::FileAndLine;
constexpr int kDeferredLogout = 1;

// Does nothing when either side lacks the observer interface.
template <class Observable, class Observer>
void AttachObserver(const std::shared_ptr<Observable>& observable, const std::shared_ptr<Observer>& observer) {
  auto source = std::dynamic_pointer_cast<corvane::IObservable>(observable);
  auto sink = std::dynamic_pointer_cast<corvane::IObserver>(observer);
  if (source && sink)
    source->Attach(sink);
}

} // namespace

int ParseCommandLine(const std::vector<std::string>& args, std::string* error) {
  PArgList parsed(kArgSpec);
  // A parse failure is only reported; the options that were read are still used below.
  if (!parsed.Parse(args)) {
    std::fprintf(stderr, "seatdesk: %s, ignored\n%s\n", parsed.GetError().c_str(), kUsage);
    if (error)
      *error = parsed.GetError();
  }
  // Kept for the life of the process, as the trace refers to it by name.
  static std::string traceFile;
  traceFile = parsed.GetOptionString('o');
  if (!traceFile.empty()) {
    // The level comes from option l, "0" when it is absent; strtoul turns a non-number into 0. For
    // example "-o t.log -l 3" traces at level 3.
    PTrace::SetLevel(unsigned(std::strtoul(parsed.GetOptionString('l', "0").c_str(), nullptr, 10)));
    PTrace::SetOptions(kTraceOptions);
    if (!PTrace::Open(traceFile))
      std::fprintf(stderr, "seatdesk: cannot open trace file %s, going on without\n", traceFile.c_str());
  }
  const std::string server = parsed.GetOptionString('s');
  // An empty value leaves any earlier g_serverOption in place.
  if (!server.empty())
    g_serverOption = server;
  return 1;
}

void BuildServices() {
  // The queues are built before AttachObserver wires them: the request queue feeds the client and
  // the response queue feeds the phone container.
  g_client = qel::client::IClient::New();
  g_requestQueue = cmd::IRequestQueue::New();
  g_responseQueue = cmd::IResponseQueue::New();
  g_phoneContainer = phone::IPhoneContainer::New();
  g_config = config::IConfig::New();
  AttachObserver(g_requestQueue, g_client);
  AttachObserver(g_responseQueue, g_phoneContainer);
  // Rebuilt on each call, and ReleaseServices leaves it alone, so it outlives the other services.
  g_serverQueue = qel::util::IServerQueue::New(GetEndpoints().LoginList(g_serverOption), "", "");
  const std::string folder = GetDataFolder();
  // Without a data folder the configuration has no path and keeps its defaults, so ReleaseServices
  // skips its save.
  if (folder.empty())
    return;
  g_config->SetPath(rt::JoinPath(folder, kConfigFileName));
  g_config->Load();
}

void ReleaseServices() {
  // Logout goes first, while the client still exists; the rest are dropped in roughly the reverse
  // of the order BuildServices makes them.
  if (g_client)
    g_client->Logout(kDeferredLogout);
  ReleaseUsbPhoneManager();
  g_currentUser.reset();
  // Without a data folder there is nowhere to write: the defaults stay.
  if (g_config && !g_config->GetPath().empty())
    g_config->Save();
  g_config.reset();
  g_phoneContainer.reset();
  g_responseQueue.reset();
  g_requestQueue.reset();
  g_client.reset();
}

std::shared_ptr<qel::util::IServerQueue> GetServerQueue() { return g_serverQueue; }

std::string GetProgramFolder() {
  // Cached after the first call, so the executable's folder is looked up only once.
  if (g_programDir.empty())
    g_programDir = rt::JoinPath(rt::ExecutableFolder(), "");
  return g_programDir;
}

std::string GetDataFolder() {
  // The warning is printed once per process, but a failure is not cached: each call tries again to
  // make the folder.
  static bool warned = false;
  if (!g_dataDir.empty())
    return g_dataDir;
  const std::string folder = rt::JoinPath(rt::JoinPath(rt::DocumentsFolder(), kDataFolderName), "");
  if (!rt::MakeDirectories(folder)) {
    if (!warned)
      PTRACE(1, kModule, "WARN\tCseatdeskApp cannot make the data folder " << folder << ", settings not kept");
    warned = true;
    return {};
  }
  g_dataDir = folder;
  return g_dataDir;
}

} // namespace qel::env
