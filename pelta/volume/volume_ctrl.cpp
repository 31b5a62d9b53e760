// The mixer volume of one wave device: the control is found on the device's
// mixer (the destination's own volume, else that of its wave-out or
// microphone source), its value cached, and changes made elsewhere re-posted
// from a hidden window of class "PELTA_VCTL_CALLBACK" to the caller's window.
// The mixer's watcher thread only posts to the hidden window; the procedure
// takes the events in on the owner thread.
#include "pelta/io/volume_ctrl.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "mixer/mixer.h"
#include "tools/internal_device_enum.h"
#include "trace_line.h"
#include "window_hooks_store.h"

namespace pelta::io {

IVolumeCtrl::~IVolumeCtrl() = default;

namespace impl {

namespace {

// Registered through the hooks when missing; each open control makes its own window of this class.
constexpr const char* kWindowClass = "PELTA_VCTL_CALLBACK";
// Percent scale shared by GetVolume and SetVolume.
constexpr int64_t kFullScale = 100;

// Handles are never reused, so a stale notice never matches a newer mixer.
std::atomic<std::uintptr_t> g_lastHandle{0};

// Levels of the lines the control search writes, as they stand.
#define MIXER_LINE_ERR(who, args) PTRACE(0, ::pelta::impl::TraceFileName(__FILE__), "ERR\t" who "\t" << args)

// The PCM name of a device of the wave table; false when there is none.
bool FindPcm(const std::string& device, bool capture, std::string& pcm) {
  // The wave table of capture or playback devices; an index outside its names counts as not found.
  const tools::InternalDeviceEnum table(capture);
  const int index = table.Find(device);
  if (index < 0 || size_t(index) >= table.Names().size())
    return false;
  pcm = table.Names()[size_t(index)];
  return true;
}

// The first control of `type` on the destination itself, or with a source
// role on the first source line of that role that has a control at all.
bool FindControl(mixer::Mixer& m, mixer::Role destination, mixer::Role source, mixer::ControlType type,
                 mixer::Control& control, std::string* lineName = nullptr) {
  // `line` starts as the destination and is overwritten by each source read, so it ends as the
  // line whose control is looked up.
  mixer::Line line;
  if (int err = m.GetDestination(destination, line)) {
    MIXER_LINE_ERR("GetMixerLineControls", "mixerGetLineInfo err=" << err);
    return false;
  }
  // With a source role the control must come from a source line; a destination with no connections
  // fails at once.
  if (source != mixer::Role::None) {
    if (line.connections == 0) {
      MIXER_LINE_ERR("GetMixerLineControls", "mxline.cConnections=0");
      return false;
    }
    // A copy of the destination, because GetSource writes into `line`.
    const mixer::Line dst = line;
    bool found = false;
    for (unsigned i = 0; i < dst.connections && !found; ++i) {
      if (int err = m.GetSource(dst, i, line)) {
        MIXER_LINE_ERR("GetMixerLineControls", "mixerGetLineInfo err=" << err);
        return false;
      }
      // The loop stops at the first source of that role with any controls; if that line lacks a
      // control of `type`, the lookup below fails instead of trying later sources.
      found = line.role == source && line.controls > 0;
    }
    if (!found) {
      MIXER_LINE_ERR("GetMixerLineControls", "mxline.cConnections=0");
      return false;
    }
  }
  if (int err = m.GetLineControl(line, type, control)) {
    MIXER_LINE_ERR("GetMixerLineControls", "mixerGetLineControls err=" << err);
    return false;
  }
  // Only SelectMicrophoneInDstWaveIn asks for the name, to match it against selector items.
  if (lineName)
    *lineName = line.name;
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Lengths first, then char by char through tolower; the cast to unsigned char keeps negative
  // chars inside tolower's range.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

} // namespace

class VolumeCtrl final : public IVolumeCtrl {
public:
  ~VolumeCtrl() override { Close(); }

  // Close comes first, so reopening releases the previous mixer, window and handle. An unknown
  // device fails before any window exists; every later failure calls Close, which removes what was
  // made so far.
  bool Open(const std::string& device, bool capture, util::WindowHandle notifyWindow) override {
    Close();
    m_notify = notifyWindow;
    std::string pcm;
    if (!FindPcm(device, capture, pcm)) {
      PELTA_ERR("device not found");
      Close();
      return false;
    }
    if (!CreateWindow()) {
      Close();
      return false;
    }
    // Opens the control device that belongs to the PCM found above.
    if (int err = mixer::Mixer::Open(mixer::ControlDeviceFor(pcm), m_mixer)) {
      PELTA_ERR("mixerOpen err=" << err);
      Close();
      return false;
    }
    // Pre-increment from 0 makes the first handle 1, so 0 stays free to mean closed.
    m_handle = ++g_lastHandle;
    const auto destination = capture ? mixer::Role::WaveIn : mixer::Role::Speakers;
    const auto source = capture ? mixer::Role::Microphone : mixer::Role::WaveOut;
    const auto volume = mixer::ControlType::Volume;
    // The destination's own volume is tried first and the source of the matching role only when
    // that fails: capture opens WaveIn, falling back to its Microphone source.
    if (!FindControl(*m_mixer, destination, mixer::Role::None, volume, m_control) &&
        !FindControl(*m_mixer, destination, source, volume, m_control)) {
      Close();
      return false;
    }
    // The first value is cached here so that later events compare against it.
    if (!ReadValue(m_value)) {
      Close();
      return false;
    }
    // Watching starts last because its callback captures the handle and control id, which are
    // final only now.
    if (int err = Watch()) {
      PELTA_ERR("mixerOpen err=" << err);
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    // The watcher goes first: nothing is posted to a window being destroyed.
    if (m_mixer)
      m_mixer->StopWatching();
    // Destroyed through the hooks copied at open, not through whatever is installed now.
    if (m_window) {
      m_hooks.destroyWindow(m_window);
      m_window = 0;
    }
    // Resetting every field makes a closed control answer like one never opened: IsOpen false,
    // GetVolume and GetHandle 0, SetVolume false.
    m_mixer.reset();
    m_control = mixer::Control();
    m_value = 0;
    m_notify = 0;
    m_handle = 0;
  }

  bool IsOpen() const override { return m_mixer != nullptr; }

  unsigned GetVolume() const override {
    // Computed in 64 bits so max minus min cannot overflow.
    const int64_t range = int64_t(m_control.max) - m_control.min;
    if (!m_mixer || range <= 0)
      return 0;
    // The cached value is clamped into min..max, so readings outside it give 0 or 100.
    const int64_t offset = std::clamp<int64_t>(int64_t(m_value) - m_control.min, 0, range);
    const int64_t c = offset * kFullScale;
    // Rounds half down: up only when the remainder is above half the range. On 0..65535, 32768
    // gives 3276800 / 65535 = 50 remainder 50, so 50.
    return unsigned(c / range + (c % range > range / 2 ? 1 : 0));
  }

  bool SetVolume(unsigned percent) override {
    if (!m_mixer)
      return false;
    // A percent over 100 is taken as 100; a negative range counts as 0, so the minimum is written.
    const int64_t p = std::min<int64_t>(percent, kFullScale);
    const int64_t range = std::max<int64_t>(0, int64_t(m_control.max) - m_control.min);
    const int64_t c = p * range;
    // Same rule the other way: 99% of 65535 is 6487965 / 100 = 64879 remainder 65, above 50, so
    // 64880; 50% stays 32767 since remainder 50 is not above 50.
    const long v = long(m_control.min + c / kFullScale + (c % kFullScale > kFullScale / 2 ? 1 : 0));
    if (int err = m_mixer->SetValue(m_control, v)) {
      PELTA_ERR("mixerSetControlDetails err=" << err);
      return false;
    }
    // Its own change comes back as an event; the cache makes it no notice.
    m_value = v;
    return true;
  }

  std::uintptr_t GetHandle() const override { return m_handle; }

private:
  bool CreateWindow() {
    // Fails when no hooks are installed. A failed registerClass still counts as success if the
    // class is registered right after, as when it was registered in between.
    if (!util::CurrentWindowHooks(m_hooks) ||
        (!m_hooks.isClassRegistered(kWindowClass) && !m_hooks.registerClass(kWindowClass) &&
         !m_hooks.isClassRegistered(kWindowClass))) {
      PELTA_ERR("failed to register window class");
      return false;
    }
    // The object is the window's context and Procedure casts it back; the destructor's Close
    // destroys the window before the object goes.
    m_window = m_hooks.createWindow(kWindowClass, &VolumeCtrl::Procedure, this);
    if (!m_window) {
      PELTA_ERR("failed to create window");
      return false;
    }
    return true;
  }

  // The watcher posts copies only; it never touches this object.
  int Watch() {
    const auto post = m_hooks.postMessage;
    const util::WindowHandle window = m_window;
    // Both ride with every post: the handle lets Procedure drop posts meant for an earlier open,
    // the id lets OnControlChange check the control.
    const auto wparam = std::intptr_t(m_handle);
    const auto lparam = std::intptr_t(m_control.id);
    return m_mixer->Watch([post, window, wparam, lparam] { post(window, kControlChange, wparam, lparam); });
  }

  bool ReadValue(long& value) {
    if (int err = m_mixer->GetValue(m_control, value)) {
      PELTA_ERR("mixerGetControlDetails err=" << err);
      return false;
    }
    return true;
  }

  static std::intptr_t Procedure(void* context, unsigned message, std::intptr_t wparam, std::intptr_t lparam) {
    auto* self = static_cast<VolumeCtrl*>(context);
    // Posts queued before a Close or a reopen carry a handle that no longer matches, so they are
    // dropped.
    if (message == kControlChange && self->m_mixer && wparam == std::intptr_t(self->m_handle))
      self->OnControlChange(wparam, lparam);
    return 0;
  }

  void OnControlChange(std::intptr_t wparam, std::intptr_t lparam) {
    // Pending mixer events are taken in first so the read below sees the latest value; a failure
    // only warns.
    if (int err = m_mixer->HandleEvents())
      PELTA_WARN("snd_mixer_handle_events err=" << err);
    if (lparam != std::intptr_t(m_control.id))
      return;
    long value = 0;
    // An unchanged value, including the echo of this object's own SetVolume, forwards nothing;
    // several changes taken in together forward once.
    if (!ReadValue(value) || value == m_value)
      return;
    m_value = value;
    // Forwarded with the same wparam and lparam: the handle and the control id.
    if (m_notify)
      m_hooks.postMessage(m_notify, kControlChange, wparam, lparam);
  }

  // Null exactly while closed; IsOpen tests it.
  std::unique_ptr<mixer::Mixer> m_mixer;
  mixer::Control m_control;
  // Hooks copied at open; used to destroy the window and to forward notices.
  util::WindowHooks m_hooks{};
  util::WindowHandle m_window = 0;
  util::WindowHandle m_notify = 0;
  // Last value read or written; GetVolume derives from it without touching the mixer.
  long m_value = 0;
  // 0 while closed.
  std::uintptr_t m_handle = 0;
};

} // namespace impl

std::shared_ptr<IVolumeCtrl> IVolumeCtrl::New() { return std::make_shared<impl::VolumeCtrl>(); }

bool IVolumeCtrl::MuteMicrophoneInDstSpeaks(const std::string& device) {
  std::string pcm;
  // Looked up in the playback table, since the mute sits on the speakers' microphone source.
  if (!impl::FindPcm(device, false, pcm)) {
    MIXER_LINE_ERR("VolumeCtrl::MuteMicrophoneInDstSpeaks", "device not found");
    return false;
  }
  std::unique_ptr<mixer::Mixer> m;
  if (int err = mixer::Mixer::Open(mixer::ControlDeviceFor(pcm), m)) {
    MIXER_LINE_ERR("VolumeCtrl::MuteMicrophoneInDstSpeaks", "mixerOpen err=" << err);
    return false;
  }
  mixer::Control mute;
  // FindControl logs its own failures; writing 1 to the mute control mutes the mic.
  if (!impl::FindControl(*m, mixer::Role::Speakers, mixer::Role::Microphone, mixer::ControlType::Mute, mute))
    return false;
  if (int err = m->SetValue(mute, 1)) {
    MIXER_LINE_ERR("VolumeCtrl::MuteMicrophoneInDstSpeaks", "mixerSetControlDetails err=" << err);
    return false;
  }
  return true;
}

bool IVolumeCtrl::SelectMicrophoneInDstWaveIn(const std::string& device) {
  std::string pcm;
  // Looked up in the capture table.
  if (!impl::FindPcm(device, true, pcm)) {
    MIXER_LINE_ERR("VolumeCtrl::SelectMicrophoneInDstWaveIn", "device not found");
    return false;
  }
  std::unique_ptr<mixer::Mixer> m;
  if (int err = mixer::Mixer::Open(mixer::ControlDeviceFor(pcm), m)) {
    MIXER_LINE_ERR("VolumeCtrl::SelectMicrophoneInDstWaveIn", "mixerOpen err=" << err);
    return false;
  }
  mixer::Control micVolume;
  std::string micName;
  // Used for the microphone line's name; its volume control only proves that the line is there.
  if (!impl::FindControl(*m, mixer::Role::WaveIn, mixer::Role::Microphone, mixer::ControlType::Volume, micVolume,
                         &micName))
    return false;
  using mixer::ControlType;
  mixer::Control selector;
  // Selector kinds are tried in this order on the WaveIn destination itself, and the first one
  // found is used.
  const ControlType order[] = {ControlType::Mux, ControlType::SingleSelect, ControlType::MultipleSelect,
                               ControlType::Mixer};
  const auto found = std::find_if(std::begin(order), std::end(order), [&](ControlType type) {
    return impl::FindControl(*m, mixer::Role::WaveIn, mixer::Role::None, type, selector);
  });
  if (found == std::end(order))
    return false;
  // Mux and single select keep one item on; multiple select and mixer allow several.
  const bool singleChoice = *found == ControlType::Mux || *found == ControlType::SingleSelect;
  std::vector<mixer::SelectorItem> items;
  if (int err = m->GetSelector(selector, items)) {
    MIXER_LINE_ERR("VolumeCtrl::SelectMicrophoneInDstWaveIn", "mixerGetControlDetails err=" << err);
    return false;
  }
  // Items match the mic line's name ignoring case; the match is turned on, and with a single
  // choice every other item is turned off. If nothing matches, a single-choice selector ends with
  // all items off.
  for (auto& item : items) {
    if (impl::EqualNoCase(item.name, micName))
      item.on = true;
    else if (singleChoice)
      item.on = false;
  }
  if (int err = m->SetSelector(selector, items)) {
    MIXER_LINE_ERR("VolumeCtrl::SelectMicrophoneInDstWaveIn", "mixerSetControlDetails err=" << err);
    return false;
  }
  return true;
}

} // namespace pelta::io
