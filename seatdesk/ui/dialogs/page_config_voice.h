// CPageConfigVoice: the modal audio settings dialog. The agent picks the
// capture and playback devices for calls, switches echo cancellation and
// noise reduction, and sets the system volume of the preferred devices with
// two sliders that follow changes made elsewhere while the dialog is open.
// Owned by the call bar and shown many times; OK stores and notifies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <wx/dialog.h>

namespace pelta::io {
class IVolumeCtrl;
}

class wxCheckBox;
class wxChoice;
class wxSlider;

class CPageConfigVoice : public wxDialog {
public:
  static constexpr int kTemplateId = 116;
  static constexpr int kCaptureDeviceId = 1035;
  static constexpr int kPlaybackDeviceId = 1036;
  static constexpr int kEchoCancelId = 1055;
  static constexpr int kNoiseReductionId = 1054;
  static constexpr int kAutoGainId = 1056;
  static constexpr int kCaptureVolumeId = 1018;
  static constexpr int kPlaybackVolumeId = 1017;
  static constexpr int kVolumeMax = 100;

  // Where the volume objects come from (IVolumeCtrl::New unless replaced).
  using VolumeCtrlFactory = std::function<std::shared_ptr<pelta::io::IVolumeCtrl>()>;
  // Installs `factory` (empty: IVolumeCtrl::New) and returns the one it replaces.
  static VolumeCtrlFactory SetVolumeCtrlFactory(VolumeCtrlFactory factory);

  CPageConfigVoice() = default;
  ~CPageConfigVoice() override;
  bool Create(wxWindow* parent);

  // Fills the device lists and switches from the configuration.
  void LoadSettings();
  void OpenCaptureVolume(const std::string& device);
  void OpenPlaybackVolume(const std::string& device);
  // A mixer's notice: the slider of the object with that handle follows it.
  long OnMixerControlChange(std::uintptr_t wparam, std::intptr_t lparam);

  // The hidden window the volume objects tell their changes to.
  std::uint64_t NotifyWindow() const { return m_notifyWindow; }
  const std::shared_ptr<pelta::io::IVolumeCtrl>& CaptureVolume() const { return m_captureVolume; }
  const std::shared_ptr<pelta::io::IVolumeCtrl>& PlaybackVolume() const { return m_playbackVolume; }

private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnHScroll(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OpenVolume(std::shared_ptr<pelta::io::IVolumeCtrl>& volume, const std::string& device, bool capture,
                  wxSlider* slider);

  wxChoice* m_captureDevice = nullptr;
  wxChoice* m_playbackDevice = nullptr;
  wxCheckBox* m_echoCancel = nullptr;
  wxCheckBox* m_noiseReduction = nullptr;
  std::shared_ptr<pelta::io::IVolumeCtrl> m_captureVolume;
  std::shared_ptr<pelta::io::IVolumeCtrl> m_playbackVolume;
  wxSlider* m_captureSlider = nullptr;
  wxSlider* m_playbackSlider = nullptr;
  std::uint64_t m_notifyWindow = 0;
};
