// The main view and its status page.
#include "shell/view_main.h"

#include "common/page_base.h"
#include "pages/page_main.h"
#include "usb/usb_phone_services.h"

CViewMain::CViewMain(wxWindow* frame)
    // The frame's pane id of old (0xE900) is no valid wx id; the frame
    // holds its view directly.
    : wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(kWidth, kHeight), wxTAB_TRAVERSAL | wxNO_BORDER),
      m_usbTimer(this, TIMER_USB_MANAGER) {
  Bind(wxEVT_SIZE, &CViewMain::OnSize, this);
  Bind(wxEVT_TIMER, &CViewMain::OnUsbManagerTimer, this, TIMER_USB_MANAGER);
}

void CViewMain::OnInitialUpdate() {
  if (m_page)
    return;
  m_page = CreateMainPage();
  if (!m_page)
    return;
  m_page->SetSize(wxRect(wxPoint(0, 0), GetClientSize()));
  m_page->Show();
}

CPageBase* CViewMain::CreateMainPage() {
  auto* page = new CPageMain;
  if (!page->Create(this)) {
    delete page;
    return nullptr;
  }
  return page;
}

void CViewMain::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (m_page)
    m_page->SetSize(GetClientSize());
}

// Where the handset manager is served: it looks for a plugged-in handset
// here. Nothing starts this timer.
void CViewMain::OnUsbManagerTimer(wxTimerEvent&) {
  m_usbTimer.Stop();
  ServeUsbHandsets();
}
