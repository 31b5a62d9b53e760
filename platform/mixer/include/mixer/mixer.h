// A sound card's mixer as lines and controls, over ALSA's simple mixer: the
// speakers and wave-in destinations, their source lines, volume, mute and
// recording-source controls, and a watcher thread that reports pending
// changes. alsa-lib is not thread-safe, so every call but the watcher's own
// polling belongs to the thread that opened the mixer. Results are 0 or
// ALSA's (negative) error number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mixer {

// Line roles, each one simple element: speakers "Master", wave-out "PCM",
// wave-in "Capture", microphone "Mic". Other lines have no role.
enum class Role { None, Speakers, WaveOut, WaveIn, Microphone };

enum class ControlType {
  Volume,
  Mute,           // on = the line's switch off
  Mux,            // single choice among the recording sources
  SingleSelect,   // single choice (no ALSA mixer offers it apart from Mux)
  MultipleSelect, // independent recording-source switches
  Mixer,          // multiple choice (no ALSA mixer offers it apart from MultipleSelect)
};

struct Line {
  Role role = Role::None;
  std::string name;     // the simple element's name; empty for a destination without one
  bool capture = false; // the direction of the destination it belongs to
  unsigned connections = 0; // destinations: how many source lines
  unsigned controls = 0;    // controls of the line's own element in its direction
};

struct Control {
  ControlType type = ControlType::Volume;
  std::string element; // the simple element it acts on (a destination's own for selectors)
  bool capture = false;
  uint32_t id = 0; // the element's position among the mixer's elements, plus 1
  long min = 0;
  long max = 0;
  unsigned items = 1; // selectors: how many recording sources
};

struct SelectorItem {
  std::string name;
  bool on = false;
};

// The control device of a PCM: "hw:CARD=id" for a card's PCM, otherwise the
// PCM name before any ":".
std::string ControlDeviceFor(const std::string& pcmName);

class Mixer {
public:
  // Opens the simple mixer of `controlDevice`.
  static int Open(const std::string& controlDevice, std::unique_ptr<Mixer>& mixer);
  // Stops the watcher, then closes.
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // A destination (Speakers or WaveIn) or its `index`th source line.
  int GetDestination(Role role, Line& line);
  int GetSource(const Line& destination, unsigned index, Line& line);
  // The line's first control of `type`.
  int GetLineControl(const Line& line, ControlType type, Control& control);

  // Volume and mute: the first channel is read, every channel written.
  int GetValue(const Control& control, long& value);
  int SetValue(const Control& control, long value);
  // Selectors: the recording sources and whether each is on; Set writes the
  // items whose state differs, those switched off first.
  int GetSelector(const Control& control, std::vector<SelectorItem>& items);
  int SetSelector(const Control& control, const std::vector<SelectorItem>& items);

  // Starts the watcher thread: whenever the mixer has events pending it calls
  // `pending` (on the watcher thread, no lock held) and then waits until
  // HandleEvents has run before it polls again.
  int Watch(std::function<void()> pending);
  // Takes the pending events in (the values read afterwards are current) and
  // lets the watcher poll again.
  int HandleEvents();
  // Ends and joins the watcher; idempotent.
  void StopWatching();

  class Impl;

private:
  explicit Mixer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

} // namespace mixer
