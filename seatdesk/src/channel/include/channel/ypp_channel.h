// YPPChannel: a call's media channel. The Transmitter turns captured PCM into
// coded frames (with in-band DTMF tones in place of the microphone when keys
// wait) and hands them to its owner for sending; the Receiver queues received
// frames in its jitter buffer and turns the due ones back into PCM, counting
// losses. The voice thread drives each half every device buffer; the session
// opens and closes them; the pump writes received frames. Each half has its
// own lock, taken by all of these; lock order: a half's lock, then whatever
// the owner and the callback take (the DTMF queue, the send locks), never
// the reverse.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "channel/ypp_codec_audio.h"
#include "media/yrtp_frame.h"
#include "pelta/buffer.h"
#include "runtime/owned_mutex.h"

namespace pelta::dsp {
class IDTMFEncoder;
}
namespace pelta::io {
class IJitterBuffer;
class ISource;
} // namespace pelta::io

class YPPChannel {
public:
  static constexpr uint8_t kChannelNumber = 0;
  // In-band keys: the tone, then a gap, in place of the microphone.
  static constexpr uint32_t kToneMs = 200;
  static constexpr uint32_t kGapMs = 100;
  static constexpr int kToneAmplitude = 9000;
  // Play-out delay bounds of the receive jitter buffer.
  static constexpr uint32_t kMinDelayMs = 60;
  static constexpr uint32_t kMaxDelayMs = 150;
  // A sequence jump larger than this is a restart, not a loss.
  static constexpr int kMaxCountedGap = 100;

  // What the channel needs of the session that owns it.
  class Owner {
  public:
    virtual ~Owner() = default;
    // Takes every key waiting to be played in-band ("" when none).
    virtual std::string TakeInbandDTMF() = 0;
    // Sends one coded frame; called on the transmitting thread.
    virtual void SendFrame(const YRTPFrame& frame) = 0;
  };

  // Sees every frame the voice thread passes through a half.
  class YRTP_TR_Callback {
  public:
    enum E_Direction { e_incoming = 0, e_outgoing = 1 };
    virtual ~YRTP_TR_Callback() = default;
    // `frame` is null for a lost packet; valid only during the call.
    virtual void OnFrame(int direction, unsigned codec, const YRTPFrame* frame) = 0;
  };

  class Transmitter {
  public:
    Transmitter(Owner* owner, YPPChannel& channel);
    ~Transmitter();
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;

    // Closes, then opens the encoder, the tone generator and the PCM queue
    // and draws a random non-zero first sequence number. 1 when open.
    int Open(unsigned codec);
    void Close();
    bool IsOpen() const;
    // Queues one device buffer of PCM (the codec's format) and sends every
    // whole packet. 0 when closed or the codec fails; 1 otherwise.
    int Send(const pelta::Buffer& window, YRTP_TR_Callback* callback);

    YPPCodecAudioInfo GetInfo() const;
    unsigned GetFramesSent() const { return m_framesSent.load(); }
    // The sequence number the next frame carries.
    uint16_t GetSequenceNumber() const;
    void SetSequenceNumber(uint16_t sequence);
    const char* GetClass() const { return "Transmitter"; }

  private:
    void CloseLocked();
    void QueueTones();

    Owner* const m_owner;
    YPPChannel& m_channel;
    mutable rt::OwnedMutex m_mutex;
    YPPCodecAudio m_codec;
    std::shared_ptr<pelta::util::IPipeBuffer> m_pcm;
    std::shared_ptr<pelta::dsp::IDTMFEncoder> m_tones;
    std::shared_ptr<pelta::io::ISource> m_toneSource;
    std::atomic<unsigned> m_framesSent{0};
    uint32_t m_timestamp = 0;
    uint16_t m_sequence = 0;
    YRTPFrame m_frame;
  };

  class Receiver {
  public:
    Receiver(Owner* owner, YPPChannel& channel);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Closes, then opens the decoder, the jitter buffer (60 to 150 ms) and
    // the PCM queue. 1 when open.
    int Open(unsigned codec);
    void Close();
    bool IsOpen() const;
    // Queues one received frame (header and payload) in the jitter buffer.
    // 0 when closed or the bytes are no frame of at most 1024 bytes.
    int Write(const uint8_t* data, size_t length);
    // Fills the window (the codec's format) with the PCM of the packets due,
    // concealing a packet that is not there, and advances it. 0 when closed
    // or the codec fails; 1 otherwise, the window left unfilled when the
    // packets added no PCM.
    int Read(pelta::Buffer& window, YRTP_TR_Callback* callback);
    // Lost packets per 256 expected since the last call, and moves the
    // reference counts on.
    unsigned TakeLossFraction();

    YPPCodecAudioInfo GetInfo() const;
    unsigned GetReceived() const { return m_received.load(); }
    unsigned GetLost() const { return m_lost.load(); }
    // Moves the delay bounds (the session sets them when it opens a channel).
    void SetDelay(uint32_t minMs, uint32_t maxMs);
    const char* GetClass() const { return "Receiver"; }

  private:
    void CloseLocked();
    // One packet from the jitter buffer into the PCM queue; false when the
    // codec fails.
    bool ReadPacket(YRTP_TR_Callback* callback);
    void CountSequence(uint16_t sequence);

    Owner* const m_owner;
    YPPChannel& m_channel;
    mutable rt::OwnedMutex m_mutex;
    YPPCodecAudio m_codec;
    std::shared_ptr<pelta::util::IPipeBuffer> m_pcm;
    std::shared_ptr<pelta::io::IJitterBuffer> m_jitter;
    std::atomic<unsigned> m_received{0};
    std::atomic<unsigned> m_lost{0};
    unsigned m_reportedReceived = 0;
    unsigned m_reportedLost = 0;
    bool m_haveSequence = false;
    uint16_t m_lastSequence = 0;
    uint32_t m_lastTimestamp = 0;
    YRTPFrame m_frame;
  };

  explicit YPPChannel(Owner* owner);
  YPPChannel(const YPPChannel&) = delete;
  YPPChannel& operator=(const YPPChannel&) = delete;

  uint8_t GetNumber() const { return m_number; }
  Transmitter& GetTransmitter() { return m_transmitter; }
  Receiver& GetReceiver() { return m_receiver; }
  const char* GetClass() const { return "YPPChannel"; }

private:
  const uint8_t m_number = kChannelNumber;
  Transmitter m_transmitter;
  Receiver m_receiver;
};
