// VoiceThread::YASRecorder: records a call's coded packets into a container
// file with two tracks, record by record: sent (track 0), then received
// (track 1). The channel halves hand it every packet they pass; its job
// pairs them, and writes a packet alone (with an empty record for the
// other track) only once the other side has fallen 11 packets behind.
#pragma once

#include <memory>

#include "channel/ypp_channel.h"
#include "voice/call_recorder.h"
#include "voice/voice_thread.h"

class VoiceThread::YASRecorder : public CallRecorder, public YPPChannel::YRTP_TR_Callback {
public:
  static constexpr uint32_t kTracks = 2;
  // A queue that holds more than this is written without a partner.
  static constexpr size_t kUnpairedAfter = 10;

  ~YASRecorder() override;

  // Stops, then records into `file` (open for writing). false for none.
  bool Attach(std::shared_ptr<pelta::io::IYASRawFile> file);

  // On the job driving the channel half; `frame` null for a lost packet,
  // which is recorded as an empty record.
  void OnFrame(int direction, unsigned codec, const YRTPFrame* frame) override;

  std::string GetClassName() const override { return "YASRecorder"; }
  const char* GetClass() const { return "YASRecorder"; }

private:
  void DropTarget() override;
  bool TakeWork(bool flush) override;
  void WriteWork() override;

  std::shared_ptr<pelta::io::IYASRawFile> m_file;
  unsigned m_codec = 0;
  Queue m_outgoing;
  Queue m_incoming;
  // The round the job took: the job's alone.
  std::shared_ptr<pelta::io::IYASRawFile> m_writeFile;
  unsigned m_writeCodec = 0;
  BufferPtr m_writeOutgoing;
  BufferPtr m_writeIncoming;
  bool m_writeFailed = false;
};
