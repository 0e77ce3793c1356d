// ZProxiedEvent: one manager event as the monitor received it from a
// "GetEvents" reply, waiting in the manager proxy's queue until the GUI
// thread hands it to the application's ZorvikManagerEvents.
//
// Which fields an event fills depends on its type name (the names of
// ZorvikManagerEventNames); the others keep their initial values (empty
// texts, 0, false, null). Every text is outside input and stays a text here:
// what the monitor may do with a path is decided by the sink.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class BackupThreadSearchData;
class DeletedFileList;
class ZVException;

class ZProxiedEvent {
 public:
  explicit ZProxiedEvent(const char* eventType) : typeName(eventType) {}
  // Deletes the exception, the search data and the deleted-file list.
  virtual ~ZProxiedEvent();
  ZProxiedEvent(const ZProxiedEvent&) = delete;
  ZProxiedEvent& operator=(const ZProxiedEvent&) = delete;

  CStr typeName;
  // "debugPrint" line, "unmapDrive" drive, "moveToTrashOrDelete" path,
  // "exception" description.
  CStr text;
  // "clearException" number, "exception" severity, "showConfiguration" sc.
  int32_t code = 0;
  ZVException* exception = nullptr;  // owned; "exception" only

  // "mapDrive".
  CStr skipPrefix;
  int32_t port = 0;
  CStr localPath;
  bool localhostDriveMapping = false;

  // "backupFileList": owned by the event; the sink gets them for the call
  // and copies what it keeps, as every BackupJobEvents callee does.
  BackupThreadSearchData* searchData = nullptr;
  DeletedFileList* deletedFiles = nullptr;
  int32_t bucketId = 0;
  int32_t backupJobId = 0;
  int32_t notifyParam = 0;

  // "fileSync".
  CStr syncPath;
  int32_t fse = 0;
  int32_t fso = 0;

  // "refreshSyncFolderIcon".
  CStr refreshPath;

  ZProxiedEvent* prev = nullptr;
  ZProxiedEvent* next = nullptr;
};
