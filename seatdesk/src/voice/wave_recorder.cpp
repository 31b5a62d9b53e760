// The WAVE recorder: both sides' PCM, paired a device buffer at a time and
// written interleaved or mixed.
#include "voice/wave_recorder.h"

#include <algorithm>
#include <cstring>

#include "pelta/io/render.h"
#include "pelta/util/pipe_buffer.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "voice_thread";
constexpr uint32_t kSampleBytes = 2;

// Reads one 16-bit sample in native byte order by copying, so an odd address does no harm; a null
// buffer or an index past the last whole sample gives 0, which is silence.
int16_t SampleAt(const uint8_t* pcm, uint32_t bytes, uint32_t index) {
  if (!pcm || (index + 1) * kSampleBytes > bytes)
    return 0;
  int16_t sample;
  std::memcpy(&sample, pcm + index * kSampleBytes, kSampleBytes);
  return sample;
}
} // namespace

VoiceThread::WaveRecorder::~WaveRecorder() { Stop(); }

bool VoiceThread::WaveRecorder::Attach(std::shared_ptr<pelta::io::IRender> render) {
  Stop();
  // Only 16-bit PCM in one or two channels is accepted, matching what Mix and Interleave produce.
  if (!render || render->GetFormat().bitsPerSample != 16 || render->GetFormat().channels > 2)
    return false;
  // A new target gets a fresh chance to report one write failure.
  m_writeFailed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_render = std::move(render);
  }
  return StartRecording();
}

void VoiceThread::WaveRecorder::Put(const uint8_t* pcm, uint32_t length, int side) {
  if (!IsRecording())
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked again under the lock: the first check only skips the lock cheaply, and recording may
  // have stopped in between.
  if (!IsRecording())
    return;
  Queue& queue = side == e_transmit ? m_transmit : m_receive;
  // A side that runs ahead of its partner loses its oldest buffer, so each queue holds at most
  // kMaxWaiting + 1 buffers.
  if (queue.size() > kMaxWaiting) {
    GiveBack(std::move(queue.front()));
    queue.pop_front();
  }
  BufferPtr buffer = TakeFree();
  pelta::Buffer window(const_cast<uint8_t*>(pcm), length);
  buffer->Write(window);
  queue.push_back(std::move(buffer));
  // The writer is woken only once each side has a buffer to pair.
  if (!m_transmit.empty() && !m_receive.empty())
    Signal();
}

void VoiceThread::WaveRecorder::DropTarget() {
  m_render.reset();
  m_transmit.clear();
  m_receive.clear();
}

bool VoiceThread::WaveRecorder::TakeWork(bool flush) {
  if (!m_render)
    return false;
  const bool both = !m_transmit.empty() && !m_receive.empty();
  // Without a pair nothing is taken, unless flushing; then a lone buffer is written against
  // silence.
  if (!both && !(flush && (!m_transmit.empty() || !m_receive.empty())))
    return false;
  if (!m_transmit.empty()) {
    m_writeTransmit = std::move(m_transmit.front());
    m_transmit.pop_front();
  }
  if (!m_receive.empty()) {
    m_writeReceive = std::move(m_receive.front());
    m_receive.pop_front();
  }
  // Kept for WriteWork, which then writes without the lock even if DropTarget resets m_render
  // meanwhile.
  m_writeRender = m_render;
  return true;
}

void VoiceThread::WaveRecorder::WriteWork() {
  const uint8_t* sent = m_writeTransmit ? m_writeTransmit->GetData() : nullptr;
  const uint32_t sentBytes = m_writeTransmit ? m_writeTransmit->GetSize() : 0;
  const uint8_t* heard = m_writeReceive ? m_writeReceive->GetData() : nullptr;
  const uint32_t heardBytes = m_writeReceive ? m_writeReceive->GetSize() : 0;
  // One channel gets both sides summed; two channels put what was sent on the left and what was
  // heard on the right.
  if (m_writeRender->GetFormat().channels < 2)
    Mix(sent, sentBytes, heard, heardBytes, m_out);
  else
    Interleave(sent, sentBytes, heard, heardBytes, m_out);
  pelta::Buffer window(m_out.data(), uint32_t(m_out.size()));
  // Once a recording: a full disk would otherwise say so every buffer.
  if (!m_writeRender->Write(window) && !m_writeFailed) {
    m_writeFailed = true;
    PTRACE(0, kModule, "ERR\t" << GetClass() << " write failed");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  GiveBack(std::move(m_writeTransmit));
  GiveBack(std::move(m_writeReceive));
  m_writeRender.reset();
}

void VoiceThread::WaveRecorder::Mix(const uint8_t* a, uint32_t aBytes, const uint8_t* b, uint32_t bBytes,
                                    std::vector<uint8_t>& out) {
  // The longer side sets the length and the shorter is padded with zeros: 320 and 0 bytes give 160
  // samples of the first side alone, and an odd trailing byte is dropped.
  const uint32_t samples = std::max(aBytes, bBytes) / kSampleBytes;
  out.resize(samples * kSampleBytes);
  for (uint32_t i = 0; i < samples; ++i) {
    const int32_t sum = int32_t(SampleAt(a, aBytes, i)) + SampleAt(b, bBytes, i);
    // Summed in 32 bits and clamped, so a loud pair saturates at plus or minus kSampleLimit
    // instead of wrapping.
    const int16_t sample = int16_t(std::clamp(sum, -kSampleLimit, kSampleLimit));
    std::memcpy(out.data() + i * kSampleBytes, &sample, kSampleBytes);
  }
}

void VoiceThread::WaveRecorder::Interleave(const uint8_t* left, uint32_t leftBytes, const uint8_t* right,
                                           uint32_t rightBytes, std::vector<uint8_t>& out) {
  const uint32_t frames = std::max(leftBytes, rightBytes) / kSampleBytes;
  // Four bytes per frame: the left sample, then the right.
  out.resize(frames * 2 * kSampleBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t pair[2] = {SampleAt(left, leftBytes, i), SampleAt(right, rightBytes, i)};
    std::memcpy(out.data() + i * 2 * kSampleBytes, pair, sizeof pair);
  }
}
