// Loads each input as a document file and walks what loaded: dialogs, base
// and the targets named in it; then opens an interpreter, starts the input
// and drives it for a bounded number of packets with digits taken from the
// input. Any crash, leak or sanitizer report fails.
#include "vxml_fuzz.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "pelta/js/runtime.h"
#include "pelta/vxml/interpreter.h"
#include "vxml_document.h"

namespace vxmlfuzz {

namespace {

// At 8000 Hz, 320 bytes for 20 ms means two bytes a sample.
constexpr unsigned kRate = 8000;
constexpr uint32_t kPacketBytes = 320; // 20 ms
// 200 packets bound each run to 4 s of audio; with one digit every 5 packets at most 40 of the
// input's digits are used.
constexpr size_t kPackets = 200;
constexpr size_t kPacketsPerDigit = 5;
// Passed to Open as the branch and stack limits for the input's scripts.
constexpr unsigned kMaxBranches = 10000;
constexpr unsigned kMaxStackDepth = 16;
// Input bytes found here become digits; all other bytes are skipped.
constexpr const char* kKeys = "0123456789*#";

// One runtime for every input: starting an engine per input would cost more
// than the run.
const std::shared_ptr<pelta::js::IRuntime>& Runtime() {
  static const std::shared_ptr<pelta::js::IRuntime> runtime = pelta::js::IRuntime::New(0);
  return runtime;
}

// The process id in the name keeps fuzz processes running side by side from writing over each
// other's input file.
const std::string& InputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("vxml_fuzz_" + std::to_string(::getpid()) + ".vxml")).string();
  return path;
}

// Opens and starts an interpreter on the file RunOne wrote; if either step fails the input is
// simply not run.
void Drive(const uint8_t* data, size_t size) {
  auto interpreter = pelta::vxml::IInterpreter::New();
  if (!interpreter->Open(pelta::codec::E_Type(0), kRate, Runtime(), "", 0, kMaxBranches, kMaxStackDepth) ||
      !interpreter->Start(InputPath(), nullptr))
    return;
  std::string digits;
  // The zero check is needed because strchr also matches the terminating '\0'.
  for (size_t i = 0; i < size; ++i)
    if (data[i] != 0 && std::strchr(kKeys, char(data[i])))
      digits += char(data[i]);
  std::vector<uint8_t> packet(kPacketBytes);
  std::vector<uint8_t> captured(kPacketBytes, 0x11);
  // Per packet: a digit on every fifth packet (i = 0, 5, 10 gives digits 0, 1, 2), then a constant
  // captured packet to Record, then Render; stops early when the dialogue ends or Render fails.
  for (size_t i = 0; i < kPackets && interpreter->IsRunning(); ++i) {
    if (i % kPacketsPerDigit == 0 && i / kPacketsPerDigit < digits.size())
      interpreter->OnDTMF(digits[i / kPacketsPerDigit]);
    pelta::Buffer in(captured.data(), kPacketBytes);
    interpreter->Record(in);
    pelta::Buffer out(packet.data(), kPacketBytes);
    if (!interpreter->Render(out))
      break;
  }
  interpreter->Close();
}

// Recurses over every element, passing each next, src and id value to SplitTarget and FindDialog
// and dropping the results, so only a crash or sanitizer report matters; recursion depth follows
// the document's nesting.
void Walk(const rt::XmlElement& element, const pelta::vxml::impl::VXML& doc) {
  for (const char* attribute : {"next", "src", "id"}) {
    const std::string value = element.GetAttribute(attribute);
    if (value.empty())
      continue;
    pelta::vxml::impl::SplitTarget("/docs/", value, &element);
    doc.FindDialog(value);
  }
  for (size_t i = 0; i < element.GetSize(); ++i)
    if (const rt::XmlNode* child = element.GetChild(i); child->IsElement())
      Walk(static_cast<const rt::XmlElement&>(*child), doc);
}

} // namespace

// Load reads from a path, so the bytes go to a file first; the inner block closes the stream so
// they are flushed before Load opens it.
void RunOne(const uint8_t* data, size_t size) {
  {
    std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  pelta::vxml::impl::VXML doc;
  // Only a document that loads is walked and run; the file is removed either way.
  if (doc.Load(InputPath())) {
    doc.GetBase();
    doc.FindDialog("");
    Walk(*doc.GetRoot(), doc);
    Drive(data, size);
  }
  std::filesystem::remove(InputPath());
}

std::vector<std::vector<uint8_t>> Seeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files.push_back(entry.path());
  // Sorted because directory order is unspecified; a stable seed order keeps the replay's seeded
  // mutations the same from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Written-in seeds: a plain form, a base with a menu target, an internal entity, an unclosed
  // element and an empty input, among others.
  for (const char* text : {"<vxml version='2.0'><form id='a'><block>x</block></form></vxml>",
                           "<vxml xml:base='/a/b'><menu id='m'><choice next='f.vxml#d'/></menu></vxml>",
                           "<?xml version='1.0'?><!DOCTYPE vxml [<!ENTITY e 'x'>]><vxml>&e;</vxml>",
                           "<vxml><form></vxml>", "", "\xEF\xBB\xBF<vxml/>"}) {
    const std::string s(text);
    seeds.emplace_back(s.begin(), s.end());
  }
  return seeds;
}

} // namespace vxmlfuzz
