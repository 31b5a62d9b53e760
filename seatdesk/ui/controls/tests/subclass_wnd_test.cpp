// Hook chains without a display: windows that are never shown still keep a
// handler chain, so the order, the map and taking hooks out are tested here;
// a real window's own events are tested under the X server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/window.h>

#include "controls/subclass_wnd.h"

namespace {

// A custom command event type that only these tests send, so a trace records probes and nothing
// else the window may handle.
wxDEFINE_EVENT(EVT_PROBE, wxCommandEvent);

// Shared by every hook and by each window's own handler; ProbeTrace clears it before each probe,
// so a trace holds the path of one probe only.
std::vector<std::string> g_trace;

class TraceHook : public CSubclassWnd {
public:
  TraceHook(std::string name, bool takes = false) : m_name(std::move(name)), m_takes(takes) {}
  std::vector<wxEventType> seen;

protected:
  bool WindowProc(wxEvent& event) override {
    seen.push_back(event.GetEventType());
    if (event.GetEventType() == EVT_PROBE)
      g_trace.push_back(m_name);
    // The name is recorded before deciding, so a hook that takes the probe still shows in the
    // trace; the tests expect a true result to stop the probe there, and otherwise the base
    // WindowProc passes it on.
    return (m_takes && event.GetEventType() == EVT_PROBE) || CSubclassWnd::WindowProc(event);
  }

private:
  std::string m_name;
  bool m_takes;
};

// A window that is never created on the screen, with its own handler.
std::unique_ptr<wxWindow> NewWindow() {
  auto window = std::make_unique<wxWindow>();
  // The window's own handler pushes "own", so a trace shows whether the probe got past every hook.
  window->Bind(EVT_PROBE, [](wxCommandEvent&) { g_trace.push_back("own"); });
  return window;
}

void Probe(wxWindow& window) {
  wxCommandEvent event(EVT_PROBE);
  event.SetEventObject(&window);
  // Sent to GetEventHandler(), the top of the window's handler chain, not to the window itself, so
  // pushed hooks see it before the window does.
  window.GetEventHandler()->ProcessEvent(event);
}

std::vector<std::string> ProbeTrace(wxWindow& window) {
  g_trace.clear();
  Probe(window);
  return g_trace;
}

using Names = std::vector<std::string>;

TEST(SubclassWnd, MostRecentHookFirstThenTheWindowsOwn) {
  auto window = NewWindow();
  TraceHook a("a"), b("b"), c("c");
  EXPECT_EQ(a.HookWindow(window.get()), 1);
  b.HookWindow(window.get());
  c.HookWindow(window.get());
  // Newest first: c was hooked last, so it sees the probe first, and the window's own handler
  // comes after all three.
  EXPECT_EQ(ProbeTrace(*window), (Names{"c", "b", "a", "own"}));
  EXPECT_EQ(CSubclassWndMap::Get().Lookup(window.get()), &c);
  EXPECT_EQ(c.GetNextHook(), &b);
  EXPECT_EQ(b.GetNextHook(), &a);
  EXPECT_EQ(a.GetNextHook(), nullptr);
  // Each holds the window's own handling, below every hook.
  for (const CSubclassWnd* hook : {&a, &b, &c})
    EXPECT_EQ(hook->GetOldProc(), window.get());
}

TEST(SubclassWnd, ATakenEventGoesNoFurther) {
  auto window = NewWindow();
  TraceHook a("a"), b("b", true), c("c");
  a.HookWindow(window.get());
  b.HookWindow(window.get());
  c.HookWindow(window.get());
  EXPECT_EQ(ProbeTrace(*window), (Names{"c", "b"}));
}

TEST(SubclassWnd, TakingHooksOut) {
  struct Case {
    const char* name;
    std::vector<int> out; // hooks taken out, in order (0 = a, added first)
    Names trace;          // what a probe then passes
    int first;            // the map's first hook, -1: none
  };
  const Case cases[] = {
      {"front", {2}, {"b", "a", "own"}, 1},
      {"middle", {1}, {"c", "a", "own"}, 2},
      {"last added first", {0}, {"c", "b", "own"}, 2},
      {"middle then front", {1, 2}, {"a", "own"}, 0},
      {"all", {0, 1, 2}, {"own"}, -1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto window = NewWindow();
    // Index 0 ("a") is hooked first and so sits deepest, just above the window's own handler.
    TraceHook hooks[] = {TraceHook("a"), TraceHook("b"), TraceHook("c")};
    for (TraceHook& hook : hooks)
      hook.HookWindow(window.get());
    for (int i : test.out) {
      // HookWindow(nullptr) takes a hook out and returns 1; the hook then holds neither a window
      // nor the old handling.
      EXPECT_EQ(hooks[i].HookWindow(nullptr), 1);
      EXPECT_EQ(hooks[i].GetHookedWindow(), nullptr);
      EXPECT_EQ(hooks[i].GetOldProc(), nullptr);
    }
    EXPECT_EQ(ProbeTrace(*window), test.trace);
    // For example, in "middle then front" b and then c go out, which leaves a alone, so the map's
    // first hook is hooks[0].
    EXPECT_EQ(CSubclassWndMap::Get().Lookup(window.get()), test.first < 0 ? nullptr : &hooks[test.first]);
    // The links skip what was taken out.
    for (const CSubclassWnd* hook = CSubclassWndMap::Get().Lookup(window.get()); hook; hook = hook->GetNextHook())
      EXPECT_EQ(hook->GetHookedWindow(), window.get());
    // The remaining hooks are taken out, so each case starts from a window with no hooks.
    for (TraceHook& hook : hooks)
      hook.HookWindow(nullptr);
  }
}

TEST(SubclassWnd, RemovingTheOnlyHookRestoresTheWindowsOwnHandling) {
  auto window = NewWindow();
  TraceHook a("a");
  a.HookWindow(window.get());
  // While a hook is in, the chain's top is a handler other than the window.
  EXPECT_NE(window->GetEventHandler(), window.get());
  a.HookWindow(nullptr);
  EXPECT_EQ(window->GetEventHandler(), window.get());
  EXPECT_EQ(CSubclassWndMap::Get().Lookup(window.get()), nullptr);
  EXPECT_EQ(ProbeTrace(*window), Names{"own"});
}

TEST(SubclassWnd, TheDestructorTakesAHookOut) {
  auto window = NewWindow();
  TraceHook a("a"), c("c");
  a.HookWindow(window.get());
  {
    // b is destroyed between a and c, and c's link is expected to skip it and go straight to a.
    TraceHook b("b");
    b.HookWindow(window.get());
    c.HookWindow(window.get());
  }
  EXPECT_EQ(ProbeTrace(*window), (Names{"c", "a", "own"}));
  EXPECT_EQ(c.GetNextHook(), &a);
}

TEST(SubclassWnd, AHookGivenAnotherWindowLeavesTheFirst) {
  auto one = NewWindow();
  auto two = NewWindow();
  TraceHook a("a"), b("b");
  a.HookWindow(one.get());
  b.HookWindow(one.get());
  // Hooking b onto a second window takes it off the first, leaving only a there.
  b.HookWindow(two.get());
  EXPECT_EQ(ProbeTrace(*one), (Names{"a", "own"}));
  EXPECT_EQ(ProbeTrace(*two), (Names{"b", "own"}));
  // Given its own window again, it comes to the front once, not twice.
  a.HookWindow(two.get());
  // The repeat call must not add a second copy: the trace below lists a only once.
  a.HookWindow(two.get());
  EXPECT_EQ(ProbeTrace(*two), (Names{"a", "b", "own"}));
  // a left `one` for `two`, so `one` has no hooks left, it has no map entry, and its own handler
  // is the top again.
  EXPECT_EQ(CSubclassWndMap::Get().Lookup(one.get()), nullptr);
  EXPECT_EQ(one->GetEventHandler(), one.get());
}

TEST(SubclassWnd, DestroyingTheWindowTakesEveryHookOutFirst) {
  auto window = NewWindow();
  TraceHook a("a"), b("b");
  a.HookWindow(window.get());
  b.HookWindow(window.get());
  bool ownSawDestroy = false;
  wxEvtHandler* chainAtDestroy = nullptr;
  wxWindow* raw = window.get();
  // Bound on the window itself; it records the chain's top at the moment destruction reaches the
  // window, and Skip lets any other handling of the event go on.
  raw->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
    ownSawDestroy = true;
    chainAtDestroy = raw->GetEventHandler();
    event.Skip();
  });
  window.reset();
  EXPECT_TRUE(ownSawDestroy);
  // The top was the window itself, so both hooks had been popped before the window's own destroy
  // handling ran.
  EXPECT_EQ(chainAtDestroy, raw);
  EXPECT_EQ(a.GetHookedWindow(), nullptr);
  EXPECT_EQ(b.GetHookedWindow(), nullptr);
  EXPECT_EQ(CSubclassWndMap::Get().Lookup(raw), nullptr);
  for (const TraceHook* hook : {&a, &b})
    for (wxEventType type : hook->seen)
      EXPECT_NE(type, wxEVT_DESTROY);
}

// Hands the probe's window a nested event while the probe is handled.
class NestingHook : public CSubclassWnd {
public:
  // What GetCurrentMessage returned around the nested call, and inside the nested event; innerSeen
  // also gets the nested event's address so the two can be compared.
  std::vector<const wxEvent*> outerSeen, innerSeen;
  wxEventType inner = wxNewEventType();

protected:
  bool WindowProc(wxEvent& event) override {
    if (event.GetEventType() == inner) {
      innerSeen.push_back(GetCurrentMessage());
      return true;
    }
    if (event.GetEventType() == EVT_PROBE) {
      outerSeen.push_back(GetCurrentMessage());
      wxCommandEvent nested(inner);
      // Sent through the chain's top, so this same hook's WindowProc is entered again, this time
      // with the inner event.
      GetHookedWindow()->GetEventHandler()->ProcessEvent(nested);
      innerSeen.push_back(&nested);
      // After the nested event returns, the current message is expected to be the probe again.
      outerSeen.push_back(GetCurrentMessage());
    }
    return CSubclassWnd::WindowProc(event);
  }
};

TEST(SubclassWnd, TheCurrentMessageIsTheInnermostAndComesBack) {
  auto window = NewWindow();
  NestingHook hook;
  hook.HookWindow(window.get());
  wxCommandEvent probe(EVT_PROBE);
  window->GetEventHandler()->ProcessEvent(probe);
  ASSERT_EQ(hook.outerSeen.size(), 2u);
  EXPECT_EQ(hook.outerSeen[0], &probe);
  EXPECT_EQ(hook.outerSeen[1], &probe);
  ASSERT_EQ(hook.innerSeen.size(), 2u);
  // Equal entries show that the current message during the nested handling was the nested event
  // itself.
  EXPECT_EQ(hook.innerSeen[0], hook.innerSeen[1]);
  // Once no event is being handled, there is no current message.
  EXPECT_EQ(CSubclassWnd::GetCurrentMessage(), nullptr);
}

} // namespace
