// ZVLoggerProxy: the monitor's IZVLogger. The log viewer lists the service's
// daily operation logs and reads them, the backup log and the operation log
// of one backup; each method is one synchronous "logger." call addressed by
// the handle "logger.Create" gave, waiting ZXRTransport::kDefaultTimeout.
//
// Failures reach the caller, except GetLastModifiedTime (reported above
// trace level 3, answers 0) and the destructor's "logger.Delete" (reported
// above level 1). A "return" text that does not parse is 10
// "xXMLParseFailed" with the method's message and the XML parser's text.
#pragma once

#include <cstdint>

#include "core/IZVLogger.h"

class ZVLoggerProxy final : public IZVLogger {
 public:
  // "logger.Create" without parameters; a new proxy for the reply's
  // "objectHandle". A fault of the service gets the frame
  // "ZVLoggerProxy::Create"; transport failures pass unchanged.
  static ZVLoggerProxy* Create();
  // "logger.Delete"; nothing leaves it.
  ~ZVLoggerProxy();
  ZVLoggerProxy(const ZVLoggerProxy&) = delete;
  ZVLoggerProxy& operator=(const ZVLoggerProxy&) = delete;

  // The backup log's modification time; 0 on failure. The wire carries it
  // as a 32-bit int.
  int64_t GetLastModifiedTime() override;
  ZorvikList<ZFoundFile, ZNullMutex>* EnumerateOperationLogFiles() override;
  OperationInfoList* LoadOperationLog(const char* fileName) override;
  // An empty list (never null) for a backup log without entries.
  BackupLogList* LoadBackupLog() override;
  OperationInfoList* LoadBackupOperationLog(int32_t backupId) override;

  int32_t GetObjectHandle() const { return objectHandle_; }

 private:
  explicit ZVLoggerProxy(int32_t objectHandle) : objectHandle_(objectHandle) {}

  const int32_t objectHandle_;
};
