// YPPChannel: the transmit and receive halves of a call's media channel.
#include "channel/ypp_channel.h"

#include <cstring>

#include "pelta/dsp/dtmf_encoder.h"
#include "pelta/io/jitter_buffer.h"
#include "pelta/io/jitter_buffer_packet.h"
#include "pelta/io/source.h"
#include "pelta/util/pipe_buffer.h"
#include "protocol/ymp_cypher.h"
#include "runtime/trace.h"

using pelta::Buffer;

namespace {
// Module name attached to this file's trace lines.
constexpr const char* kModule = "ypp_channel";

// Two random bytes combined big-endian, drawn again until the result is non-zero, so Open never
// starts a transmitter at sequence 0.
uint16_t RandomNonZeroSequence() {
  for (;;) {
    const YMPCypher::RandomKey bytes(sizeof(uint16_t));
    const uint16_t sequence = uint16_t(bytes[0] << 8 | bytes[1]);
    if (sequence != 0)
      return sequence;
  }
}
} // namespace

// Both halves share the owner and keep a reference back to the channel, whose number the
// transmitter stamps on each frame.
YPPChannel::YPPChannel(Owner* owner) : m_transmitter(owner, *this), m_receiver(owner, *this) {}

// ---- Transmitter ------------------------------------------------------------------

YPPChannel::Transmitter::Transmitter(Owner* owner, YPPChannel& channel) : m_owner(owner), m_channel(channel) {}

// Destruction closes the codec and tone generator under the lock.
YPPChannel::Transmitter::~Transmitter() { Close(); }

// Any previous codec is closed first, so Open can switch codecs. The DTMF generator runs at the
// codec's sample rate and must also be a source, since Send reads its output; otherwise the half
// closes again and returns 0. Each open starts at a random non-zero sequence, a zero timestamp and
// an empty PCM queue.
int YPPChannel::Transmitter::Open(unsigned codec) {
  std::lock_guard lock(m_mutex);
  CloseLocked();
  if (!m_codec.Open(codec, 1)) {
    CloseLocked();
    return 0;
  }
  m_tones = pelta::dsp::IDTMFEncoder::New(m_codec.GetInfo().GetSpeechInfo().format.sampleRate);
  m_toneSource = std::dynamic_pointer_cast<pelta::io::ISource>(m_tones);
  if (!m_toneSource) {
    CloseLocked();
    return 0;
  }
  m_sequence = RandomNonZeroSequence();
  m_timestamp = 0;
  m_pcm = pelta::util::IPipeBuffer::New();
  m_frame = YRTPFrame();
  return 1;
}

void YPPChannel::Transmitter::Close() {
  std::lock_guard lock(m_mutex);
  CloseLocked();
}

// Callers hold m_mutex. It returns at once when already closed, so the reset and trace happen once
// per open; the sequence number is kept, since Open draws a new one.
void YPPChannel::Transmitter::CloseLocked() {
  m_mutex.AssertHeld();
  if (!m_codec.IsOpen())
    return;
  m_codec.Close();
  m_toneSource.reset();
  m_tones.reset();
  m_pcm.reset();
  m_framesSent = 0;
  m_timestamp = 0;
  PTRACE(4, kModule, "INFO\t" << GetClass() << " close channel");
}

bool YPPChannel::Transmitter::IsOpen() const {
  std::lock_guard lock(m_mutex);
  return m_codec.IsOpen();
}

YPPCodecAudioInfo YPPChannel::Transmitter::GetInfo() const {
  std::lock_guard lock(m_mutex);
  return m_codec.GetInfo();
}

uint16_t YPPChannel::Transmitter::GetSequenceNumber() const {
  std::lock_guard lock(m_mutex);
  return m_sequence;
}

void YPPChannel::Transmitter::SetSequenceNumber(uint16_t sequence) {
  std::lock_guard lock(m_mutex);
  m_sequence = sequence;
}

// Called from Send with the lock held, only while open. Each key becomes a digit of kToneMs
// followed by kGapMs of silence.
void YPPChannel::Transmitter::QueueTones() {
  if (!m_owner)
    return;
  for (const char key : m_owner->TakeInbandDTMF()) {
    // The session only queues keys the generator knows.
    m_tones->AddDigit(key, kToneMs, kToneAmplitude, false);
    m_tones->AddTone(0, 0, kGapMs, 0);
  }
}

// Microphone PCM is appended to the queue, overwritten in place by any pending tone, and cut into
// whole packets; each packet gets the next sequence, a timestamp advanced by its samples and the
// channel number, then goes to the callback and the owner. It returns 0 when closed or when
// encoding fails; an empty window returns 1 without taking keys.
int YPPChannel::Transmitter::Send(const Buffer& window, YRTP_TR_Callback* callback) {
  std::lock_guard lock(m_mutex);
  if (!m_codec.IsOpen())
    return 0;
  if (window.len == 0)
    return 1;
  QueueTones();

  // Offset of the new bytes, so the tone overwrites only this window and never PCM left from
  // earlier sends.
  const uint32_t start = m_pcm->GetSize();
  Buffer appended = window;
  m_pcm->Write(appended);
  // Queued tones replace the microphone from the start of this buffer.
  Buffer over(m_pcm->GetData() + start, window.len);
  m_toneSource->Read(over);
  // If the tone source left the window's length unchanged, it wrote nothing, and the generator is
  // cleared.
  if (over.len == window.len)
    m_tones->Clear();

  const YPPCodecAudioInfo& info = m_codec.GetInfo();
  const uint32_t sampleSize = info.GetSpeechInfo().format.GetSampleSize();
  // Encode takes at most one packet per call, shown by the queue shrinking; the loop ends on a
  // pass that takes nothing, e.g. 640 queued G.723.1 bytes give one packet and leave 160.
  for (;;) {
    const uint32_t before = m_pcm->GetSize();
    m_frame.SetSequence(m_sequence);
    if (!m_codec.Encode(*m_pcm, m_frame))
      return 0;
    const uint32_t consumed = before - m_pcm->GetSize();
    if (consumed == 0)
      break;
    ++m_sequence;
    ++m_framesSent;
    // Timestamps count samples: consumed bytes over bytes per sample, 480 / 2 = 240 for a G.723.1
    // packet. The step is added before stamping, so a frame carries the count up to its own end.
    m_timestamp += consumed / sampleSize;
    m_frame.SetTimestamp(m_timestamp);
    m_frame.SetChannel(m_channel.GetNumber());
    if (callback)
      callback->OnFrame(YRTP_TR_Callback::e_outgoing, info.GetCodec(), &m_frame);
    if (m_owner)
      m_owner->SendFrame(m_frame);
  }
  return 1;
}

// ---- Receiver ---------------------------------------------------------------------

YPPChannel::Receiver::Receiver(Owner* owner, YPPChannel& channel) : m_owner(owner), m_channel(channel) {}

YPPChannel::Receiver::~Receiver() { Close(); }

// Opens the decoder and a jitter buffer sized to one packet of samples at the codec's rate,
// bounded by kMinDelayMs and kMaxDelayMs; failure at either step closes the half and returns 0.
int YPPChannel::Receiver::Open(unsigned codec) {
  std::lock_guard lock(m_mutex);
  CloseLocked();
  if (!m_codec.Open(codec, 0)) {
    CloseLocked();
    return 0;
  }
  const YPPCodecAudioInfo& info = m_codec.GetInfo();
  m_jitter = pelta::io::IJitterBuffer::New(info.GetPacketSamples(), info.GetSpeechInfo().format.sampleRate);
  if (!m_jitter) {
    CloseLocked();
    return 0;
  }
  m_jitter->SetDelay(kMinDelayMs, kMaxDelayMs);
  m_pcm = pelta::util::IPipeBuffer::New();
  return 1;
}

void YPPChannel::Receiver::Close() {
  std::lock_guard lock(m_mutex);
  CloseLocked();
}

// Besides the codec, buffers and counters, the loss-report baseline and last-sequence state are
// reset, so the next open counts from scratch.
void YPPChannel::Receiver::CloseLocked() {
  m_mutex.AssertHeld();
  if (!m_codec.IsOpen())
    return;
  m_codec.Close();
  m_jitter.reset();
  m_pcm.reset();
  m_received = 0;
  m_lost = 0;
  m_reportedReceived = 0;
  m_reportedLost = 0;
  m_haveSequence = false;
  m_lastSequence = 0;
  m_lastTimestamp = 0;
  PTRACE(4, kModule, "INFO\t" << GetClass() << " close channel");
}

bool YPPChannel::Receiver::IsOpen() const {
  std::lock_guard lock(m_mutex);
  return m_codec.IsOpen();
}

YPPCodecAudioInfo YPPChannel::Receiver::GetInfo() const {
  std::lock_guard lock(m_mutex);
  return m_codec.GetInfo();
}

// No effect while closed, since there is no jitter buffer.
void YPPChannel::Receiver::SetDelay(uint32_t minMs, uint32_t maxMs) {
  std::lock_guard lock(m_mutex);
  if (m_jitter)
    m_jitter->SetDelay(minMs, maxMs);
}

// Length and pointer are checked before taking the lock. The whole frame, header included, is
// copied into a jitter packet that must be byte-backed; its sequence (bytes 2-3), big-endian
// timestamp (bytes 4-7) and marker bit are set on the packet.
int YPPChannel::Receiver::Write(const uint8_t* data, size_t length) {
  if (!data || length < YRTPFrame::kHeaderSize || length > YRTPFrame::kMaxSize)
    return 0;
  std::lock_guard lock(m_mutex);
  if (!m_codec.IsOpen())
    return 0;
  const std::shared_ptr<pelta::io::IJitterBufferPacket> packet = m_jitter->AllocatePacket();
  const auto bytes = std::dynamic_pointer_cast<pelta::util::IPipeBuffer>(packet);
  if (!bytes)
    return 0;
  packet->SetSequence(uint16_t(data[2] << 8 | data[3]));
  packet->SetTimestamp(uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7]);
  packet->SetMarker((data[0] & YRTPFrame::kMarker) != 0);
  bytes->SetSize(uint32_t(length));
  std::memcpy(bytes->GetData(), data, length);
  m_jitter->Write(packet);
  return 1;
}

// Each played packet counts once. A forward gap of 2 to kMaxCountedGap counts its missing packets
// as both received and lost, so received stays the number expected: 10 then 14 adds 3 to each.
// Steps of 1 or 0, backward steps and steps past the limit add nothing.
void YPPChannel::Receiver::CountSequence(uint16_t sequence) {
  ++m_received;
  if (m_haveSequence) {
    // Serial arithmetic: a wrap from 65535 to 0 is a step of 1, an older
    // packet a negative step.
    const int gap = int16_t(uint16_t(sequence - m_lastSequence));
    if (gap >= 2 && gap <= kMaxCountedGap) {
      m_received += unsigned(gap - 1);
      m_lost += unsigned(gap - 1);
    }
  }
  m_haveSequence = true;
  m_lastSequence = sequence;
}

// Called with the lock held. With no packet due, the decoder conceals one packet and the callback
// sees a null frame; otherwise the packet is counted, its timestamp kept and the packet decoded.
// It returns false only when decoding fails.
bool YPPChannel::Receiver::ReadPacket(YRTP_TR_Callback* callback) {
  const unsigned codec = m_codec.GetInfo().GetCodec();
  const std::shared_ptr<pelta::io::IJitterBufferPacket> packet = m_jitter->Read();
  const auto bytes = std::dynamic_pointer_cast<pelta::util::IPipeBuffer>(packet);
  if (!bytes) {
    if (!m_codec.Decode(nullptr, *m_pcm))
      return false;
    if (callback)
      callback->OnFrame(YRTP_TR_Callback::e_incoming, codec, nullptr);
    return true;
  }
  m_frame.assign(bytes->GetData(), bytes->GetData() + bytes->GetSize());
  CountSequence(m_frame.GetSequence());
  m_lastTimestamp = m_frame.GetTimestamp();
  if (!m_codec.Decode(&m_frame, *m_pcm))
    return false;
  if (callback)
    callback->OnFrame(YRTP_TR_Callback::e_incoming, codec, &m_frame);
  return true;
}

// Packets are decoded until the queue holds a full window, which is then filled; PCM beyond it
// waits. If a packet adds no PCM, 1 returns with the window untouched. G.723.1 with 320-byte
// windows: 480 decoded, 160 left; next call 160 + 480 = 640, 320 left; the third needs no packet.
int YPPChannel::Receiver::Read(Buffer& window, YRTP_TR_Callback* callback) {
  std::lock_guard lock(m_mutex);
  if (!m_codec.IsOpen())
    return 0;
  if (window.len == 0)
    return 1;
  while (m_pcm->GetSize() < window.len) {
    const uint32_t before = m_pcm->GetSize();
    if (!ReadPacket(callback))
      return 0;
    if (m_pcm->GetSize() == before)
      return 1;
  }
  m_pcm->Read(window);
  return 1;
}

// Loss since the last call as a fraction of 256: 3 lost of 5 received gives 3 × 256 / 5 = 153, and
// nothing received since gives 0. The current totals become the new baseline.
unsigned YPPChannel::Receiver::TakeLossFraction() {
  std::lock_guard lock(m_mutex);
  const unsigned received = m_received.load();
  const unsigned lost = m_lost.load();
  unsigned fraction = 0;
  if (received != m_reportedReceived)
    fraction = (lost - m_reportedLost) * 256 / (received - m_reportedReceived);
  m_reportedReceived = received;
  m_reportedLost = lost;
  return fraction;
}
