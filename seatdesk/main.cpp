// The agent desktop's entry point: process object, command line, trace.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msgwin_hooks.h"
#include "pelta/util/library.h"
#include "runtime/arg_list.h"
#include "runtime/process.h"
#include "runtime/trace.h"

extern char** environ;

namespace {
constexpr const char* kArgSpec = "o-tracefile:l-tracelevel:s-server:";

class SeatdeskProcess : public PProcess {
public:
  SeatdeskProcess() : PProcess("", "seatdesk", 1, 0, ReleaseCode, 1) {}
};
} // namespace

int main(int argc, char** argv) {
  PProcess::InitialiseArguments(argc, argv, environ);
  SeatdeskProcess process;

  PArgList args(kArgSpec);
  if (!args.Parse(argc, argv)) {
    std::fprintf(stderr, "seatdesk: %s\n", args.GetError().c_str());
    std::fprintf(stderr, "usage: seatdesk [-o tracefile] [-l tracelevel] [-s server]\n");
    return 2;
  }
  if (args.HasOption('o')) {
    PTrace::SetLevel(unsigned(std::strtoul(args.GetOptionString('l', "0").c_str(), nullptr, 10)));
    if (!PTrace::Open(args.GetOptionString('o'))) {
      std::fprintf(stderr, "seatdesk: cannot open trace file %s\n", args.GetOptionString('o').c_str());
      return 1;
    }
  }
  // The library's hidden windows are this process's message windows.
  pelta::util::SetWindowHooks(&pelta_msgwin::MsgwinWindowHooks());
  PTRACE(3, "seatdesk", "INFO\tCseatdeskApp started, version " << process.GetVersion()
                            << (args.HasOption('s') ? ", development server" : ""));

  pelta::util::Shutdown();
  process.Shutdown();
  PTRACE(3, "seatdesk", "INFO\tCseatdeskApp ended");
  PTrace::Close();
  return 0;
}
