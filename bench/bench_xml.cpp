// Parsing mixed-content XML (text running between child elements, as in
// settings files, listings with line breaks and ZXR calls) into a
// ZXMLDocument, side by side with Expat alone over the same bytes: MB/s and
// the peak resident memory of one parse, for documents of 100 KB, 1 MB and
// 10 MB. Time and memory should grow linearly with the size.
//
// Peak memory is measured in a child process per case: how far its resident
// size rises during one parse.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/BenchMemory.h"
#include "core/ZXMLDocument.h"

namespace {

// A root whose text runs between its children (a line break and an indent
// before each); each child holds some text and an element of its own.
const std::string& MixedDocument(int64_t bytes) {
  static std::map<int64_t, std::string> made;
  std::string& xml = made[bytes];
  if (!xml.empty()) return xml;
  xml = "<?xml version=\"1.0\"?>\n<settings>\n";
  for (int i = 0; static_cast<int64_t>(xml.size()) < bytes; ++i) {
    const std::string n = std::to_string(i);
    xml += "  <item id=\"" + n + "\">value " + n + "<flag/> and more</item>\n";
  }
  xml += "</settings>";
  return xml;
}

using bench::PeakMiB;

bool ParseWithDocument(const std::string& text) {
  ZXMLDocument document;
  const bool parsed = document.Parse(text.c_str(), false) == 1;
  benchmark::DoNotOptimize(document.GetRoot());
  return parsed;
}

// Expat with handlers that take the data and keep nothing.
void XMLCALL OnStart(void* count, const XML_Char*, const XML_Char**) { ++*static_cast<int64_t*>(count); }
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void* count, const XML_Char*, int length) { *static_cast<int64_t*>(count) += length; }

bool ParseWithExpat(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  int64_t count = 0;
  XML_SetUserData(parser, &count);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(count);
  return parsed;
}

template <bool (*kParse)(const std::string&)>
void BM_ParseMixed(benchmark::State& state) {
  const std::string& text = MixedDocument(state.range(0));
  for (auto _ : state) {
    if (!kParse(text)) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["peak_MiB"] = PeakMiB([&text] { kParse(text); });
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_ParseMixed, ParseWithExpat)->Name("BM_ExpatAloneMixed")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ParseMixed, ParseWithDocument)->Name("BM_ZXMLDocumentMixed")->Apply(Sizes);

}  // namespace
