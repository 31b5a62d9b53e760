// CSubclassWnd: a hook on one window's events, with CSubclassWndMap, which
// keeps each window's chain of hooks. The most recently added hook sees an
// event first; what it does not take goes to the next hook and, at the end
// of the chain, to the window's own handling. The hooks sit on the window's
// wx handler chain, in the same order as the map's. GUI thread only; the
// map has no lock.
#pragma once

#include <unordered_map>

#include <wx/event.h>

class wxWindow;

class CSubclassWnd : public wxEvtHandler {
public:
  CSubclassWnd() = default;
  // A hooked hook is taken out first.
  ~CSubclassWnd() override;
  CSubclassWnd(const CSubclassWnd&) = delete;
  CSubclassWnd& operator=(const CSubclassWnd&) = delete;

  // A window: this hook goes in front of that window's chain. Null: it is
  // taken out of the chain of the window it serves. A hook serves one window
  // at a time, so a hook given a window while it serves one (even the same)
  // is taken out of that chain first. Returns 1.
  int HookWindow(wxWindow* window);

  // Null while idle.
  wxWindow* GetHookedWindow() const { return m_hWnd; }
  // The hook that was first before this one was added; null for the first
  // one added.
  CSubclassWnd* GetNextHook() const { return m_pNext; }
  // The window's own handler, below every hook; null while idle.
  wxEvtHandler* GetOldProc() const { return m_oldProc; }

  // The event the hooks are handling now (the innermost while one is handled
  // inside another), or null.
  static const wxEvent* GetCurrentMessage() { return s_current; }

  // The chain's entry for each event: the window's destruction takes every
  // hook out and goes to the window's own handling unseen by them; any other
  // event goes to WindowProc, then, when not taken, along the chain.
  bool ProcessEvent(wxEvent& event) override;

protected:
  // true: the event is taken. The default takes nothing, so it goes on to
  // the next hook or the window's own handling; a derived hook handles what
  // it wants and calls this for the rest.
  virtual bool WindowProc(wxEvent& event);

private:
  void Unhook();
  static void UnhookAll(wxWindow* window);

  wxWindow* m_hWnd = nullptr;
  wxEvtHandler* m_oldProc = nullptr;
  CSubclassWnd* m_pNext = nullptr;
  static const wxEvent* s_current;
};

// Each hooked window's first (most recently added) hook. One per process,
// made on first use, gone at exit.
class CSubclassWndMap {
public:
  static CSubclassWndMap& Get();
  // Null when the window has no hook.
  CSubclassWnd* Lookup(const wxWindow* window) const;
  void SetAt(const wxWindow* window, CSubclassWnd* first) { m_first[window] = first; }
  void RemoveKey(const wxWindow* window) { m_first.erase(window); }
  bool IsEmpty() const { return m_first.empty(); }

private:
  CSubclassWndMap() = default;
  std::unordered_map<const wxWindow*, CSubclassWnd*> m_first;
};
