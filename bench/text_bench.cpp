// The bracket-tag parser: a navigation link's caption and captions of 200
// and 800 runs, each against a plain scan of the same text for "[" (the
// least any parse must do), so the ratios say what the parse costs.
#include <benchmark/benchmark.h>

#include <string>

#include "text/ubb_parse_manager.h"

namespace {

const std::wstring kNavigationCaption =
    L"[url=\"http://crm.example.com/home?token=ab12cd34&name=agent&ext=8001&sign=9f8e7d\",\u9996\u9875]"
    L"\u9996\u9875[/url]";

// n runs, each under a tag of its own: bold, coloured or a link.
std::wstring Caption(int runs) {
  std::wstring text;
  for (int i = 0; i < runs; ++i) {
    switch (i % 3) {
    case 0: text += L"[b]\u7c97\u4f53" + std::to_wstring(i) + L"[/b]"; break;
    case 1: text += L"[color=#FF0000]red" + std::to_wstring(i) + L"[/color]"; break;
    default: text += L"[url=\"http://crm.example.com/p?i=" + std::to_wstring(i) + L"\",tip]link[/url]"; break;
    }
  }
  return text;
}

void Parse(benchmark::State& state, const std::wstring& text) {
  CUBBParseManager parser;
  for (auto _ : state) {
    parser.Parse(text);
    benchmark::DoNotOptimize(parser.Runs().data());
  }
  state.counters["runs"] = static_cast<double>(parser.Runs().size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(wchar_t)));
}

void ScanForBracket(benchmark::State& state, const std::wstring& text) {
  for (auto _ : state) {
    std::size_t brackets = 0;
    for (std::size_t at = text.find(L'['); at != std::wstring::npos; at = text.find(L'[', at + 1))
      ++brackets;
    benchmark::DoNotOptimize(brackets);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(wchar_t)));
}

void BM_ParseNavigationCaption(benchmark::State& state) { Parse(state, kNavigationCaption); }
void BM_ScanNavigationCaption(benchmark::State& state) { ScanForBracket(state, kNavigationCaption); }
void BM_ParseRuns(benchmark::State& state) { Parse(state, Caption(static_cast<int>(state.range(0)))); }
void BM_ScanRuns(benchmark::State& state) { ScanForBracket(state, Caption(static_cast<int>(state.range(0)))); }

} // namespace

BENCHMARK(BM_ParseNavigationCaption);
BENCHMARK(BM_ScanNavigationCaption);
BENCHMARK(BM_ParseRuns)->Arg(200)->Arg(800);
BENCHMARK(BM_ScanRuns)->Arg(200)->Arg(800);

BENCHMARK_MAIN();
