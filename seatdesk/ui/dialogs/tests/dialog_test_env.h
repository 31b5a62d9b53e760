// What every dialog window test stands on: a private configuration folder
// (the preferred devices in "Sound Mapper"), the virtual wave backend with
// named devices, the test mixer's ALSA configuration, the program's message
// windows on the wx loop handed to the audio library, a fresh configuration
// object, and the message box answered and recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>

#include "common/message_box.h"
#include "config/config.h"
#include "env/env.h"
#include "mixer_test/test_asoundrc.h"
#include "msgwin/wx_loop.h"
#include "msgwin_hooks.h"
#include "pelta/io/sound_play.h"
#include "pelta/util/window_hooks.h"
#include "runtime/settings.h"
#include "uitest/ui_wait.h"
#include "run_modal.h"
#include "wave/virtual_backend.h"

namespace dialogtest {

struct Notice {
  wxString text, caption;
};

class DialogTest : public ::testing::Test {
protected:
  explicit DialogTest(wave::VirtualBackend::Clock clock = wave::VirtualBackend::Clock::Free) : m_clock(clock) {}

  void SetUp() override {
    dir = mixer_test::TestAsoundrcDir("ui_dialogs");
    mixer_test::InstallTestAsoundrc(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    vb = wave::VirtualBackend::New(m_clock);
    wave::SetBackend(vb);
    ASSERT_TRUE(pelta::util::SetWindowHooks(&pelta_msgwin::MsgwinWindowHooks()));
    loop = std::make_unique<msgwin::WxLoopBackend>();
    qel::env::g_config = config::IConfig::New();
    ui::SetMessageBoxFn([this](wxWindow*, const wxString& text, const wxString& caption, long) {
      notices.push_back({text, caption});
      return int(wxID_OK);
    });
  }
  void TearDown() override {
    pelta::io::ISoundPlay::StopAll();
    ui::SetMessageBoxFn({});
    qel::env::g_config.reset();
    uitest::Pump(20);
    loop.reset();
    pelta::util::SetWindowHooks(nullptr);
    wave::SetBackend(nullptr);
    std::filesystem::remove_all(dir);
  }

  void SetPreferred(const std::string& record, const std::string& playback) {
    rt::Settings mapper("Sound Mapper");
    mapper.Set("Record", record);
    mapper.Set("Playback", playback);
  }

  int RunModal(wxDialog& dialog, const std::function<void()>& steps) { return dialogtest::RunModal(dialog, steps); }

  std::filesystem::path dir;
  std::shared_ptr<wave::VirtualBackend> vb;
  std::unique_ptr<msgwin::WxLoopBackend> loop;
  std::vector<Notice> notices;

private:
  wave::VirtualBackend::Clock m_clock;
};

} // namespace dialogtest
