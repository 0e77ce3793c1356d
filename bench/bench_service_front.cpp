// The service front's poll: "GetEvents" with the "data" snapshot of a
// manager with 20 online disks and 40 backup jobs (two reports per disk, the
// next job, the logger check), side by side with "Ping" through the same
// front and dispatcher in the same run.
//
// Counters: CPU microseconds per call of each on the calling thread
// ("poll_us", "ping_us") and their ratio ("poll_vs_ping"; goal at most 50).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "manager/ZorvikManager.h"
#include "service/ZVService.h"
#include "service/ZVServiceProxy.h"

namespace {

constexpr int kDisks = 20;
constexpr int kJobsPerDisk = 2;
constexpr int kCalls = 400;

// The real manager with a fixed next job and no network check.
class BenchManager : public ZorvikManager {
 public:
  using ZorvikManager::ZorvikManager;
  bool GetNextBackupJobInfo(int64_t& time, CStr& name) override {
    time = 1700003600;
    name = "Nightly";
    return false;
  }
  bool IsOnline(bool, ZVException*&) override { return true; }
};

GlobalConfig* Configuration() {
  auto* global = new GlobalConfig();
  global->cacheDirectory.SetValue(CStr("/nonexistent/"));
  for (int d = 0; d < kDisks; ++d) {
    auto* bucket = new BucketConfig();
    bucket->bucketName.SetValue(CStr(("disk-" + std::to_string(d)).c_str()));
    global->buckets.Append(bucket);
    bucket->bucketID.SetValue(d + 1);
    for (int j = 0; j < kJobsPerDisk; ++j) {
      auto* job = new BackupJobConfig();
      job->jobName.SetValue(CStr(("job-" + std::to_string(j)).c_str()));
      bucket->AddBackupJob(job);
    }
  }
  return global;
}

CStr CallText(const char* method, int32_t handle = -1) {
  ZXRMethodCall call(method);
  if (handle >= 0) {
    call.AddIntParam("optionalManagerHandle", handle);
    call.AddInt64Param("lastLoggerModifiedTime", 0);
  }
  call.Finish();
  return call.GetText();
}

// The calling thread's CPU time, so that a busy machine does not count.
double ThreadMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double MicrosPerCall(ZVServiceProxy& front, ZVCaller caller, const CStr& text) {
  const double start = ThreadMicros();
  for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(front.HandleRequestXml(caller, text.c_str()));
  return (ThreadMicros() - start) / kCalls;
}

void BM_GetEventsWithData(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_service_front_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  {
    ZVServiceEnvironment environment;
    environment.isOnline = [](const CStr&) { return true; };
    environment.createManager = [](ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate) {
      return new BenchManager(events, delegate);
    };
    environment.dataFolder = folder.string().c_str();
    ZVService service(1, nullptr, 0, environment);
    service.GetManager()->SetConfig(Configuration());
    ZVServiceProxy& front = *service.GetFrontProxy();
    const int caller = 0;
    ZXRMethodCall hello("Hello");
    hello.AddParam("name", ZVServiceProxy::kProductName);
    hello.AddIntParam("major", 3);
    hello.AddIntParam("minor", 97);
    hello.Finish();
    front.HandleRequestXml(&caller, hello.GetText().c_str());
    const CStr ping = CallText("Ping");
    const CStr poll = CallText("GetEvents", front.GetManagerHandle());
    double pingUs = 0, pollUs = 0;
    for (auto _ : state) {
      pingUs = MicrosPerCall(front, &caller, ping);
      pollUs = MicrosPerCall(front, &caller, poll);
    }
    state.counters["ping_us"] = pingUs;
    state.counters["poll_us"] = pollUs;
    state.counters["poll_vs_ping"] = pollUs / pingUs;
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GetEventsWithData)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
