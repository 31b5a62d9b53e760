// Hook chains on windows.
#include "controls/subclass_wnd.h"

#include <wx/window.h>

const wxEvent* CSubclassWnd::s_current = nullptr;

CSubclassWndMap& CSubclassWndMap::Get() {
  static CSubclassWndMap map;
  return map;
}

CSubclassWnd* CSubclassWndMap::Lookup(const wxWindow* window) const {
  const auto it = m_first.find(window);
  return it == m_first.end() ? nullptr : it->second;
}

CSubclassWnd::~CSubclassWnd() {
  if (m_hWnd)
    Unhook();
}

int CSubclassWnd::HookWindow(wxWindow* window) {
  if (m_hWnd)
    Unhook();
  if (!window)
    return 1;
  CSubclassWndMap& map = CSubclassWndMap::Get();
  m_pNext = map.Lookup(window);
  map.SetAt(window, this);
  // Every hook of a window keeps what the window had before its first hook.
  m_oldProc = m_pNext ? m_pNext->m_oldProc : window->GetEventHandler();
  m_hWnd = window;
  window->PushEventHandler(this);
  return 1;
}

void CSubclassWnd::Unhook() {
  wxWindow* window = m_hWnd;
  CSubclassWndMap& map = CSubclassWndMap::Get();
  CSubclassWnd* first = map.Lookup(window);
  if (first == this) {
    if (m_pNext)
      map.SetAt(window, m_pNext);
    else
      map.RemoveKey(window);
  } else {
    for (CSubclassWnd* hook = first; hook; hook = hook->m_pNext) {
      if (hook->m_pNext == this) {
        hook->m_pNext = m_pNext;
        break;
      }
    }
  }
  // Mends wx's chain round this handler wherever it sits; the window's own
  // pointer moves on when this is the front one.
  window->RemoveEventHandler(this);
  m_pNext = nullptr;
  m_oldProc = nullptr;
  m_hWnd = nullptr;
}

void CSubclassWnd::UnhookAll(wxWindow* window) {
  while (CSubclassWnd* first = CSubclassWndMap::Get().Lookup(window))
    first->Unhook();
}

bool CSubclassWnd::ProcessEvent(wxEvent& event) {
  if (!m_hWnd)
    return wxEvtHandler::ProcessEvent(event);
  if (event.GetEventType() == wxEVT_DESTROY && event.GetEventObject() == m_hWnd) {
    // No hook may outlive its window in the chain, nor see it go.
    wxWindow* window = m_hWnd;
    UnhookAll(window);
    return window->GetEventHandler()->ProcessEvent(event);
  }
  const wxEvent* outer = s_current;
  s_current = &event;
  const bool taken = WindowProc(event);
  s_current = outer;
  if (taken)
    return true;
  return wxEvtHandler::ProcessEvent(event);
}

bool CSubclassWnd::WindowProc(wxEvent&) { return false; }
