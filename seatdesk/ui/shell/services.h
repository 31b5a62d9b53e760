// Start-up's service wiring: the command line, the process-wide services of
// qel::env built afresh before every login and released after it, and the
// program and data folders. GUI thread only; no windows here.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qel::util {
class IServerQueue;
}

namespace qel::env {

inline constexpr const char* kArgSpec = "o-tracefile:l-tracelevel:s-server:";
inline constexpr const char* kUsage = "usage: seatdesk [-o tracefile] [-l tracelevel] [-s server]";
inline constexpr const char* kConfigFileName = "syscfg.ucf";
inline constexpr const char* kDataFolderName = "QEL";

// The program's arguments without its name. Option o starts tracing into
// that file at level l (a file that cannot be opened is reported on stderr
// and the start goes on); option s with any value selects the development
// server. Always 1: an option that is unknown or lacks its value is reported
// on stderr (and in `error`) and the others are taken.
int ParseCommandLine(const std::vector<std::string>& args, std::string* error = nullptr);

// Fresh client session, both queues, phone container and configuration,
// wired to each other; the login-server queue from the endpoints; the
// configuration loaded from the data folder.
void BuildServices();
// Logs out, drops the agent, saves the configuration and drops every
// service. Harmless when nothing was built. The server queue, the texts and
// the containers stay.
void ReleaseServices();

// Null before the first BuildServices.
std::shared_ptr<qel::util::IServerQueue> GetServerQueue();
// The program's folder, ending in "/".
std::string GetProgramFolder();
// The documents folder's "QEL/", made when missing; "" when it cannot be
// made (warned once): the configuration then keeps its defaults and is
// never written.
std::string GetDataFolder();

} // namespace qel::env
