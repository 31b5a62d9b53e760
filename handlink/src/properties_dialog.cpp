// CDriverPropertie: the driver's settings dialog, two buttons and nothing
// else. A desktop without a wx application (or a call off its GUI thread)
// gets Cancel and a trace line instead of a window.
#include "properties_dialog.h"

#include "handlink/plugin_properties.h"
#include "runtime/trace.h"

#ifdef HANDLINK_WITH_WX
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/thread.h>
#endif

namespace handlink {
namespace {

constexpr const char* kModule = "properties_dialog";

#ifdef HANDLINK_WITH_WX
// Layout in dialog units, as the dialog was drawn.
constexpr int kFontPoints = 10;
const wxSize kDialogSize(187, 97);
const wxPoint kOkPosition(130, 7);
const wxPoint kCancelPosition(130, 24);
const wxSize kButtonSize(50, 14);

class CDriverPropertie : public wxDialog {
public:
  CDriverPropertie()
      : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8("属性配置"), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxSYSTEM_MENU) {
    // Dialog units follow the font, so it is set before anything is placed.
    SetFont(wxFont(wxFontInfo(kFontPoints).FaceName(wxString::FromUTF8("宋体"))));
    SetClientSize(ConvertDialogToPixels(kDialogSize));
    auto* ok = new wxButton(this, wxID_OK, "OK", ConvertDialogToPixels(kOkPosition),
                            ConvertDialogToPixels(kButtonSize));
    new wxButton(this, wxID_CANCEL, "Cancel", ConvertDialogToPixels(kCancelPosition),
                 ConvertDialogToPixels(kButtonSize));
    ok->SetDefault();
    CentreOnScreen();
  }
};

bool WxApplicationRuns() {
  const wxAppConsole* app = wxAppConsole::GetInstance();
  return app && app->IsGUI() && wxThread::IsMain();
}
#endif

} // namespace

int ShowDriverProperties() {
#ifdef HANDLINK_WITH_WX
  if (WxApplicationRuns()) {
    CDriverPropertie dialog;
    return dialog.ShowModal() == wxID_OK ? IPluginProperties::kResultOk : IPluginProperties::kResultCancel;
  }
#endif
  PTRACE(1, kModule, "WARN\tCUSBDriver no wx application runs on this thread, properties not shown");
  return IPluginProperties::kResultCancel;
}

} // namespace handlink
