// The audio settings dialog.
#include "dialogs/page_config_voice.h"

#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "common/art.h"
#include "config/config.h"
#include "config/config_voice.h"
#include "dialogs/dialog_template.h"
#include "dialogs/prefix_search.h"
#include "env/env.h"
#include "msgwin/message_window.h"
#include "observer/observable.h"
#include "pelta/array.h"
#include "pelta/io/device_enum.h"
#include "pelta/io/volume_ctrl.h"
#include "pelta/string.h"

namespace {

const wxSize kTemplateUnits(223, 169);
const wchar_t* const kCaption = L"设置";
// The volume objects' notices reach the dialog through a window of this class.
constexpr const char* kNotifyClass = "CPageConfigVoice";

// A function-local static holds the installed factory, shared by every dialog and built on first
// use.
CPageConfigVoice::VolumeCtrlFactory& Factory() {
  static CPageConfigVoice::VolumeCtrlFactory factory;
  return factory;
}

std::shared_ptr<pelta::io::IVolumeCtrl> NewVolumeCtrl() {
  const auto factory = Factory();
  // An empty factory falls back to IVolumeCtrl::New.
  return factory ? factory() : pelta::io::IVolumeCtrl::New();
}

std::shared_ptr<config::IConfigVoice> Voice() {
  return std::dynamic_pointer_cast<config::IConfigVoice>(qel::env::g_config);
}

// The names of one direction's devices, in table order.
std::vector<std::string> DeviceNames(bool capture) {
  // A missing enumerator or list gives an empty vector. List entries that are not strings are
  // skipped, so later names move up one place.
  std::vector<std::string> names;
  auto devices = pelta::io::IDeviceEnum::New(capture);
  auto list = devices ? devices->List() : nullptr;
  if (!list)
    return names;
  for (unsigned i = 0; i < list->Count(); ++i)
    if (auto name = std::dynamic_pointer_cast<pelta::IString>(list->At(i)))
      names.emplace_back(name->c_str());
  return names;
}

std::string PreferredDevice(bool capture) {
  auto devices = pelta::io::IDeviceEnum::New(capture);
  // Empty when no enumerator can be made.
  return devices ? devices->GetDefault() : std::string();
}

// Fills `box` with the devices and selects the configured one. A configured
// device that is not listed gives way to the first, stored at once.
void LoadDevices(wxChoice* box, bool capture, config::IConfigVoice* voice) {
  box->Clear();
  const auto names = DeviceNames(capture);
  for (const auto& name : names)
    box->Append(wxString::FromUTF8(name));
  const std::string configured = voice ? (capture ? voice->GetInputDevice() : voice->GetOutputDevice()) : "";
  // A case-insensitive prefix match: a configured "speakers" selects "Speakers (USB)". With no
  // voice configuration the prefix is empty, which matches the first name of any non-empty list.
  const int found = dialogs::FindPrefix(names, configured);
  if (found >= 0) {
    box->SetSelection(found);
    return;
  }
  // With no names, nothing is selected, and GetStringSelection below yields an empty string, which
  // is what gets stored.
  if (!names.empty())
    box->SetSelection(0);
  if (!voice)
    return;
  const std::string shown = box->GetStringSelection().utf8_string();
  // Written at once, not on OK, so a Cancel keeps this correction.
  capture ? voice->SetInputDevice(shown) : voice->SetOutputDevice(shown);
}

} // namespace

CPageConfigVoice::VolumeCtrlFactory CPageConfigVoice::SetVolumeCtrlFactory(VolumeCtrlFactory factory) {
  // Hands back the factory that was replaced so a caller can restore it.
  return std::exchange(Factory(), std::move(factory));
}

CPageConfigVoice::~CPageConfigVoice() {
  // Closed before their window goes, so no notice is left on its way.
  m_captureVolume.reset();
  m_playbackVolume.reset();
  // Zero means the notify window was never created.
  if (m_notifyWindow)
    msgwin::DestroyWindow(m_notifyWindow);
}

bool CPageConfigVoice::Create(wxWindow* parent) {
  if (!dialogs::CreateFromTemplate(*this, parent, kTemplateId, kCaption, kTemplateUnits,
                                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
    return false;
  const wxRect banner = dialogs::Place(0, 0, 267, 25);
  new wxStaticBitmap(this, wxID_ANY, res::LoadBitmapResource(res::kBmpSettingsBanner), banner.GetPosition(),
                     banner.GetSize());
  using dialogs::Row;
  // Places a control at a template rectangle; the row kind defaults to Row::Control.
  const auto fit = [](wxWindow* control, int x, int y, int w, int h, Row row = Row::Control) {
    dialogs::FitToRow(control, wxRect(x, y, w, h), row);
  };
  fit(new wxStaticText(this, wxID_ANY, L"输出设备"), 30, 42, 28, 8, Row::Text);
  m_playbackDevice = new wxChoice(this, kPlaybackDeviceId);
  fit(m_playbackDevice, 69, 42, 123, 30, Row::DropDown);
  m_playbackSlider = new wxSlider(this, kPlaybackVolumeId, 0, 0, kVolumeMax);
  fit(m_playbackSlider, 66, 60, 110, 10);
  fit(new wxStaticText(this, wxID_ANY, L"输入设备"), 30, 78, 28, 8, Row::Text);
  m_captureDevice = new wxChoice(this, kCaptureDeviceId);
  fit(m_captureDevice, 69, 78, 123, 30, Row::DropDown);
  m_captureSlider = new wxSlider(this, kCaptureVolumeId, 0, 0, kVolumeMax);
  fit(m_captureSlider, 66, 96, 110, 10);
  m_echoCancel = new wxCheckBox(this, kEchoCancelId, L"回声消除");
  fit(m_echoCancel, 48, 114, 43, 10, Row::Text);
  m_noiseReduction = new wxCheckBox(this, kNoiseReductionId, L"麦克风降噪");
  fit(m_noiseReduction, 113, 114, 50, 10, Row::Text);
  // Automatic gain is not offered: its box is never shown, read or written.
  auto* autoGain = new wxCheckBox(this, kAutoGainId, L"麦克风自动增益");
  fit(autoGain, 48, 133, 64, 10, Row::Text);
  autoGain->Hide();
  auto* okButton = new wxButton(this, wxID_OK, L"确定");
  fit(okButton, 108, 143, 40, 14);
  fit(new wxButton(this, wxID_CANCEL, L"取消"), 156, 143, 40, 14);
  okButton->SetDefault();

  // The window class is registered once per process and shared by every instance.
  if (!msgwin::IsWindowClassRegistered(kNotifyClass))
    msgwin::RegisterWindowClass(kNotifyClass);
  // A notice queued while the dialog goes away finds nothing to touch.
  wxWeakRef<CPageConfigVoice> self(this);
  // The notice's w carries the handle of the volume object that changed; any other message is
  // answered with 0.
  m_notifyWindow = msgwin::CreateWindow(kNotifyClass, [self](unsigned message, msgwin::WParam w, msgwin::LParam l) {
    if (message == pelta::io::IVolumeCtrl::kControlChange && self)
      return msgwin::LResult(self->OnMixerControlChange(std::uintptr_t(w), l));
    return msgwin::LResult(0);
  });

  Bind(wxEVT_INIT_DIALOG, &CPageConfigVoice::OnInitDialog, this);
  Bind(wxEVT_SLIDER, &CPageConfigVoice::OnHScroll, this);
  Bind(wxEVT_BUTTON, &CPageConfigVoice::OnOK, this, wxID_OK);
  return true;
}

// Order matters here: the lists are filled first, then the ranges set, then the volumes opened, so
// the values they write fall within the new range.
void CPageConfigVoice::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  LoadSettings();
  m_captureSlider->SetRange(0, kVolumeMax);
  m_playbackSlider->SetRange(0, kVolumeMax);
  // The sliders act on the preferred devices, whatever the lists show.
  OpenCaptureVolume(PreferredDevice(true));
  OpenPlaybackVolume(PreferredDevice(false));
}

void CPageConfigVoice::LoadSettings() {
  auto voice = Voice();
  LoadDevices(m_captureDevice, true, voice.get());
  LoadDevices(m_playbackDevice, false, voice.get());
  // Without a voice configuration both switches show off.
  m_echoCancel->SetValue(voice && voice->GetUseAEC() != 0);
  m_noiseReduction->SetValue(voice && voice->GetUseDenoise() != 0);
}

void CPageConfigVoice::OpenCaptureVolume(const std::string& device) {
  OpenVolume(m_captureVolume, device, true, m_captureSlider);
}

void CPageConfigVoice::OpenPlaybackVolume(const std::string& device) {
  OpenVolume(m_playbackVolume, device, false, m_playbackSlider);
}

void CPageConfigVoice::OpenVolume(std::shared_ptr<pelta::io::IVolumeCtrl>& volume, const std::string& device,
                                  bool capture, wxSlider* slider) {
  // The previous object is closed before being replaced, so reopening at each showing leaves no
  // mixer open twice.
  if (volume)
    volume->Close();
  volume = NewVolumeCtrl();
  // A device without a mixer leaves its slider at 0 and moving it does nothing.
  if (volume)
    volume->Open(device, capture, m_notifyWindow);
  slider->SetValue(volume ? int(volume->GetVolume()) : 0);
  slider->Refresh();
}

void CPageConfigVoice::OnHScroll(wxCommandEvent& event) {
  event.Skip();
  // Every slider event lands here; the source decides which volume is set, and a slider without an
  // open object is ignored.
  if (event.GetEventObject() == m_captureSlider && m_captureVolume)
    m_captureVolume->SetVolume(unsigned(m_captureSlider->GetValue()));
  else if (event.GetEventObject() == m_playbackSlider && m_playbackVolume)
    m_playbackVolume->SetVolume(unsigned(m_playbackSlider->GetValue()));
}

long CPageConfigVoice::OnMixerControlChange(std::uintptr_t wparam, std::intptr_t) {
  // Handles are never 0 while open: a closed object matches no notice.
  if (wparam == 0)
    return 0;
  // The handle is compared against each open object; a notice for neither slider is dropped. The
  // handler always returns 0.
  if (m_captureVolume && wparam == m_captureVolume->GetHandle()) {
    m_captureSlider->SetValue(int(m_captureVolume->GetVolume()));
    m_captureSlider->Refresh();
  } else if (m_playbackVolume && wparam == m_playbackVolume->GetHandle()) {
    m_playbackSlider->SetValue(int(m_playbackVolume->GetVolume()));
    m_playbackSlider->Refresh();
  }
  return 0;
}

// Only devices and switches are stored. The volume was applied live by the sliders, so Cancel does
// not undo it. The notice goes out even when there is no voice configuration.
void CPageConfigVoice::OnOK(wxCommandEvent&) {
  if (auto voice = Voice()) {
    voice->SetInputDevice(m_captureDevice->GetStringSelection().utf8_string());
    voice->SetOutputDevice(m_playbackDevice->GetStringSelection().utf8_string());
    voice->SetUseAEC(m_echoCancel->GetValue() ? 1 : 0);
    voice->SetUseDenoise(m_noiseReduction->GetValue() ? 1 : 0);
  }
  if (auto observable = std::dynamic_pointer_cast<corvane::IObservable>(qel::env::g_config))
    observable->Notify();
  dialogs::EndDialog(*this, wxID_OK);
}
