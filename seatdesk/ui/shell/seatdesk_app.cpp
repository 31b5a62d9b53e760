// Start-up and shut-down of the desktop, in the order the services need.
#include "shell/seatdesk_app.h"

#include <cstdio>
#include <cstdlib>

#include "env/env.h"
#include "msgwin/wx_loop.h"
#include "network/socket_event_pump_manager.h"
#include "runtime/trace.h"
#include "shell/services.h"

namespace {
constexpr const char* kModule = "seatdesk_app";
} // namespace

void SeatdeskShell::PrepareEnvironment() {
  // WebKit reads it once, at the first web view. A composited view puts its
  // page on the screen only when a new frame comes or the view is asked to
  // redraw, not when the X server exposes it: on a desktop without a
  // compositing manager a window closed over a page left the page's parent
  // showing there. Uncomposited, the view paints every exposed part itself.
  // Not the view's own setting: wx starts a view's first load as it makes
  // it, and the setting changed after that breaks the view's loads.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

SeatdeskShell::SeatdeskShell() = default;

SeatdeskShell::~SeatdeskShell() { Exit(); }

int SeatdeskShell::Init(const std::vector<std::string>& args, std::string* error) {
  // First: every hidden window made from here on is served by the wx loop.
  m_backend = std::make_unique<msgwin::WxLoopBackend>();
  // The settings live under the configuration folder; the skin is the
  // toolkit's own theme, so there is nothing to load.
  // A mistyped option is reported on stderr; the start goes on without it.
  qel::env::ParseCommandLine(args, error);
  auto* frame = new CMainFrame;
  m_frame = frame;
  frame->SetOnClosed([this] {
    if (m_onClosed)
      m_onClosed();
  });
  if (wxTheApp)
    wxTheApp->SetTopWindow(frame);
  frame->SetNamedData(CMainFrame::kWindowProperty, frame);
  PTRACE(3, kModule, "INFO\tCseatdeskApp started" << (qel::env::g_serverOption.empty() ? "" : ", development server"));
  frame->BeginLogin();
  return 0;
}

void SeatdeskShell::Exit() {
  if (!m_backend)
    return;
  if (CMainFrame* frame = m_frame.get())
    frame->SetOnClosed(nullptr);
  qel::env::ReleaseServices();
  SocketEventPumpManager::DeleteInstance();
  // Last: the services' windows have drained through it.
  m_backend.reset();
  PTRACE(3, kModule, "INFO\tCseatdeskApp ended");
}

bool CseatdeskApp::OnInit() {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(argv[i].utf8_string());
  std::string error;
  m_shell.SetOnClosed([this] { ExitMainLoop(); });
  if (m_shell.Init(args, &error) != 0) {
    std::fprintf(stderr, "seatdesk: %s\n%s\n", error.c_str(), qel::env::kUsage);
    m_initResult = SeatdeskShell::kExitUsage;
    return false;
  }
  return true;
}

int CseatdeskApp::OnExit() {
  m_shell.Exit();
  return wxApp::OnExit();
}
