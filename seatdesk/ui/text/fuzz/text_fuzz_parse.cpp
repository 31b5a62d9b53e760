// Fuzz target: any caption through CUBBParseManager::Parse. Bytes below 0x80
// are characters as they stand; a byte from 0x80 takes the next byte with
// it to make one character from U+4E00 on (the Chinese block and beyond). The runs must
// be those of the literal walk of the parse, lie inside the text, and read
// back the same through the count and text queries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/ubb_parse_manager.h"
#include "ubb_reference.h"

namespace {

constexpr unsigned kWideBase = 0x4E00;

std::wstring Caption(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) {
      text += static_cast<wchar_t>(data[i]);
      continue;
    }
    const unsigned high = data[i] & 0x7F;
    const unsigned low = i + 1 < size ? data[++i] : 0;
    text += static_cast<wchar_t>(kWideBase + (high << 8 | low));
  }
  return text;
}

void Check(const CUBBParseManager& parser, const std::wstring& text) {
  using P = CUBBParseManager;
  const std::vector<UBBRun>& runs = parser.Runs();
  if (!ubbref::SameRuns(runs, ubbref::Parse(text)))
    __builtin_trap();
  if (parser.GetCount(0, 0, P::kRun) != static_cast<int>(runs.size()))
    __builtin_trap();
  for (size_t r = 0; r < runs.size(); ++r) {
    const UBBRun& run = runs[r];
    const int i = static_cast<int>(r);
    if (run.start < 0 || static_cast<size_t>(run.start) > text.size() || run.text.empty())
      __builtin_trap();
    const bool literalTag = run.tags.empty() && run.text.front() == L'[' && run.text.back() == L']';
    if (!literalTag && text.compare(run.start, run.text.size(), run.text) != 0)
      __builtin_trap();
    if (parser.GetText(i, 0, 0, P::kRun) != run.text || parser.GetCount(i, 0, P::kTag) != int(run.tags.size()))
      __builtin_trap();
    for (size_t t = 0; t < run.tags.size(); ++t) {
      const UBBTag& tag = run.tags[t];
      if (parser.GetText(i, int(t), 0, P::kTag) != tag.name ||
          parser.GetCount(i, int(t), P::kValue) != int(tag.values.size()))
        __builtin_trap();
      for (size_t v = 0; v < tag.values.size(); ++v)
        if (parser.GetText(i, int(t), int(v), P::kValue) != tag.values[v])
          __builtin_trap();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = Caption(data, size);
  CUBBParseManager parser;
  if (parser.Parse(text) != 1)
    __builtin_trap();
  Check(parser, text);
  return 0;
}
