// CacheDB: directory entries of cached listings, key values and the
// persistent write-back queue.
#include <memory>

#include "core/ZVException.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/CacheDBBind.h"

// --- directory entries ------------------------------------------------------------

void CacheDB::AddUpdateDirectoryEntry(int64_t cacheid, const DirectoryEntry& entry) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kUpsertDirEntry);
  SqlStatement statement(s);
  const CStr name(entry.GetBaseName());
  BindInt64(s, "@parentid", cacheid);
  BindText(s, "@filename", name);
  BindInt64(s, "@size", entry.fileSize);
  BindInt64(s, "@blksize", entry.blockSize);
  BindInt64(s, "@modtime", entry.modifiedTime);
  BindInt64(s, "@isdir", entry.isDirectory ? 1 : 0);
  BindText(s, "@attributes", entry.attributes);
  BindTextOrNull(s, "@marker", entry.marker);
  StepWithErrorHandling(statement, "AddUpdateDirectoryEntry");
}

void CacheDB::UpdateDirectoryEntryModifiedTime(int64_t cacheid, const CStr& name, int64_t modtime) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kSetDirEntryModtime);
  SqlStatement statement(s);
  BindInt64(s, "@modtime", modtime);
  BindInt64(s, "@parentid", cacheid);
  BindText(s, "@filename", name);
  StepWithErrorHandling(statement, "UpdateDirectoryEntryModifiedTime");
}

void CacheDB::RemoveDirectoryEntry(int64_t cacheid, const CStr& name) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kDeleteDirEntry);
  SqlStatement statement(s);
  BindInt64(s, "@parentid", cacheid);
  BindText(s, "@filename", name);
  StepWithErrorHandling(statement, "RemoveDirectoryEntry");
}

// Columns: filename, size, blksize, modtime, isdir, attributes, marker. The
// entry goes into list when one is given, else onto the heap.
DirectoryEntry* CacheDB::DirectoryEntryFromRow(sqlite3_stmt* s, const CStr& directoryPath, DirectoryList* list) {
  const CStr fileName = ColumnText(s, 0);
  if (fileName.Length() + directoryPath.Length() + 1 > kMaxEntryPathLength) {
    ZV_THROW(xInvalidFilename, "File path too long: %!/%!", directoryPath, fileName);
  }
  CStr name = directoryPath;
  name += "/";
  name += fileName;
  const bool isDirectory = sqlite3_column_int64(s, 4) == 1;
  const int64_t size = sqlite3_column_int64(s, 1);
  const int64_t modtime = sqlite3_column_int64(s, 3);
  const auto blockSize = static_cast<int32_t>(sqlite3_column_int64(s, 2));
  DirectoryEntry* entry = list != nullptr ? list->AddEntry(name.c_str(), isDirectory, size, modtime, blockSize)
                                          : new DirectoryEntry(name.c_str(), isDirectory, size, modtime, blockSize);
  CStr attributes = ColumnText(s, 5);
  if (!attributes.IsEmpty()) entry->attributes = attributes;
  const auto* marker = reinterpret_cast<const char*>(sqlite3_column_text(s, 6));
  if (marker != nullptr && *marker != '\0') entry->SetMarker(marker);
  return entry;
}

DirectoryEntry* CacheDB::GetDatabaseDirectoryEntry(int64_t cacheid, const CStr& name, const CStr& directoryPath) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kDirEntry);
  SqlStatement statement(s);
  BindInt64(s, "@parentid", cacheid);
  BindText(s, "@filename", name);
  DirectoryEntryPtr entry;
  try {
    while (StepWithErrorHandling(statement, "GetDatabaseDirectoryEntry")) {
      if (!entry) entry.reset(DirectoryEntryFromRow(s, directoryPath, nullptr));
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return entry.release();
}

DirectoryList* CacheDB::GetDatabaseDirectoryListing(int64_t cacheid, const CStr& directoryPath) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kDirListing);
  SqlStatement statement(s);
  BindInt64(s, "@parentid", cacheid);
  auto list = std::make_unique<DirectoryList>();
  try {
    while (StepWithErrorHandling(statement, "GetDatabaseDirectoryListing")) {
      DirectoryEntryFromRow(s, directoryPath, list.get());
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return list.release();
}

// --- key values ------------------------------------------------------------------

void CacheDB::AddUpdateKeyValue(const CStr& key, const CStr& value) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kPutKeyValue);
  SqlStatement statement(s);
  BindText(s, "@key", key);
  BindText(s, "@value", value);
  StepWithErrorHandling(statement, "AddUpdateKeyValue");
}

bool CacheDB::GetKeyValue(const CStr& key, CStr& value) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kGetKeyValue);
  SqlStatement statement(s);
  BindText(s, "@key", key);
  bool found = false;
  while (StepWithErrorHandling(statement, "GetKeyValue")) {
    if (!found) value = ColumnText(s, 0);
    found = true;
  }
  return found;
}

// --- queued operations ----------------------------------------------------------------

void CacheDB::GetQueuedOperations(QueuedOperationList& queue, QueuedOperationPool& pool) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kQueueAll);
  SqlStatement statement(s);
  // Lock order: the database, then the queue; this runs before the
  // write-back worker and its callers exist.
  ZFastMutexLock holdQueue(queue.GetLock());
  while (StepWithErrorHandling(statement, "GetQueuedOperations")) {
    QueuedOperation* operation = pool.Alloc();
    operation->operationid = sqlite3_column_int64(s, 0);
    operation->optype = sqlite3_column_int(s, 1);
    operation->path = ColumnText(s, 2);
    operation->srcpath = ColumnText(s, 3);
    operation->filesize = sqlite3_column_int64(s, 4);
    operation->attributes = ColumnText(s, 5);
    operation->attrset = sqlite3_column_int64(s, 6) == 1;
    operation->inProgress = false;
    queue.Append(operation);
  }
}

int64_t CacheDB::AddQueuedOperation(QueuedOperation& operation) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kQueueInsert);
  DurableScope durable(*this);
  {
    SqlStatement statement(s);
    BindInt64(s, "@optype", operation.optype);
    BindText(s, "@path", operation.path);
    BindText(s, "@srcpath", operation.srcpath);
    BindInt64(s, "@filesize", operation.filesize);
    BindText(s, "@attributes", operation.attributes);
    BindInt64(s, "@attrset", operation.attrset ? 1 : 0);
    StepWithErrorHandling(statement, "AddQueuedOperation");
  }
  operation.operationid = sqlite3_last_insert_rowid(db_);
  return operation.operationid;
}

void CacheDB::DeleteQueuedOperation(int64_t operationid) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kQueueDelete);
  DurableScope durable(*this);
  SqlStatement statement(s);
  BindInt64(s, "@operationid", operationid);
  StepWithErrorHandling(statement, "DeleteQueuedOperation");
}

void CacheDB::UpdateQueuedOperationAttributes(int64_t operationid, const CStr& attributes) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kQueueSetAttributes);
  DurableScope durable(*this);
  SqlStatement statement(s);
  BindText(s, "@attributes", attributes);
  BindInt64(s, "@operationid", operationid);
  StepWithErrorHandling(statement, "UpdateQueuedOperationAttributes");
}
