// The XML document model and ZXR in process: parsing and writing a large
// storage listing (MB/s), whole call round trips per second (a call
// built, written, parsed, dispatched to an object, answered, and its
// response read back), and a streamed call whose one attribute spans the
// whole body (1, 4 and 16 MiB read in 4095-byte pieces): its MB/s must stay
// about the same at every size (parse time linear in the size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ZXMLDocument.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"

namespace {

// A bucket listing of n objects, about 330 bytes per object.
std::string Listing(int n) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult "
      "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bucket</Name><Prefix>backup/</Prefix>"
      "<MaxKeys>1000</MaxKeys><IsTruncated>false</IsTruncated>";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    xml += "<Contents><Key>backup/vault/chunks/" + k + "/c" + k +
           ".dat</Key><LastModified>2024-05-01T10:00:00.000Z</LastModified>"
           "<ETag>&quot;0cc175b9c0f1b6a831c399e269772661&quot;</ETag><Size>" +
           std::to_string(1048576 + i) +
           "</Size><Owner><ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeebf76c078efc7c6caea54ba06a</ID>"
           "<DisplayName>owner</DisplayName></Owner><StorageClass>STANDARD</StorageClass></Contents>";
  }
  return xml + "</ListBucketResult>";
}

const std::string& BigListing() {
  static const std::string listing = Listing(20000);
  return listing;
}

void BM_XmlParseListing(benchmark::State& state) {
  const std::string& text = BigListing();
  for (auto _ : state) {
    ZXMLDocument document;
    if (document.Parse(text.c_str(), true) != 1) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(document.GetRoot());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlParseListing)->Unit(benchmark::kMillisecond);

void BM_XmlWriteListing(benchmark::State& state) {
  ZXMLDocument document;
  if (document.Parse(BigListing().c_str(), false) != 1) state.SkipWithError("parse failed");
  int64_t bytes = 0;
  for (auto _ : state) {
    const CStr text = document.ToString();
    bytes += text.Length();
    benchmark::DoNotOptimize(text.c_str());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_XmlWriteListing)->Unit(benchmark::kMillisecond);

// Answers with the sum of its int parameters and its string parameter.
class Adder : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    const int32_t a = ZXRValue::IntFromValueXml(call.GetElementForParamByName("a"));
    const int64_t b = ZXRValue::Int64FromValueXml(call.GetElementForParamByName("b"));
    const CStr name = call.GetStringParam("name");
    const bool flag = ZXRValue::BoolFromValueXml(call.GetElementForParamByName("flag"));
    response.AddInt64Param("return", a + b + (flag ? 1 : 0));
    response.AddParam("name", name.c_str());
  }
};

void BM_ZxrCallRoundTrip(benchmark::State& state) {
  ZXRDispatcher dispatcher;
  Adder adder;
  const int32_t handle = dispatcher.RegisterCallable(&adder);
  int64_t sum = 0;
  for (auto _ : state) {
    ZXRMethodCall call("mgr.Add");
    call.AddIntParam("objectHandle", handle);
    call.AddIntParam("a", 40);
    call.AddInt64Param("b", 1LL << 40);
    call.AddParam("name", "C:\\Backups\\Daily & weekly <job>");
    call.AddBoolParam("flag", true);
    call.Finish();
    const CStr reply = dispatcher.HandleRequestXml(nullptr, call.GetText().c_str());
    ZXRMethodResponse response;
    response.Deserialize(reply.c_str());
    sum += ZXRValue::Int64FromValueXml(response.GetElementForParamByName("return"));
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ZxrCallRoundTrip);

// Hands out a text in the reader's largest pieces.
struct BodyPieces {
  const std::string* text;
  size_t at = 0;

  static bool Read(char* buffer, int32_t* count, int32_t maximum, void* context) {
    auto* self = static_cast<BodyPieces*>(context);
    const size_t n = std::min(static_cast<size_t>(maximum), self->text->size() - self->at);
    std::memcpy(buffer, self->text->data() + self->at, n);
    self->at += n;
    *count = static_cast<int32_t>(n);
    return n > 0;
  }
};

class AnswersAnything : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall&, ZXRMethodResponse& response) override {
    response.AddParam("return", "ok");
  }
};

void BM_ZxrStreamLongAttribute(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>m</methodName><params a=\"" +
                           std::string(size, 'a') + "\"></params></methodCall>";
  ZXRDispatcher dispatcher;
  AnswersAnything target;
  for (auto _ : state) {
    BodyPieces pieces{&body};
    benchmark::DoNotOptimize(dispatcher.HandleRequestStream(&target, &BodyPieces::Read, &pieces));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ZxrStreamLongAttribute)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
