// The interface through which the manager reports to its front end, and the
// process-wide places where the trace log finds it.
//
// The service's proxy object implements it by queueing events for the
// connected monitors; the monitor application implements it by showing them.
// Events are raised on whatever thread runs the reporting code (the think
// thread, request threads, task threads), at any time and possibly while the
// manager's lock is held: an implementation accepts calls from any thread and
// never waits for a thread that needs the manager. Calls return nothing and
// report no failure; text arguments are UTF-8 and the callee copies what it
// keeps.
//
// The three trace-log operations are required of every sink; the others do
// nothing unless a sink cares for them (a sink that only shows the trace, as
// the tests' sinks do, leaves them alone).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/CStr.h"

class ZVException;
class BackupThreadSearchData;
class DeletedFileList;

// What a backup search hands its requester: the found files and the files
// deleted since the last backup. Both are the caller's; the callee copies
// what it keeps.
class BackupJobEvents {
 public:
  virtual ~BackupJobEvents() = default;
  virtual void OnBackupFileList(BackupThreadSearchData* /*searchData*/, DeletedFileList* /*deletedFiles*/,
                                int32_t /*bucketID*/, int32_t /*backupJobID*/, int32_t /*notifyParam*/) {}
};

// The event names under which the service queues each operation for the
// monitors.
namespace ZorvikManagerEventNames {
inline constexpr const char* kBackupFileList = "backupFileList";
inline constexpr const char* kConfigurationChanged = "configurationChanged";
inline constexpr const char* kDebugPrint = "debugPrint";
inline constexpr const char* kException = "exception";
inline constexpr const char* kClearException = "clearException";
inline constexpr const char* kMapDrive = "mapDrive";
inline constexpr const char* kUnmapDrive = "unmapDrive";
inline constexpr const char* kFileSync = "fileSync";
inline constexpr const char* kRefreshSyncFolderIcon = "refreshSyncFolderIcon";
inline constexpr const char* kMoveToTrashOrDelete = "moveToTrashOrDelete";
inline constexpr const char* kShowConfiguration = "showConfiguration";
}  // namespace ZorvikManagerEventNames

class ZorvikManagerEvents : public BackupJobEvents {
 public:
  ~ZorvikManagerEvents() override = default;
  // OnBackupFileList comes from BackupJobEvents.
  virtual void OnConfigurationChanged() {}
  // One trace line, ending in a newline.
  virtual void OnDebugPrint(const CStr& line) = 0;
  // severity: 0 information, 1 warning, 2 error.
  virtual void OnException(int severity, const ZVException& e, const CStr& message) = 0;
  virtual void OnClearException(uint32_t exceptionActivityID) = 0;
  // skipPrefix: the online disk's path on the local WebDAV server; localPath:
  // the drive (mount point) to map it to.
  virtual void OnMapDrive(const CStr& /*skipPrefix*/, int32_t /*port*/, const CStr& /*localPath*/,
                          bool /*localhostDriveMapping*/) {}
  virtual void OnUnmapDrive(const CStr& /*path*/) {}
  // A synced path changed: fse and fso are the sync event and its object kind.
  virtual void OnFileSync(const CStr& /*path*/, int32_t /*fse*/, int32_t /*fso*/) {}
  virtual void OnRefreshSyncFolderIcon(const CStr& /*path*/) {}
  virtual void OnMoveToTrashOrDelete(const CStr& /*path*/) {}
  // Raised by nothing in the service; the monitor's windows use it.
  virtual void OnShowConfiguration(int32_t /*sc*/) {}
};

// What the manager asks of its host.
class ZorvikManagerDelegate {
 public:
  virtual ~ZorvikManagerDelegate() = default;
  // The proxy server text the host's own relay connection uses; empty when
  // none.
  virtual CStr GetProxyServer() = 0;
};

// The service object's exception report (the service host writes it to the
// system log).
class IZVServiceExceptionReport {
 public:
  virtual ~IZVServiceExceptionReport() = default;
  virtual void ReportServiceException(int severity, const ZVException& e, const CStr& message) = 0;
};

// Where the trace log looks for its sink at every call, without a lock:
// the monitor application's events when the application object exists,
// otherwise the events delegate of the process's manager, when there is one.
// The owners set these when they are built and clear them before they go.
// A setter returns once no thread is handing a trace line or an exception
// report to the sink it replaced (a sink must not call a setter itself).
namespace ZorvikProcessSinks {
// Set by the monitor application for its lifetime.
void SetApplicationEvents(ZorvikManagerEvents* events);
// Set by the manager's constructor to its events delegate (may be null),
// cleared by its destructor.
void SetManagerEvents(ZorvikManagerEvents* events);
// Set by the service host while a service object runs.
void SetServiceReport(IZVServiceExceptionReport* report);

// The sink of the process now: the application's events, else the manager's.
ZorvikManagerEvents* CurrentEvents();
IZVServiceExceptionReport* CurrentServiceReport();
}  // namespace ZorvikProcessSinks
