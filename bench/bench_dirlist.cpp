// Directory listings: building, sorting and the ZXR write and read of a
// 10,000-entry listing as a DirectoryList (entries and names in the list's
// arena, the direct ZXR form), side by side with the same data held as a
// std::vector of records with std::string fields (std::sort, and a generic
// ZXRValue array of structs). Compare the pairs run in the same process:
//   BM_Build/DirectoryList      vs BM_Build/Vector
//   BM_Sort/DirectoryList       vs BM_Sort/Vector
//   BM_ZXRWrite/DirectoryList   vs BM_ZXRWrite/GenericValue
//   BM_ZXRRead/DirectoryList    vs BM_ZXRRead/GenericValue
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ZXMLDocument.h"
#include "core/ZXRValue.h"
#include "onlinedisk/DirectoryList.h"

namespace {

constexpr int kEntries = 10000;

struct Record {
  std::string fileName;
  bool isDirectory = false;
  int64_t fileSize = 0;
  int64_t modifiedTime = 0;
  int32_t blockSize = 0;
  std::string attributes;  // NUL-separated pairs, as in the list
};

// The same listing for both sides, in a shuffled order so sorting has work.
const std::vector<Record>& Source() {
  static const std::vector<Record> records = [] {
    std::vector<Record> out;
    for (int i = 0; i < kEntries; ++i) {
      Record r;
      r.fileName = "/photos/2024/holiday " + std::to_string(i % 37) + "/img_" + std::to_string(i) + ".jpg";
      r.isDirectory = i % 9 == 0;
      r.fileSize = int64_t{i} * 7919;
      r.modifiedTime = 1700000000 + i;
      r.blockSize = 65536;
      CStr attributes;
      attributes.SetAttributeInt64("mtime", 1700000000 + i);
      attributes.SetAttribute("md5", "0123456789abcdef0123456789abcdef");
      r.attributes.assign(attributes.c_str(), attributes.Length());
      out.push_back(r);
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
  }();
  return records;
}

// The attribute lists as the layers hand them over (shared strings).
const std::vector<CStr>& SourceAttributes() {
  static const std::vector<CStr> attributes = [] {
    std::vector<CStr> out;
    for (const Record& r : Source()) out.emplace_back(r.attributes.data(), r.attributes.size(), 0);
    return out;
  }();
  return attributes;
}

void FillList(DirectoryList& list) {
  const std::vector<Record>& records = Source();
  const std::vector<CStr>& attributes = SourceAttributes();
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    list.AddEntry(r.fileName.c_str(), r.isDirectory, r.fileSize, r.modifiedTime, r.blockSize)->attributes =
        attributes[i];
  }
}

std::vector<Record> FillVector() {
  std::vector<Record> vector;
  for (const Record& r : Source()) vector.push_back(r);
  return vector;
}


ZXRValue* ToGenericValue(const std::vector<Record>& records) {
  auto* array = new ZXRValueArray;
  for (const Record& r : records) {
    auto* members = new ZXRStruct;
    members->AddStringMember("fileName", r.fileName.c_str());
    members->AddBoolMember("isDirectory", r.isDirectory);
    members->AddInt64Member("fileSize", r.fileSize);
    members->AddInt64Member("modifiedTime", r.modifiedTime);
    members->AddIntMember("blockSize", r.blockSize);
    std::string joined;
    for (size_t at = 0; at < r.attributes.size() && r.attributes[at] != '\0';) {
      const size_t end = r.attributes.find('\0', at);
      joined.append(r.attributes, at, end - at).append("-+-");
      at = end + 1;
    }
    members->AddStringMember("attributes", joined.c_str());
    array->AddStruct(members);
  }
  return ZXRValue::NewArray(array);
}

std::vector<Record> FromGenericValue(ZXRValue& value) {
  std::vector<Record> records;
  ZXRValueArray& array = *value.GetArray();
  records.reserve(static_cast<size_t>(array.GetCount()));
  for (int32_t i = 0; i < array.GetCount(); ++i) {
    ZXRStruct& members = *array.GetAt(i)->GetStruct();
    Record r;
    r.fileName = members.LookupValue("fileName")->GetString().c_str();
    r.isDirectory = members.LookupValue("isDirectory")->GetBool();
    r.fileSize = members.LookupValue("fileSize")->GetInt64();
    r.modifiedTime = members.LookupValue("modifiedTime")->GetInt64();
    r.blockSize = members.LookupValue("blockSize")->GetInt();
    CStr attributes;
    attributes.ParseAttributeList(members.LookupValue("attributes")->GetString().c_str());
    r.attributes.assign(attributes.c_str(), attributes.Length());
    records.push_back(std::move(r));
  }
  return records;
}

void BM_Build_DirectoryList(benchmark::State& state) {
  for (auto _ : state) {
    DirectoryList list;
    FillList(list);
    benchmark::DoNotOptimize(list.GetTail());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Build_DirectoryList)->Name("BM_Build/DirectoryList")->Unit(benchmark::kMicrosecond);

void BM_Build_Vector(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Record> vector = FillVector();
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Build_Vector)->Name("BM_Build/Vector")->Unit(benchmark::kMicrosecond);

void BM_Sort_DirectoryList(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* list = new DirectoryList;
    FillList(*list);
    state.ResumeTiming();
    list->SortEntries([](const DirectoryEntry* a, const DirectoryEntry* b) { return std::strcmp(a->fileName, b->fileName); });
    benchmark::DoNotOptimize(list->GetHead());
    state.PauseTiming();
    delete list;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Sort_DirectoryList)->Name("BM_Sort/DirectoryList")->Unit(benchmark::kMicrosecond);

void BM_Sort_Vector(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* vector = new std::vector<Record>(FillVector());
    state.ResumeTiming();
    std::sort(vector->begin(), vector->end(), [](const Record& a, const Record& b) { return a.fileName < b.fileName; });
    benchmark::DoNotOptimize(vector->data());
    state.PauseTiming();
    delete vector;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Sort_Vector)->Name("BM_Sort/Vector")->Unit(benchmark::kMicrosecond);

void BM_ZXRWrite_DirectoryList(benchmark::State& state) {
  DirectoryList list;
  FillList(list);
  int64_t bytes = 0;
  for (auto _ : state) {
    CStr out;
    list.SerializeTo(out);
    bytes += out.Length();
    benchmark::DoNotOptimize(out.c_str());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ZXRWrite_DirectoryList)->Name("BM_ZXRWrite/DirectoryList")->Unit(benchmark::kMicrosecond);

void BM_ZXRWrite_GenericValue(benchmark::State& state) {
  const std::vector<Record> records = FillVector();
  int64_t bytes = 0;
  for (auto _ : state) {
    ZXRValue* value = ToGenericValue(records);
    CStr out;
    value->SerializeTo(out);
    bytes += out.Length();
    benchmark::DoNotOptimize(out.c_str());
    delete value;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ZXRWrite_GenericValue)->Name("BM_ZXRWrite/GenericValue")->Unit(benchmark::kMicrosecond);

// Both readers start from the same text: "<value>" and the list's form.
const std::string& WireText() {
  static const std::string text = [] {
    DirectoryList list;
    FillList(list);
    CStr out("<value>");
    list.SerializeTo(out);
    out.Append("</value>");
    return std::string(out.c_str(), out.Length());
  }();
  return text;
}

void BM_ZXRRead_DirectoryList(benchmark::State& state) {
  for (auto _ : state) {
    ZXMLDocument document;
    if (document.Parse(WireText().c_str(), false) != 1) state.SkipWithError("parse failed");
    DirectoryList list;
    list.DeserializeFrom(document.GetRoot());
    if (list.GetCount() != kEntries) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ZXRRead_DirectoryList)->Name("BM_ZXRRead/DirectoryList")->Unit(benchmark::kMicrosecond);

void BM_ZXRRead_GenericValue(benchmark::State& state) {
  for (auto _ : state) {
    ZXMLDocument document;
    if (document.Parse(WireText().c_str(), false) != 1) state.SkipWithError("parse failed");
    ZXRValue* value = ZXRValue::Deserialize(document.GetRoot());
    std::vector<Record> records = FromGenericValue(*value);
    delete value;
    if (records.size() != kEntries) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ZXRRead_GenericValue)->Name("BM_ZXRRead/GenericValue")->Unit(benchmark::kMicrosecond);

}  // namespace
