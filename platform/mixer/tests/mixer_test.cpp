// The mixer layer on the test control plug-in: control device names, lines
// and controls per layout, values on every channel, recording-source
// selectors, and the watcher reporting changes made through another handle.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>

#include "mixer/mixer.h"
#include "mixer_test/test_asoundrc.h"
#include "testsupport/eventually.h"

using namespace mixer;
using testsupport::Eventually;

namespace {

// Every test that opens a named mixer uses this fixture, so the test configuration is installed
// once per suite before any open.
class MixerLayer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Being static, the path outlives the call. The tag plus the process id keeps separate test
    // processes from sharing a folder.
    static const auto dir = mixer_test::TestAsoundrcDir("platform_mixer");
    mixer_test::InstallTestAsoundrc(dir);
  }

  // A failed open is recorded as a test failure and returns a null pointer.
  static std::unique_ptr<Mixer> OpenMixer(const char* name) {
    std::unique_ptr<Mixer> m;
    EXPECT_EQ(Mixer::Open(name, m), 0) << name;
    return m;
  }

  // The control of `type` on the `role` source of a destination.
  static Control SourceControl(Mixer& m, Role destination, Role role, ControlType type) {
    // Walks the destination's connections in order and returns the control of the first source
    // with the wanted role. When none matches, it adds a failure and returns a default Control.
    Line dst, src;
    Control c;
    EXPECT_EQ(m.GetDestination(destination, dst), 0);
    for (unsigned i = 0; i < dst.connections; ++i) {
      EXPECT_EQ(m.GetSource(dst, i, src), 0);
      if (src.role == role) {
        EXPECT_EQ(m.GetLineControl(src, type, c), 0);
        return c;
      }
    }
    ADD_FAILURE() << "no such source";
    return c;
  }
};

// Every channel's playback volume of an element, read by a plain ALSA handle.
std::vector<long> PlaybackChannels(const char* card, const char* element) {
  // Opens its own simple-mixer handle, so the values come from the plug-in's shared store rather
  // than from the Mixer under test. The vector is empty when the open, attach, register or load
  // fails, or when no element has that name.
  snd_mixer_t* m = nullptr;
  std::vector<long> out;
  if (snd_mixer_open(&m, 0) < 0)
    return out;
  if (snd_mixer_attach(m, card) == 0 && snd_mixer_selem_register(m, nullptr, nullptr) == 0 &&
      snd_mixer_load(m) == 0) {
    for (auto* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e)) {
      if (std::string(snd_mixer_selem_get_name(e)) != element)
        continue;
      // Tries every channel id from 0 to SND_MIXER_SCHN_LAST and keeps only those the element
      // plays on, so the two-channel Master gives two entries.
      for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        long v = 0;
        const auto id = snd_mixer_selem_channel_id_t(ch);
        if (snd_mixer_selem_has_playback_channel(e, id) && snd_mixer_selem_get_playback_volume(e, id, &v) == 0)
          out.push_back(v);
      }
    }
  }
  snd_mixer_close(m);
  return out;
}

} // namespace

// In the expected mapping, a name with CARD= becomes hw:CARD=<card>, dropping DEV and the prefix.
// A name with no colon stays unchanged, and "pulse:extra" keeps only the text before the colon.
TEST(ControlDevice, NamedAfterThePcm) {
  const struct {
    const char* pcm;
    const char* ctl;
  } cases[] = {
      {"hw:CARD=PCH,DEV=0", "hw:CARD=PCH"},
      {"sysdefault:CARD=USB", "hw:CARD=USB"},
      {"plughw:CARD=Headset,DEV=1", "hw:CARD=Headset"},
      {"default", "default"},
      {"mixertest_full", "mixertest_full"},
      {"pulse:extra", "pulse"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ControlDeviceFor(c.pcm), c.ctl) << c.pcm;
}

// Open returns ALSA's negative error and leaves the out pointer null.
TEST_F(MixerLayer, MissingControlDeviceIsAlsasError) {
  std::unique_ptr<Mixer> m;
  EXPECT_LT(Mixer::Open("no_such_mixer", m), 0);
  EXPECT_EQ(m, nullptr);
}

TEST_F(MixerLayer, DestinationsAndSourcesPerLayout) {
  auto full = OpenMixer(mixer_test::kFull);
  Line speakers, waveIn, src;
  ASSERT_EQ(full->GetDestination(Role::Speakers, speakers), 0);
  EXPECT_EQ(speakers.name, "Master");
  EXPECT_EQ(speakers.connections, 3u); // PCM, Line, Mic
  ASSERT_EQ(full->GetDestination(Role::WaveIn, waveIn), 0);
  EXPECT_EQ(waveIn.name, "Capture");
  EXPECT_TRUE(waveIn.capture);
  EXPECT_EQ(waveIn.connections, 2u); // Line, Mic
  Control c;
  ASSERT_EQ(full->GetLineControl(speakers, ControlType::Volume, c), 0);
  // 0 and 65535 are the plug-in's default range when the configuration gives no min or max.
  EXPECT_EQ(c.min, 0);
  EXPECT_EQ(c.max, 65535);
  EXPECT_GT(c.id, 0u);
  // In the full layout, Capture has a volume but no switch, and its sources come from the two-item
  // enumerated Capture Source. So Mute and MultipleSelect are refused while Mux succeeds.
  EXPECT_NE(full->GetLineControl(waveIn, ControlType::Mute, c), 0);
  EXPECT_EQ(full->GetLineControl(waveIn, ControlType::Mux, c), 0);
  EXPECT_EQ(c.items, 2u);
  EXPECT_NE(full->GetLineControl(waveIn, ControlType::MultipleSelect, c), 0);

  auto fallback = OpenMixer(mixer_test::kFallback);
  ASSERT_EQ(fallback->GetDestination(Role::Speakers, speakers), 0);
  // Fallback has no Master, so the Speakers destination has an empty name and no volume but still
  // lists sources; index connections is one past the last.
  EXPECT_EQ(speakers.name, "");
  EXPECT_NE(fallback->GetLineControl(speakers, ControlType::Volume, c), 0);
  ASSERT_EQ(fallback->GetSource(speakers, 0, src), 0);
  EXPECT_EQ(src.role, Role::WaveOut);
  EXPECT_NE(fallback->GetSource(speakers, speakers.connections, src), 0);
  ASSERT_EQ(fallback->GetDestination(Role::WaveIn, waveIn), 0);
  // Fallback has Mic and Line capture switches instead of an enumeration, so its recording
  // selector is MultipleSelect.
  EXPECT_EQ(fallback->GetLineControl(waveIn, ControlType::MultipleSelect, c), 0);

  auto bare = OpenMixer(mixer_test::kBare);
  ASSERT_EQ(bare->GetDestination(Role::Speakers, speakers), 0);
  ASSERT_EQ(bare->GetSource(speakers, 0, src), 0);
  EXPECT_EQ(src.name, "Line");
  // Bare has only Line elements: its source is named Line with no role, and there is no WaveOut
  // destination.
  EXPECT_EQ(src.role, Role::None);
  EXPECT_NE(bare->GetDestination(Role::WaveOut, speakers), 0);
}

TEST_F(MixerLayer, ValuesReadFirstChannelWriteAll) {
  auto m = OpenMixer(mixer_test::kPlain);
  // A second Mixer on the same name shares the plug-in's store and stands in for another program.
  auto applet = OpenMixer(mixer_test::kPlain);
  Line speakers;
  Control master;
  ASSERT_EQ(m->GetDestination(Role::Speakers, speakers), 0);
  ASSERT_EQ(m->GetLineControl(speakers, ControlType::Volume, master), 0);
  long v = 0;
  ASSERT_EQ(m->GetValue(master, v), 0);
  // 32768 is the plug-in's default starting value.
  EXPECT_EQ(v, 32768);
  ASSERT_EQ(m->SetValue(master, 1000), 0);
  // Setting 1000 reaches both Master channels, as read by an independent handle.
  EXPECT_EQ(PlaybackChannels(mixer_test::kPlain, "Master"), (std::vector<long>{1000, 1000}));
  // The second handle processes pending events first, then must report the value written through
  // the first handle.
  ASSERT_EQ(applet->HandleEvents(), 0);
  ASSERT_EQ(applet->GetDestination(Role::Speakers, speakers), 0);
  ASSERT_EQ(applet->GetLineControl(speakers, ControlType::Volume, master), 0);
  ASSERT_EQ(applet->GetValue(master, v), 0);
  EXPECT_EQ(v, 1000);

  const Control mute = SourceControl(*m, Role::Speakers, Role::Microphone, ControlType::Mute);
  ASSERT_EQ(m->GetValue(mute, v), 0);
  // The plug-in starts Mic Playback Switch at 1, and the test expects Mute to read 0 at that
  // point.
  EXPECT_EQ(v, 0);
  ASSERT_EQ(m->SetValue(mute, 1), 0);
  ASSERT_EQ(m->GetValue(mute, v), 0);
  EXPECT_EQ(v, 1);
}

TEST_F(MixerLayer, SelectorsExclusiveAndPlain) {
  for (const char* name : {mixer_test::kFull, mixer_test::kPlain}) {
    SCOPED_TRACE(name);
    auto m = OpenMixer(name);
    Line waveIn;
    ASSERT_EQ(m->GetDestination(Role::WaveIn, waveIn), 0);
    Control sel;
    // Full offers an exclusive Mux; plain offers a MultipleSelect built from its capture switches.
    const bool exclusive = name == mixer_test::kFull;
    ASSERT_EQ(m->GetLineControl(waveIn, exclusive ? ControlType::Mux : ControlType::MultipleSelect, sel), 0);
    std::vector<SelectorItem> items;
    ASSERT_EQ(m->GetSelector(sel, items), 0);
    ASSERT_EQ(items.size(), 2u);
    for (auto& item : items) {
      EXPECT_EQ(item.on, item.name == "Line") << item.name; // Line records at first
      // For full, only Mic ends up on. For plain, Mic is added and Line stays on, which the fresh
      // handle must then report.
      item.on = item.name == "Mic" || (!exclusive && item.on);
    }
    ASSERT_EQ(m->SetSelector(sel, items), 0);
    // A fresh handle sees what the card now holds.
    auto check = OpenMixer(name);
    std::vector<SelectorItem> now;
    ASSERT_EQ(check->GetSelector(sel, now), 0);
    for (const auto& item : now)
      EXPECT_EQ(item.on, item.name == "Mic" || (!exclusive && item.name == "Line")) << item.name;
  }
}

TEST_F(MixerLayer, WatcherReportsChangesMadeElsewhere) {
  auto m = OpenMixer(mixer_test::kFull);
  auto applet = OpenMixer(mixer_test::kFull);
  Line speakers;
  Control master, appletMaster;
  ASSERT_EQ(m->GetDestination(Role::Speakers, speakers), 0);
  ASSERT_EQ(m->GetLineControl(speakers, ControlType::Volume, master), 0);
  ASSERT_EQ(applet->GetLineControl(speakers, ControlType::Volume, appletMaster), 0);
  std::atomic<int> pending{0};
  // Counted atomically because the callback and this loop may run on different threads.
  ASSERT_EQ(m->Watch([&] { ++pending; }), 0);
  for (long value : {100L, 200L, 300L}) {
    const int before = pending;
    ASSERT_EQ(applet->SetValue(appletMaster, value), 0);
    // Each changing write must produce exactly one callback; HandleEvents then lets GetValue see
    // the new value.
    ASSERT_TRUE(Eventually([&] { return pending == before + 1; }));
    ASSERT_EQ(m->HandleEvents(), 0);
    long v = 0;
    ASSERT_EQ(m->GetValue(master, v), 0);
    EXPECT_EQ(v, value);
  }
  // A write of the value already held changes nothing, so nothing is pending.
  ASSERT_EQ(applet->SetValue(appletMaster, 300), 0);
  // Stopping twice must be harmless. After stopping, the write of 400 adds no callback, so the
  // count stays at 3.
  m->StopWatching();
  m->StopWatching();
  ASSERT_EQ(applet->SetValue(appletMaster, 400), 0);
  EXPECT_EQ(pending, 3);
}
