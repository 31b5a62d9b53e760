/*
 * Test helpers: a self-removing temporary directory, raw byte file I/O, little- and big-endian
 * field writers and readers, and WAV files assembled from a fmt body and data. They also generate
 * sines, convert between int16 samples and little-endian bytes, and measure RMS and a dominant
 * frequency by a Goertzel-style search. MP3 input comes from libavcodec's libmp3lame encoder.
 * Sine, AsBytes and WavFile chain to build inputs, and AsSamples, Rms and DominantFrequency check
 * outputs.
 */
#include "fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <algorithm>

namespace filetest {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "files_test_XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the buffer in place, which is why templ.data() is passed and
  // templ is kept.
  if (!::mkdtemp(templ.data()))
    throw std::runtime_error("mkdtemp failed");
  m_path = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(m_path))
    names.push_back(e.path().filename().string());
  // Sorted, so directory order does not affect comparisons.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutLe16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutLe32(Bytes& b, uint32_t v) {
  PutLe16(b, uint16_t(v));
  PutLe16(b, uint16_t(v >> 16));
}
void PutBe32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i)
    b.push_back(uint8_t(v >> (8 * i)));
}
// at() throws std::out_of_range when the field runs past the end.
uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t Le32(const Bytes& b, size_t at) { return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16; }

Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool withExtraSize,
              const Bytes& extra) {
  Bytes b;
  // Bytes per frame, at least 1: 16-bit stereo gives 4, 8-bit mono gives 1, and 4-bit mono would
  // give 0 and is raised to 1. The average byte rate is rate * align.
  const uint16_t align = uint16_t(std::max(1, bits * channels / 8));
  PutLe16(b, tag);
  PutLe16(b, channels);
  PutLe32(b, rate);
  PutLe32(b, rate * align);
  PutLe16(b, align);
  PutLe16(b, bits);
  // Adds the 16-bit extra-size field followed by the extra bytes.
  if (withExtraSize) {
    PutLe16(b, uint16_t(extra.size()));
    b.insert(b.end(), extra.begin(), extra.end());
  }
  return b;
}

Bytes WavFile(const Bytes& fmtBody, const Bytes& data) {
  Bytes b{'R', 'I', 'F', 'F'};
  // Counts "WAVE" (4), the fmt chunk header (8), the body plus a pad byte if odd, the data chunk
  // header (8), and the data plus a pad byte if odd. A 16-byte body with 1600 data bytes gives
  // 4+8+16+8+1600 = 1636.
  const uint32_t riffSize = 4 + 8 + uint32_t(fmtBody.size()) + (fmtBody.size() & 1) + 8 + uint32_t(data.size()) +
                            (data.size() & 1);
  PutLe32(b, riffSize);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe32(b, uint32_t(fmtBody.size()));
  b.insert(b.end(), fmtBody.begin(), fmtBody.end());
  if (fmtBody.size() & 1)
    b.push_back(0);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  PutLe32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1)
    b.push_back(0);
  return b;
}

// Rounds each frame's value and repeats it on every channel, interleaved.
std::vector<int16_t> Sine(double freq, uint32_t rate, uint32_t frames, double amplitude, unsigned channels) {
  std::vector<int16_t> s;
  s.reserve(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
    for (unsigned c = 0; c < channels; ++c)
      s.push_back(v);
  }
  return s;
}

Bytes AsBytes(const std::vector<int16_t>& samples) {
  Bytes b;
  for (int16_t v : samples)
    PutLe16(b, uint16_t(v));
  return b;
}

// An odd trailing byte is dropped.
std::vector<int16_t> AsSamples(const Bytes& bytes) {
  std::vector<int16_t> s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    s.push_back(int16_t(Le16(bytes, i)));
  return s;
}

// RMS over [from, to), with to clamped to the size; an empty range gives 0.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  to = std::min(to, s.size());
  if (to <= from)
    return 0;
  double e = 0;
  for (size_t i = from; i < to; ++i)
    e += double(s[i]) * s[i];
  return std::sqrt(e / double(to - from));
}

// Runs the Goertzel recurrence at each whole hertz from lo to hi over at most one second of
// samples. It returns the first frequency with the greatest power s1^2 + s2^2 - k*s1*s2.
double DominantFrequency(const std::vector<int16_t>& mono, uint32_t rate, double lo, double hi) {
  double best = lo;
  double bestPower = -1;
  const size_t n = std::min<size_t>(mono.size(), rate); // at most a second
  for (double f = lo; f <= hi; f += 1) {
    const double k = 2 * std::cos(2 * M_PI * f / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
      const double s0 = mono[i] + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

// Encodes a mono sine at amplitude 8000, copied into every planar channel, in frames of the
// encoder's frame_size. It throws on setup or encode failure, and stores the packet count in
// frames when that is non-null.
Bytes EncodeMp3(double freq, uint32_t rate, unsigned channels, double seconds, int bitRate, size_t* frames) {
  size_t packets = 0;
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  if (!codec)
    throw std::runtime_error("no MP3 encoder in libavcodec");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = int(rate);
  ctx->bit_rate = bitRate;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
  av_channel_layout_default(&ctx->ch_layout, int(channels));
  if (avcodec_open2(ctx, codec, nullptr) < 0)
    throw std::runtime_error("MP3 encoder did not open");
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  Bytes out;
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out.insert(out.end(), pkt->data, pkt->data + pkt->size);
      ++packets;
      av_packet_unref(pkt);
    }
  };
  const auto total = uint32_t(seconds * rate);
  const auto tone = Sine(freq, rate, total, 8000, 1);
  for (uint32_t at = 0; at < total; at += uint32_t(ctx->frame_size)) {
    frame->nb_samples = ctx->frame_size;
    frame->format = ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    frame->sample_rate = ctx->sample_rate;
    if (av_frame_get_buffer(frame, 0) < 0)
      throw std::runtime_error("frame buffer");
    for (unsigned c = 0; c < channels; ++c) {
      auto* plane = reinterpret_cast<int16_t*>(frame->data[c]);
      for (int i = 0; i < ctx->frame_size; ++i)
        plane[i] = at + uint32_t(i) < total ? tone[at + uint32_t(i)] : 0;
    }
    if (avcodec_send_frame(ctx, frame) < 0)
      throw std::runtime_error("encode");
    // Releases the frame's buffer so the next pass can allocate a fresh one.
    av_frame_unref(frame);
    drain();
  }
  // A null frame puts the encoder into draining, so the packets it still holds come out in the
  // last drain.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  if (frames)
    *frames = packets;
  return out;
}

} // namespace filetest
