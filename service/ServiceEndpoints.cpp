#include "service/ServiceEndpoints.h"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>

#include "backup/BackupReports.h"
#include "core/ZVException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZorvikTraceFile.h"
#include "core/ZorvikPaths.h"
#include "net/EndpointSettings.h"

namespace {

// The value of a byte-count key, or fallback when the settings do not set it;
// anything but a positive decimal number is refused, naming the file.
int64_t ByteCount(const EndpointSettings& settings, const char* key, const CStr& path, int64_t fallback) {
  const CStr* value = settings.Find(key);
  if (value == nullptr) return fallback;
  errno = 0;
  char* end = nullptr;
  const long long bytes = std::strtoll(value->c_str(), &end, 10);
  if (end == value->c_str() || *end != 0 || errno != 0 || bytes <= 0) {
    ZV_THROW(xInvalidSettingsData, "%s: %s is not a positive number of bytes (\"%s\")", path.c_str(), key,
             value->c_str());
  }
  return bytes;
}

// The heap gives memory back once the calls that held it have ended. The
// allocator's own thresholds grow with the largest block freed: after one
// large call each worker's heap would keep tens of MiB free for good, and
// fifty workers that each once served a large call would keep gigabytes
// (the call-memory limit bounds what calls hold, not what the heap keeps).
// Fixed thresholds give blocks of kMapAbove bytes or more their own mapping,
// returned when freed, and trim a heap whose free top passes kTrimAbove.
void BoundHeapRetention() {
  constexpr int kMapAbove = 4 << 20;
  constexpr int kTrimAbove = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMapAbove);
  mallopt(M_TRIM_THRESHOLD, kTrimAbove);
}

}  // namespace

void ApplyServiceEndpoints(const CStr& dataFolder) {
  const CStr path = JoinPath(dataFolder, EndpointSettings::kFileName, true);
  const EndpointSettings settings = EndpointSettings::Load(path, true);
  ZXRDispatcher::Limits limits = ZXRDispatcher::GetDefaultLimits();
  limits.maxRequestBytes = ByteCount(settings, "RequestMaxBytes", path, limits.maxRequestBytes);
  limits.maxHeldBytes = ByteCount(settings, "CallMemoryMaxBytes", path, limits.maxHeldBytes);
  const int64_t traceLimit = ByteCount(settings, "TraceFileMaxBytes", path, GetTraceFileLimit());
  settings.ApplyNetSettings();
  ZXRDispatcher::SetDefaultLimits(limits);
  BoundHeapRetention();
  SetTraceFileLimit(traceLimit);
  if (const CStr* host = settings.Find("ReportHost")) BackupUtil::SetReportHost(*host);
  if (const CStr* host = settings.Find("EventHost")) BackupUtil::SetEventHost(*host);
}
