// The test host: callback recording, fixture speech and the packet driver.
#include "test_host.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pelta/string.h"

namespace vxmlhost {

namespace {

// Each synthesized text gets marker 1000 + 16 × its index. Its wave starts with one sample of
// -marker followed by +marker samples, which lets HeardFrom find and measure it in the rendered
// audio.
constexpr int16_t kFirstMarker = 1000;
constexpr int16_t kMarkerStep = 16;
// The size of a canonical PCM WAVE header, the 12-byte RIFF part plus the fmt and data chunk
// headers; RIFF's size field counts everything after its first 8 bytes.
constexpr uint32_t kWaveHeaderBytes = 44;

// Writes the low `bytes` bytes of value, least significant first, as WAVE requires.
void PutLE(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.put(char((value >> (8 * i)) & 0xFF));
}

// rate × ms is computed in 64 bits and at least one sample is written. For example, 8000 Hz for
// 100 ms gives 800 samples, 1600 data bytes and a RIFF size of 36 + 1600 = 1636.
void WriteWave(const std::string& path, unsigned rate, int16_t marker, uint32_t ms) {
  const uint32_t samples = std::max<uint32_t>(1, uint32_t(uint64_t(rate) * ms / 1000));
  const uint32_t dataBytes = samples * 2;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write("RIFF", 4);
  PutLE(out, kWaveHeaderBytes - 8 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  PutLE(out, 16, 4);
  PutLE(out, 1, 2); // PCM
  PutLE(out, 1, 2); // mono
  PutLE(out, rate, 4);
  PutLE(out, rate * 2, 4);
  PutLE(out, 2, 2);
  PutLE(out, 16, 2);
  out.write("data", 4);
  PutLE(out, dataBytes, 4);
  for (uint32_t i = 0; i < samples; ++i)
    PutLE(out, uint16_t(i == 0 ? -marker : marker), 2);
}

} // namespace

// mkdtemp fills in the XXXXXX in place. On failure the result is empty, which RemoveTree then
// ignores.
std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return {};
  return pattern + "/";
}

// Errors are ignored, and an empty name is skipped so a failed MakeTempFolder never removes
// anything.
void RemoveTree(const std::string& folder) {
  std::error_code ignored;
  if (!folder.empty())
    std::filesystem::remove_all(folder, ignored);
}

std::vector<std::string> Texts(const std::vector<Heard>& heard) {
  std::vector<std::string> texts;
  for (const Heard& h : heard)
    texts.push_back(h.text);
  return texts;
}

// Each call is stamped with the driver's clock. onCall gets a copy, so the callback may append to
// calls without invalidating what it holds.
void RecordingHandler::Note(std::string what, std::vector<std::string> args) {
  calls.push_back({std::move(what), std::move(args), m_driver.ClockMs()});
  if (onCall) {
    const Call call = calls.back();
    onCall(call);
  }
}

// Without an objects factory, every request is still recorded but returns null.
std::shared_ptr<pelta::IBase> RecordingHandler::CreateObject(const std::string& classId,
                                                             const std::shared_ptr<pelta::IArray>& params) {
  Note("CreateObject", {classId});
  return objects ? objects(classId, params) : nullptr;
}

void RecordingHandler::OnDisconnect() { Note("OnDisconnect", {}); }

void RecordingHandler::OnDocumentLoaded(const std::string& previousPath, const std::string& newPath) {
  Note("OnDocumentLoaded", {previousPath, newPath});
}

void RecordingHandler::OnError(const std::string& event, const std::string& message, const std::string& element) {
  Note("OnError", {event, message, element});
}

void RecordingHandler::OnLog(const std::string& label, const std::string& message) {
  Note("OnLog", {label, message});
}

std::vector<Call> RecordingHandler::Calls(const std::string& what) const {
  std::vector<Call> found;
  for (const Call& call : calls)
    if (call.what == what)
      found.push_back(call);
  return found;
}

FixtureTTS::FixtureTTS(unsigned sampleRate) : m_rate(sampleRate), m_folder(MakeTempFolder("vxml_tts_")) {}

FixtureTTS::~FixtureTTS() { RemoveTree(m_folder); }

// The first request for a text assigns the next marker and writes its wave, using the duration
// from m_durations or kDefaultMs; a duration set after that has no effect. The third distinct
// text, for example, gets 1032.wav.
std::string FixtureTTS::PathFor(const std::string& text) {
  auto found = m_markers.find(text);
  if (found == m_markers.end()) {
    const int16_t marker = int16_t(kFirstMarker + kMarkerStep * int(m_markers.size()));
    found = m_markers.emplace(text, marker).first;
    const auto duration = m_durations.find(text);
    WriteWave(m_folder + std::to_string(marker) + ".wav", m_rate, marker,
              duration == m_durations.end() ? kDefaultMs : duration->second);
  }
  return m_folder + std::to_string(found->second) + ".wav";
}

// A linear search; an unknown marker gives an empty text.
std::string FixtureTTS::TextOf(int16_t marker) const {
  for (const auto& [text, m] : m_markers)
    if (m == marker)
      return text;
  return {};
}

std::shared_ptr<pelta::IString> FixtureTTS::Synthesize(const std::string& text, const std::string& interpretation,
                                                       const std::string&, pelta::codec::E_Type, unsigned) {
  asked.emplace_back(text, interpretation);
  return pelta::IString::New(PathFor(text) + "\n");
}

Driver::Driver(std::shared_ptr<pelta::vxml::IInterpreter> interpreter, uint32_t packetBytes, uint32_t packetMs)
    : m_interpreter(std::move(interpreter)), m_packetBytes(packetBytes), m_packetMs(packetMs) {}

void Driver::RecordAt(size_t from, size_t to, int16_t value) { m_recordings.push_back({from, to, value}); }

// Digits scheduled for this packet index and recordings covering it in [from, to) are delivered
// before Render. The packet is prefilled with 0xAA. After a failed render, m_failed is set and
// nothing is kept.
void Driver::RenderOne() {
  if (const auto digits = m_digits.find(m_packets); digits != m_digits.end())
    for (char digit : digits->second)
      m_interpreter->OnDTMF(digit);
  for (const Recording& r : m_recordings) {
    if (m_packets < r.from || m_packets >= r.to)
      continue;
    std::vector<int16_t> samples(m_packetBytes / 2, r.value);
    pelta::Buffer captured(reinterpret_cast<uint8_t*>(samples.data()), m_packetBytes);
    m_interpreter->Record(captured);
  }
  std::vector<uint8_t> packet(m_packetBytes, 0xAA);
  pelta::Buffer buffer(packet.data(), m_packetBytes);
  ++m_packets;
  if (!m_interpreter->Render(buffer)) {
    m_failed = true;
    return;
  }
  if (!m_keepAudio)
    return;
  // Render leaves in buffer.len what it did not fill, so only the filled prefix is appended.
  packet.resize(m_packetBytes - buffer.len);
  m_audio.insert(m_audio.end(), packet.begin(), packet.end());
}

size_t Driver::Run(size_t packets) {
  size_t done = 0;
  m_failed = false;
  // m_failed is reset on each call. The loop stops after the first failed render and returns how
  // many packets were rendered.
  for (; done < packets && !m_failed; ++done)
    RenderOne();
  return done;
}

size_t Driver::RunUntilIdle(size_t maxPackets) {
  size_t done = 0;
  m_failed = false;
  // Stops early once the interpreter is no longer running.
  while (done < maxPackets && !m_failed && m_interpreter->IsRunning()) {
    RenderOne();
    ++done;
  }
  return done;
}

// Scans kept audio for a negative sample whose negation is a known marker. The run of +marker
// samples after it gives the end, and sample indices become milliseconds: sample 800 at 8000 Hz is
// 100 ms. Negative samples with no known marker are skipped.
std::vector<Heard> Driver::HeardFrom(const FixtureTTS& tts, unsigned sampleRate) const {
  std::vector<Heard> heard;
  const size_t samples = m_audio.size() / 2;
  auto at = [&](size_t i) {
    int16_t s;
    std::memcpy(&s, m_audio.data() + 2 * i, 2);
    return s;
  };
  auto ms = [&](size_t i) { return uint32_t(uint64_t(i) * 1000 / sampleRate); };
  for (size_t i = 0; i < samples; ++i) {
    const int16_t first = at(i);
    if (first >= 0)
      continue;
    const std::string text = tts.TextOf(int16_t(-first));
    if (text.empty())
      continue;
    size_t end = i + 1;
    while (end < samples && at(end) == -first)
      ++end;
    heard.push_back({text, ms(i), ms(end)});
    // The loop's ++i then resumes right after the run.
    i = end - 1;
  }
  return heard;
}

} // namespace vxmlhost
