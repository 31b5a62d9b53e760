// YPPCodec: the base of the call's codec adapters, and what a codec id means
// here: its kind by number range and whether the audio library can code it.
// Pure functions; safe from any thread.
#pragma once

namespace pelta {
class Format;
}

class YPPCodec {
public:
  enum E_Kind { e_kindNone = 0, e_kindAudio = 1, e_kindVideo = 2, e_kindData = 3 };

  static constexpr unsigned kFirstAudio = 1;
  static constexpr unsigned kLastAudio = 199;
  static constexpr unsigned kFirstVideo = 200;
  static constexpr unsigned kLastVideo = 399;
  static constexpr unsigned kFirstData = 400;
  static constexpr unsigned kLastData = 599;

  virtual ~YPPCodec() = default;

  // Audio 1-199, video 200-399, data 400-599, none otherwise.
  static E_Kind GetKind(unsigned id);
  // An audio id for which the audio library describes a valid PCM format.
  static bool IsUsable(unsigned id);

  virtual const char* GetClass() const { return "YPPCodec"; }
};
