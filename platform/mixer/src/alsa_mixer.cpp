// Lines and controls over ALSA's simple mixer. A destination is one direction
// of the mixer: its own element (Master, Capture) and, as its source lines,
// every other element with a volume or switch in that direction. Elements are
// found by name on every call, so a hot-plugged change never leaves a stale
// pointer behind.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "mixer/mixer.h"

namespace mixer {

namespace {

// Maps lines and controls onto ALSA simple elements. A destination is the Master or Capture
// element for one direction, and its sources are the other elements with a volume or switch in
// that direction. Controls name their element, so every call looks it up again through Impl::Find.
// Recording-source selectors are the elements with a capture switch other than Capture: exclusive
// ones for Mux, the rest for MultipleSelect. A watcher thread polls the mixer's descriptors plus a
// wake-up pipe, calls pending, and then blocks until HandleEvents, run on the owner thread, lets
// it poll again.
struct RoleName {
  Role role;
  const char* element;
};
constexpr RoleName kRoles[] = {
    {Role::Speakers, "Master"},
    {Role::WaveOut, "PCM"},
    {Role::WaveIn, "Capture"},
    {Role::Microphone, "Mic"},
};

const char* ElementOf(Role role) {
  for (const auto& r : kRoles)
    if (r.role == role)
      return r.element;
  // Role::None gets the empty name.
  return "";
}

Role RoleOf(const char* element) {
  for (const auto& r : kRoles)
    if (std::strcmp(r.element, element) == 0)
      return r.role;
  return Role::None;
}

bool HasVolume(snd_mixer_elem_t* e, bool capture) {
  return capture ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e);
}

bool HasSwitch(snd_mixer_elem_t* e, bool capture) {
  return capture ? snd_mixer_selem_has_capture_switch(e) : snd_mixer_selem_has_playback_switch(e);
}

unsigned ControlCount(snd_mixer_elem_t* e, bool capture) {
  // 0, 1 or 2: one each for a volume and a switch in that direction; an element with 0 is no line
  // there.
  return unsigned(HasVolume(e, capture)) + unsigned(HasSwitch(e, capture));
}

// The first channel the element has in that direction (mono elements answer
// for the front-left slot).
snd_mixer_selem_channel_id_t FirstChannel(snd_mixer_elem_t* e, bool capture) {
  for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
    const auto id = snd_mixer_selem_channel_id_t(ch);
    if (capture ? snd_mixer_selem_has_capture_channel(e, id) : snd_mixer_selem_has_playback_channel(e, id))
      return id;
  }
  return SND_MIXER_SCHN_MONO;
}

bool IsSelectorItem(snd_mixer_elem_t* e, ControlType type) {
  // The Capture element itself is the destination, never one of the sources it selects.
  if (!snd_mixer_selem_has_capture_switch(e) || RoleOf(snd_mixer_selem_get_name(e)) == Role::WaveIn)
    return false;
  const bool exclusive = snd_mixer_selem_has_capture_switch_exclusive(e);
  // Mux takes exclusive switches and MultipleSelect the others; any other type gets no items.
  return type == ControlType::Mux ? exclusive : type == ControlType::MultipleSelect && !exclusive;
}

} // namespace

std::string ControlDeviceFor(const std::string& pcmName) {
  const size_t card = pcmName.find("CARD=");
  if (card != std::string::npos) {
    const size_t end = pcmName.find(',', card);
    // Example: "plughw:CARD=A,DEV=0" gives "hw:CARD=A".
    return "hw:" + pcmName.substr(card, end == std::string::npos ? std::string::npos : end - card);
  }
  // Without CARD=, "default:1" gives "default" and "hw:0" gives "hw".
  return pcmName.substr(0, pcmName.find(':'));
}

class Mixer::Impl {
public:
  explicit Impl(snd_mixer_t* handle) : handle(handle) {}
  ~Impl() {
    // The watcher goes first, so it never outlives the handle whose descriptors it polls.
    StopWatching();
    snd_mixer_close(handle);
  }

  // The first element of that name and its id; null when there is none.
  snd_mixer_elem_t* Find(const std::string& name, uint32_t* id = nullptr) const {
    uint32_t position = 0;
    for (auto* e = snd_mixer_first_elem(handle); e; e = snd_mixer_elem_next(e)) {
      // Positions count from 1, so an id of 0 never names an element.
      ++position;
      if (name == snd_mixer_selem_get_name(e)) {
        if (id)
          *id = position;
        return e;
      }
    }
    return nullptr;
  }

  // The source lines of a destination, in the mixer's order.
  std::vector<snd_mixer_elem_t*> Sources(const Line& destination) const {
    std::vector<snd_mixer_elem_t*> out;
    const char* own = ElementOf(destination.role);
    // A source is any element with a control in the destination's direction, other than the
    // destination's own. The order follows the mixer, so GetSource's index holds only while the
    // element set stays the same.
    for (auto* e = snd_mixer_first_elem(handle); e; e = snd_mixer_elem_next(e))
      if (std::strcmp(snd_mixer_selem_get_name(e), own) != 0 && ControlCount(e, destination.capture) > 0)
        out.push_back(e);
    return out;
  }

  std::vector<snd_mixer_elem_t*> SelectorItems(ControlType type) const {
    std::vector<snd_mixer_elem_t*> out;
    for (auto* e = snd_mixer_first_elem(handle); e; e = snd_mixer_elem_next(e))
      if (IsSelectorItem(e, type))
        out.push_back(e);
    return out;
  }

  int Watch(std::function<void()> pending) {
    // A running watcher is stopped and joined first, so at most one exists.
    StopWatching();
    const int count = snd_mixer_poll_descriptors_count(handle);
    if (count <= 0)
      return count < 0 ? count : -ENODEV;
    // Slot 0 is kept for the wake-up pipe and ALSA's descriptors follow; the vector is then cut to
    // the number actually filled.
    std::vector<pollfd> fds(size_t(count) + 1);
    const int filled = snd_mixer_poll_descriptors(handle, fds.data() + 1, unsigned(count));
    if (filled < 0)
      return filled;
    fds.resize(size_t(filled) + 1);
    if (::pipe(wakeup) < 0)
      return -errno;
    fds[0] = {wakeup[0], POLLIN, 0};
    stop = false;
    // Reset before the thread starts, so the stop left by an earlier StopWatching does not end the
    // new watcher at once.
    handled = true;
    watcher = std::thread([this, fds = std::move(fds), pending = std::move(pending)]() mutable {
      Run(fds, pending);
    });
    return 0;
  }

  void Handled() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      handled = true;
    }
    cond.notify_all();
  }

  void StopWatching() {
    if (!watcher.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Set under the lock, so the watcher sees it whether it is in poll or waiting for
      // HandleEvents. The notify wakes that wait, and the byte on the pipe wakes poll.
      stop = true;
    }
    cond.notify_all();
    const char byte = 1;
    (void)!::write(wakeup[1], &byte, 1);
    watcher.join();
    ::close(wakeup[0]);
    ::close(wakeup[1]);
    wakeup[0] = wakeup[1] = -1;
  }

  snd_mixer_t* const handle;

private:
  // Polls only; alsa-lib itself is touched on the owner thread alone.
  void Run(std::vector<pollfd>& fds, const std::function<void()>& pending) {
    for (;;) {
      for (auto& f : fds)
        f.revents = 0;
      // Results are cleared each round. A poll error other than an interruption ends the watcher
      // silently; after an interruption nothing is ready and the loop polls again.
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
        return;
      std::unique_lock<std::mutex> lock(mutex);
      if (stop)
        return;
      bool ready = false;
      // Index 0 is the wake-up pipe, which matters only through stop, so only ALSA's descriptors
      // decide readiness.
      for (size_t i = 1; i < fds.size(); ++i) {
        // A mixer whose device went away stays silent from now on.
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))
          return;
        ready = ready || (fds[i].revents & fds[i].events);
      }
      if (!ready)
        continue;
      // Cleared before pending runs, so a HandleEvents that finishes during the callback still
      // counts.
      handled = false;
      lock.unlock();
      // Called without the lock, so the callback can take its time without blocking StopWatching.
      pending();
      lock.lock();
      // ALSA's descriptors stay readable until the owner thread takes the events in, so polling
      // again before HandleEvents would call pending over and over.
      cond.wait(lock, [this] { return handled || stop; });
      if (stop)
        return;
    }
  }

  std::thread watcher;
  int wakeup[2] = {-1, -1};
  std::mutex mutex;
  std::condition_variable cond;
  bool stop = false;
  bool handled = true;
};

Mixer::Mixer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Mixer::~Mixer() = default;

int Mixer::Open(const std::string& controlDevice, std::unique_ptr<Mixer>& mixer) {
  mixer.reset();
  snd_mixer_t* handle = nullptr;
  int err = snd_mixer_open(&handle, 0);
  if (err < 0)
    return err;
  // Attach, register the simple elements, then load; any failure closes the handle and returns
  // ALSA's error, leaving mixer null.
  if ((err = snd_mixer_attach(handle, controlDevice.c_str())) < 0 ||
      (err = snd_mixer_selem_register(handle, nullptr, nullptr)) < 0 || (err = snd_mixer_load(handle)) < 0) {
    snd_mixer_close(handle);
    return err;
  }
  mixer.reset(new Mixer(std::make_unique<Impl>(handle)));
  return 0;
}

int Mixer::GetDestination(Role role, Line& line) {
  if (role != Role::Speakers && role != Role::WaveIn)
    return -EINVAL;
  line = Line();
  line.role = role;
  line.capture = role == Role::WaveIn;
  // name stays empty when the own element is absent or has nothing in this direction; such a
  // destination then has no volume or mute of its own.
  if (auto* own = m_impl->Find(ElementOf(role)); own && ControlCount(own, line.capture) > 0) {
    line.name = ElementOf(role);
    line.controls = ControlCount(own, line.capture);
  }
  line.connections = unsigned(m_impl->Sources(line).size());
  // A mixer with nothing at all in that direction has no such destination.
  return line.controls == 0 && line.connections == 0 ? -ENOENT : 0;
}

int Mixer::GetSource(const Line& destination, unsigned index, Line& line) {
  // Listed afresh, so index counts against the elements present now.
  const auto sources = m_impl->Sources(destination);
  if (index >= sources.size())
    return -EINVAL;
  snd_mixer_elem_t* e = sources[index];
  line = Line();
  line.name = snd_mixer_selem_get_name(e);
  line.role = RoleOf(line.name.c_str());
  line.capture = destination.capture;
  line.controls = ControlCount(e, destination.capture);
  return 0;
}

int Mixer::GetLineControl(const Line& line, ControlType type, Control& control) {
  control = Control();
  control.type = type;
  control.capture = line.capture;
  if (type == ControlType::Mux || type == ControlType::MultipleSelect) {
    // Only the WaveIn destination has selectors. GetSelector and SetSelector find the items again
    // by type alone.
    const auto items = line.role == Role::WaveIn ? m_impl->SelectorItems(type) : std::vector<snd_mixer_elem_t*>();
    if (items.empty())
      return -ENOENT;
    control.element = line.name;
    control.items = unsigned(items.size());
    // The id is that of the first recording source; max 1 marks each item as on or off.
    m_impl->Find(snd_mixer_selem_get_name(items.front()), &control.id);
    control.max = 1;
    return 0;
  }
  if (type != ControlType::Volume && type != ControlType::Mute)
    return -ENOENT;
  snd_mixer_elem_t* e = line.name.empty() ? nullptr : m_impl->Find(line.name, &control.id);
  if (!e)
    return -ENOENT;
  control.element = line.name;
  if (type == ControlType::Mute) {
    if (!HasSwitch(e, line.capture))
      return -ENOENT;
    control.max = 1;
    return 0;
  }
  if (!HasVolume(e, line.capture))
    return -ENOENT;
  // min and max come from ALSA's range for that direction, and ALSA's result is returned.
  return line.capture ? snd_mixer_selem_get_capture_volume_range(e, &control.min, &control.max)
                      : snd_mixer_selem_get_playback_volume_range(e, &control.min, &control.max);
}

int Mixer::GetValue(const Control& control, long& value) {
  snd_mixer_elem_t* e = m_impl->Find(control.element);
  if (!e)
    return -ENOENT;
  // Only the first channel is read, so any difference between channels is not seen.
  const auto ch = FirstChannel(e, control.capture);
  if (control.type == ControlType::Volume)
    return control.capture ? snd_mixer_selem_get_capture_volume(e, ch, &value)
                           : snd_mixer_selem_get_playback_volume(e, ch, &value);
  // Selectors are read through GetSelector; here they get -EINVAL.
  if (control.type != ControlType::Mute)
    return -EINVAL;
  int on = 0;
  const int err = control.capture ? snd_mixer_selem_get_capture_switch(e, ch, &on)
                                  : snd_mixer_selem_get_playback_switch(e, ch, &on);
  // Mute is the switch inverted: switch on gives 0 and switch off gives 1.
  value = on ? 0 : 1;
  return err;
}

int Mixer::SetValue(const Control& control, long value) {
  snd_mixer_elem_t* e = m_impl->Find(control.element);
  if (!e)
    return -ENOENT;
  if (control.type == ControlType::Volume)
    return control.capture ? snd_mixer_selem_set_capture_volume_all(e, value)
                           : snd_mixer_selem_set_playback_volume_all(e, value);
  if (control.type != ControlType::Mute)
    return -EINVAL;
  // Any nonzero value mutes, writing switch 0 to every channel.
  const int on = value ? 0 : 1;
  return control.capture ? snd_mixer_selem_set_capture_switch_all(e, on)
                         : snd_mixer_selem_set_playback_switch_all(e, on);
}

int Mixer::GetSelector(const Control& control, std::vector<SelectorItem>& items) {
  items.clear();
  for (auto* e : m_impl->SelectorItems(control.type)) {
    int on = 0;
    // Each item's state is its first capture channel's switch; the first ALSA error ends the
    // listing.
    if (int err = snd_mixer_selem_get_capture_switch(e, FirstChannel(e, true), &on))
      return err;
    items.push_back({snd_mixer_selem_get_name(e), on != 0});
  }
  return items.empty() ? -ENOENT : 0;
}

int Mixer::SetSelector(const Control& control, const std::vector<SelectorItem>& items) {
  std::vector<SelectorItem> current;
  if (int err = GetSelector(control, current))
    return err;
  // Two passes, so every switch-off is written before any switch-on. Items already in the
  // requested state, and names not among the current items, are skipped.
  for (const bool on : {false, true}) {
    for (const auto& item : items) {
      if (item.on != on)
        continue;
      auto now = std::find_if(current.begin(), current.end(), [&](auto& c) { return c.name == item.name; });
      if (now == current.end() || now->on == on)
        continue;
      if (int err = snd_mixer_selem_set_capture_switch_all(m_impl->Find(item.name), on ? 1 : 0))
        return err;
    }
  }
  return 0;
}

int Mixer::Watch(std::function<void()> pending) { return m_impl->Watch(std::move(pending)); }

int Mixer::HandleEvents() {
  const int err = snd_mixer_handle_events(m_impl->handle);
  // The watcher is released even when ALSA fails, so it never stays blocked; a non-negative result
  // becomes 0.
  m_impl->Handled();
  return err < 0 ? err : 0;
}

void Mixer::StopWatching() { m_impl->StopWatching(); }

} // namespace mixer
