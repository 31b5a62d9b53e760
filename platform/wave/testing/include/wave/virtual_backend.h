// A wave backend of our own for tests: named devices on one shared clock,
// capture from a generator, playback recorded (its latest megabyte unless a
// test asks for all), a loopback from a playback device into a capture
// device with delay and gain, and injected failures.
// Thread-safe; buffers complete on the backend's clock thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wave/wave_backend.h"

namespace wave {

class VirtualBackend : public Backend, public std::enable_shared_from_this<VirtualBackend> {
public:
  enum class Clock {
    Manual, // time moves only by Advance: deterministic tests
    Paced,  // time follows the real clock
    Free,   // time runs as fast as queued buffers allow
  };
  // A capture source: the value (-1..1) of sample frame `frame` at `rate`.
  using Generator = std::function<double(uint64_t frame, uint32_t rate)>;
  enum class Op { Open, Prepare, Unprepare, AddBuffer, Start, Stop, Reset, Close, Position };

  static std::shared_ptr<VirtualBackend> New(Clock clock = Clock::Manual);
  ~VirtualBackend() override;

  void AddDevice(Direction direction, const std::string& name, const std::string& description = {});
  // Capture device `name` hears this (silence without one).
  void SetGenerator(const std::string& name, Generator generator);
  // What playback device `from` plays reaches capture device `to` `delayMs`
  // later, scaled by `gain`, added to the generator.
  void SetLoopback(const std::string& from, const std::string& to, uint32_t delayMs, double gain);
  // Playback device `name` takes several opens at once, as a desktop's
  // mixing default device does; the one opened longest ago is the one
  // recorded and looped back, the others play into nothing.
  void SetShared(const std::string& name);
  // Makes the next `count` calls of `op` on device `name` fail with `code`.
  void InjectFailure(const std::string& name, Op op, int code, unsigned count = 1);

  // What playback device `name` has played, in its own format, oldest
  // first: its latest bytes up to its record limit.
  std::vector<uint8_t> Recorded(const std::string& name) const;
  void ClearRecorded(const std::string& name);
  // Bytes of playback kept per device: long runs keep memory flat, far
  // beyond what a test reads back.
  static constexpr size_t kDefaultRecordLimit = size_t(1) << 20;
  // Recorded and ClearRecorded in one step; `endFrame` is the frame after
  // the latest one played, counted at the device's rate from the clock's
  // start (as the generators count), for timing what was heard.
  std::vector<uint8_t> TakeRecorded(const std::string& name, uint64_t& endFrame);
  // Keeps the latest `bytes` that `name` plays from now on; 0 keeps all.
  void SetRecordLimit(const std::string& name, size_t bytes);
  // Buffers queued at the open device `name` (0 when not open).
  unsigned Queued(const std::string& name) const;
  bool IsOpen(const std::string& name) const;

  // Manual clock: moves time on by `ms` and returns once the clock thread has
  // completed every buffer due by then.
  void Advance(uint32_t ms);
  uint64_t NowMs() const;

  std::vector<DeviceInfo> List(Direction direction) override;
  int Open(Direction direction, unsigned index, const PcmFormat& format, Callback callback,
           void* instance, std::unique_ptr<Device>& device) override;

  class Impl;

private:
  explicit VirtualBackend(Clock clock);
  std::shared_ptr<Impl> m_impl;
};

// Generators for tests.
VirtualBackend::Generator ToneGenerator(double hz, double amplitude);
// Deterministic white noise, uniform in -amplitude..amplitude.
VirtualBackend::Generator NoiseGenerator(double amplitude, uint32_t seed = 1);

} // namespace wave
