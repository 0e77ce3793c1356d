// The part of an in-process fake disk that the drive's benchmarks share:
// uploads are drained and dropped, every other change does nothing. A
// benchmark adds its own reads, entries and listings.
#pragma once

#include <vector>

#include "onlinedisk/ZorvikAPI.h"

class BenchDisk : public ZorvikAPI {
 public:
  void CreateDirectoryW(const CStr&, int32_t) override {}
  void WriteFile(const CStr&, int64_t, ZorvikGetDataCallback callback, void* context, bool, bool, const CStr*,
                 int64_t*, CStr*, int32_t, BackupJobConfig*) override {
    std::vector<char> buffer(1 << 20);
    uint32_t length = 0;
    while (callback(buffer.data(), length, static_cast<uint32_t>(buffer.size()), context)) {
    }
  }
  void SetFileAttributesW(const CStr&, const CStr&, int32_t) override {}
  void CopyMovePath(const CStr&, const CStr&, bool, bool, bool, int32_t) override {}
  void Delete(const CStr&, int32_t, BackupJobConfig*) override {}
  void StartArchiveCleanup(int32_t) override {}
  void StartConsistencyCheck() override {}
  CStr GetOperationReportXML() override { return CStr(); }
  OperationReport* GetOperationReport(OperationReport* report) override { return report; }
  bool HasAccess(int32_t) override { return true; }
};
