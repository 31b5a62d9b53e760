// VoiceThread: moves one call's audio between the sound card and the voice
// session. A receive job plays what the receive channel decodes; a transmit
// job sends the microphone, ringback, hold audio or silence as the call state
// demands. Both run on the job pool at the highest priority, each with its
// own buffer, and feed the two call recorders. Start, Stop and the setters
// belong to the GUI thread; the flags are read by the jobs once a buffer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "pelta/format.h"
#include "runtime/sync_point.h"
#include "session/ypp_session.h"

namespace pelta::io {
class IFullDuplexDevice;
class IRender;
class ISource;
class IYASRawFile;
} // namespace pelta::io

class VoiceThread : public YPPSession::MediaDriver {
public:
  class YASRecorder;
  class WaveRecorder;

  // SetMute/GetMute: which flag.
  enum E_MuteFlag { e_mutePlayback = 0, e_hold = 1 };
  static constexpr int kJobPriority = 4;
  static constexpr unsigned kRingbackPattern = 4;
  static constexpr int kRingbackAmplitude = 7000;

  // Creates the device, kept for the object's whole life.
  VoiceThread();
  // Stops.
  ~VoiceThread() override;
  VoiceThread(const VoiceThread&) = delete;
  VoiceThread& operator=(const VoiceThread&) = delete;

  // Stops, opens the device for the codec's `format` and starts both jobs
  // on `session`, attached to it until Stop. 0 when the device does not
  // open (or no session); the voice thread then stays stopped.
  int Start(const std::string& inputDevice, const std::string& outputDevice, const pelta::Format& format,
            YPPSession* session);
  // Aborts both device sides, waits for both jobs, closes the device,
  // detaches from the session, stops the recorders and clears both flags.
  // Returns at once when stopped.
  void Stop() override;
  bool IsDeviceOpen() const;
  // The device, for its voice-engine flags and levels.
  const std::shared_ptr<pelta::io::IFullDuplexDevice>& GetDevice() const { return m_device; }

  // Take effect the next time the transmit job opens that file.
  void SetHoldMusicFile(const std::string& path);
  void SetRingbackFile(const std::string& path);
  // `which`: e_mutePlayback or e_hold; any other is ignored (reads 0).
  void SetMute(int which, int value);
  int GetMute(int which) const;

  // While running: records the call into an open container file (two
  // tracks, sent then received) and/or a WAVE render (stereo: sent left,
  // received right; mono: the two mixed), starting the recorders' jobs.
  // Stop ends them, writing what is still queued. 0 when a given target
  // cannot be attached.
  int AttachRecorders(std::shared_ptr<pelta::io::IYASRawFile> file, std::shared_ptr<pelta::io::IRender> render);

  YASRecorder& GetYASRecorder() { return *m_yasRecorder; }
  WaveRecorder& GetWaveRecorder() { return *m_waveRecorder; }
  const char* GetClass() const { return "VoiceThread"; }

private:
  void ReceiveThread();
  void TransThread();
  bool StartJob(const char* name, void (VoiceThread::*method)());
  std::string GetFileName(const std::string& name) const;

  const std::shared_ptr<pelta::io::IFullDuplexDevice> m_device;
  const std::unique_ptr<YASRecorder> m_yasRecorder;
  const std::unique_ptr<WaveRecorder> m_waveRecorder;
  std::atomic<int> m_stopped{1};
  rt::SyncPoint m_receiveFinished;
  rt::SyncPoint m_transmitFinished;
  YPPSession* m_session = nullptr;
  std::atomic<int> m_mutePlayback{0};
  std::atomic<int> m_hold{0};
  mutable std::mutex m_nameMutex;
  std::string m_holdFile;
  std::string m_ringbackFile;
};
