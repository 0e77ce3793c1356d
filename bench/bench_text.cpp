// Name comparison and the text encoders: ASCII names must stay on the fast
// path (no conversion, no ICU); non-ASCII names show what ICU costs.
#include <benchmark/benchmark.h>

#include "core/CStr.h"
#include "core/ZorvikUnicode.h"
#include "core/ZorvikUtil.h"

namespace {

void BM_CompareNamesAscii(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompareNamesNormalized("Documents/Quarterly Report.xlsx",
                                                    "documents/quarterly report.XLSX", false));
  }
}
BENCHMARK(BM_CompareNamesAscii);

void BM_CompareNamesNormalForms(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompareNamesNormalized("Dokumente/Gr\xC3\xBC\xC3\x9F" "e.xlsx",
                                                    "dokumente/gru\xCC\x88\xC3\x9F" "e.XLSX", false));
  }
}
BENCHMARK(BM_CompareNamesNormalForms);

void BM_NormalizePathAscii(benchmark::State& state) {
  const CStr path("/srv/backup/projects/2024/report-final.pdf");
  for (auto _ : state) benchmark::DoNotOptimize(ZorvikUnicode::NormalizePath(path, true));
}
BENCHMARK(BM_NormalizePathAscii);

void BM_NormalizePathToNFD(benchmark::State& state) {
  const CStr path("/srv/backup/caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.pdf");
  for (auto _ : state) benchmark::DoNotOptimize(ZorvikUnicode::NormalizePath(path, true));
}
BENCHMARK(BM_NormalizePathToNFD);

void BM_XMLEncode(benchmark::State& state) {
  const char* text = "A file name with <angle> & \"quotes\" and a plain, longer tail of ordinary text";
  for (auto _ : state) benchmark::DoNotOptimize(XMLEncode(text));
}
BENCHMARK(BM_XMLEncode);

void BM_URLEncode(benchmark::State& state) {
  const char* text = "backups/2024/Quarterly Report (final).xlsx";
  for (auto _ : state) benchmark::DoNotOptimize(URLEncode(text, false, false));
}
BENCHMARK(BM_URLEncode);

}  // namespace
