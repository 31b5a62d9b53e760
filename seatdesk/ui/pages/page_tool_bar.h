// CPageToolBar: the call bar at the top of the main view, the window over
// CallBarLogic. It holds the controls, the three timers and the dialogs the
// bar opens (keypad, dial-out, transfer, audio settings), and hands clicks,
// timer ticks, keypad digits and handset events to the logic. GUI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <wx/timer.h>
#include <wx/weakref.h>

#include "common/page_base.h"
#include "dialogs/page_call_out_dial.h"
#include "dialogs/page_config_voice.h"
#include "dialogs/page_dial.h"
#include "dialogs/page_switch.h"
#include "pages/call_bar_logic.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;

class CPageToolBar : public CPageBase, public ui::CallBarLogic::View {
public:
  static constexpr int kTemplateId = 119;
  static constexpr int kTemplateFontPoints = 9;
  // Controls of the template.
  static constexpr int kCallId = 1011;
  static constexpr int kHoldId = 1008;
  static constexpr int kTransferId = 1009;
  static constexpr int kSecondDialId = 1013;
  static constexpr int kBusyId = 1086;
  static constexpr int kSettingsId = 1028;
  static constexpr int kUnusedIdleId = 1004;
  static constexpr int kLineId = 1088;
  static constexpr int kStatusId = 1082;
  static constexpr int kClockId = 1016;
  static constexpr int kEarphoneId = 1084;
  static constexpr int kMicrophoneId = 1085;
  static constexpr int kKeypadSide = 147;

  // `tones` null: the audio library's sound player.
  explicit CPageToolBar(std::unique_ptr<ui::CallTonePlayer> tones = nullptr);
  ~CPageToolBar() override;

  // Creates the bar in `parent` and shows the idle bar; the services of
  // qel::env must be built. Its dialogs are its children: destroy the bar
  // only once a modal one has returned (a session end cancels them).
  bool Create(wxWindow* parent);

  const ui::CallBarLogic& Logic() const { return *m_logic; }
  CPageDial* Keypad() const { return m_keypad; }
  CPageCallOutDial* DialOutDialog() const { return m_dialOut; }
  CPageSwitch* TransferDialog() const { return m_transfer; }
  CPageConfigVoice* SettingsDialog() const { return m_settings; }

  // CallBarLogic::View
  void ShowButtons(const ui::CallBarButtons& buttons) override;
  void ShowTexts(const std::string& status, const std::string& clock) override;
  void ShowLevels(unsigned earphone, unsigned microphone) override;
  void SetTimer(unsigned id, uint32_t periodMs) override;
  void KillTimer(unsigned id) override;
  void PostToSelf(unsigned message, std::intptr_t wparam) override;
  void BringMainWindowToFront() override;
  bool RunDialOut(std::string& number) override;
  bool RunTransfer(std::string& target) override;
  void RunAudioSettings() override;
  void ShowKeypad() override;
  bool IsDialOutOpen() const override;
  void EndDialogs() override;

private:
  void CreateControls();
  void OnInitDialog();
  void OnDialOut(wxCommandEvent& event);
  void OnHold(wxCommandEvent& event);
  void OnTransfer(wxCommandEvent& event);
  void OnSecondDial(wxCommandEvent& event);
  void OnBusy(wxCommandEvent& event);
  void OnSettings(wxCommandEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnDialPadDigit(wxCommandEvent& event);
  void OnUsbPhoneEvent(wxCommandEvent& event);

  std::unique_ptr<ui::CallTonePlayer> m_tones;
  std::unique_ptr<ui::CallBarLogic> m_logic;
  // Made at first use, children of the bar; weak so a window that went
  // another way is never touched.
  wxWeakRef<CPageDial> m_keypad;
  wxWeakRef<CPageCallOutDial> m_dialOut;
  wxWeakRef<CPageSwitch> m_transfer;
  wxWeakRef<CPageConfigVoice> m_settings;

  wxButton* m_call = nullptr;
  wxButton* m_hold = nullptr;
  wxButton* m_transferButton = nullptr;
  wxToggleButton* m_busy = nullptr;
  wxStaticText* m_status = nullptr;
  wxTextCtrl* m_clock = nullptr;
  wxGauge* m_earphone = nullptr;
  wxGauge* m_microphone = nullptr;
  std::map<unsigned, std::unique_ptr<wxTimer>> m_timers;
};
