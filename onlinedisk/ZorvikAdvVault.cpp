// Backup vaults on the advanced layout: name records, database archives in
// parts, chunks, deletion of a whole vault, and the choice between
// server-side and client-side garbage collection.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/BaseStorageRequest.h"
#include "net/ServerSideSettings.h"
#include "net/ZorvikServerRequest.h"
#include "onlinedisk/EncryptionHeaders.h"
#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

constexpr int64_t kDatabaseDeltaMinimum = 0x100000;

// Collects the objects of one listing.
struct ListedObject {
  CStr name;
  int64_t size = 0;
};
struct ListingCollector {
  std::vector<ListedObject> objects;
  size_t limit = 0;  // 0: no limit
};
bool CollectObject(int32_t isPrefix, const char* name, int64_t size, int64_t, const char*, void* data) {
  auto& collector = *static_cast<ListingCollector*>(data);
  if (isPrefix != 0) return true;
  collector.objects.push_back({CStr(name), size});
  return collector.limit == 0 || collector.objects.size() < collector.limit;
}

// A chunk read: the caller's consumer behind the cancel check and progress.
struct ChunkRead {
  ZorvikReadDataCallback consumer = nullptr;
  void* consumerContext = nullptr;
  ActiveOperation* operation = nullptr;
};
void ReadChunkFileOnData(char* data, uint32_t length, const ZorvikReadProgress& progress) {
  auto& read = *static_cast<ChunkRead*>(progress.context);
  if (read.operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  ZorvikReadProgress forwarded = progress;
  forwarded.context = read.consumerContext;
  read.consumer(data, length, forwarded);
  read.operation->progress += length;
  if (progress.totalSize >= 0) read.operation->maxProgress = progress.totalSize;
}

struct ChunkWrite {
  ZorvikGetDataCallback source = nullptr;
  void* sourceContext = nullptr;
  ActiveOperation* operation = nullptr;
};
bool WriteChunkFileGetData(char* buffer, uint32_t& length, uint32_t capacity, void* data) {
  auto& write = *static_cast<ChunkWrite*>(data);
  if (write.operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  if (!write.source(buffer, length, capacity, write.sourceContext)) return false;
  write.operation->progress += length;
  return true;
}

// Hands at most limit bytes of a source on, then answers no more data.
struct PartSource {
  ZorvikGetDataCallback source = nullptr;
  void* sourceContext = nullptr;
  int64_t remaining = 0;
};
bool PartGetData(char* buffer, uint32_t& length, uint32_t capacity, void* data) {
  auto& part = *static_cast<PartSource*>(data);
  if (part.remaining <= 0) return false;
  const auto most = static_cast<uint32_t>(std::min<int64_t>(capacity, part.remaining));
  length = 0;
  if (!part.source(buffer, length, most, part.sourceContext)) return false;
  part.remaining -= length;
  return true;
}

void ReportSkipped(ZVException& e, const char* message) {
  e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
  ZREPORT(3, 1, e, "%s", message);
}

}  // namespace

// --- names -----------------------------------------------------------------------------------

BackupVaultInfo* ZorvikAdv::ParseBlockBackupName(const char* objectName) {
  return BackupUtil::ParseBackupNamesObjectName(objectName != nullptr ? objectName : "");
}

ChunkFileInfo* ZorvikAdv::ParseChunkFileName(const CStr& vaultGUID, const char* objectName, int64_t size) {
  const char* slash = std::strrchr(objectName, '/');
  if (slash == nullptr) ZV_THROW(xInvalidFilename, "Invalid chunk file: %s", objectName);
  auto info = std::make_unique<ChunkFileInfo>();
  info->backupGUID = vaultGUID;
  info->chunkID = std::strtoll(slash + 1, nullptr, 10);
  info->size = size;
  return info.release();
}

void ZorvikAdv::ParseChunkObject(const char* objectName, CStr& vaultGUID, int64_t& chunkID) {
  std::string_view rest(objectName);
  std::string_view fields[4];
  for (int32_t i = 0; i < 4; ++i) {
    const size_t slash = rest.find('/');
    fields[i] = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  if (fields[1].empty() || fields[3].empty()) ZV_THROW(xInvalidFilename, "Invalid Chunk Filename: %s", objectName);
  vaultGUID = CStr(fields[1].data(), static_cast<uint32_t>(fields[1].size()), 0);
  chunkID = std::strtoll(std::string(fields[3]).c_str(), nullptr, 10);
}

// --- helpers -------------------------------------------------------------------------------------

CStr ZorvikAdv::ServerSetting(const char* name, const char* defaultValue) {
  if (serverSetting_) return serverSetting_(name, defaultValue);
  const BucketConfig* config = GetConfiguration();
  CStr proxy;
  if (config != nullptr && config->globalConfig != nullptr) proxy = config->globalConfig->proxyServer.GetProxyURL();
  return ServerSideSettings::GetShared().GetSetting(name, defaultValue, proxy.c_str());
}

void ZorvikAdv::LogVault(int32_t kind, int32_t logID, const CStr& name, int64_t size, int64_t bytes,
                         int64_t startTime) {
  LogOperation(kind, logID, name, size, bytes, startTime, "OK", "");
}

// --- listings ------------------------------------------------------------------------------------

BackupVaultInfoList* ZorvikAdv::GetBackupVaultList() {
  InFlight inside(*this);
  ListingCollector listing;
  try {
    RequestUse use(*this);
    ZV_ASSERT(GetStorageRequest() != nullptr);
    GetStorageRequest()->GetObjectListCB(BackupUtil::GetBackupNamesPrefix().c_str(), CollectObject, &listing, nullptr,
                                         0, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  auto list = std::make_unique<BackupVaultInfoList>();
  for (const ListedObject& object : listing.objects) {
    try {
      list->Append(ParseBlockBackupName(object.name.c_str()));
    } catch (ZVException& e) {
      ReportSkipped(e, "Failed to parse backup name");
    }
  }
  return list.release();
}

BackupGCJournalInfoList* ZorvikAdv::GetBackupGCJournals(const CStr& vaultGUID) {
  InFlight inside(*this);
  ListingCollector listing;
  try {
    RequestUse use(*this);
    ZV_ASSERT(GetStorageRequest() != nullptr);
    GetStorageRequest()->GetObjectListCB(BackupUtil::GetBackupObjectPrefix(vaultGUID.c_str(), true).c_str(),
                                         CollectObject, &listing, nullptr, 0, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  auto list = std::make_unique<BackupGCJournalInfoList>();
  for (const ListedObject& object : listing.objects) {
    try {
      auto info = std::make_unique<BackupGCJournalInfo>();
      info->backupGUID = vaultGUID;
      info->index = BackupUtil::GetBackupID(object.name.c_str());
      info->size = object.size;
      list->Append(info.release());
    } catch (ZVException& e) {
      ReportSkipped(e, "Failed to parse cleanup journal name");
    }
  }
  return list.release();
}

BackupDatabaseInfoList* ZorvikAdv::GetBackupDatabases(const CStr& vaultGUID) {
  InFlight inside(*this);
  ListingCollector listing;
  std::unique_ptr<BackupGCJournalInfoList> journals;
  try {
    {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != nullptr);
      GetStorageRequest()->GetObjectListCB(BackupUtil::GetBackupObjectPrefix(vaultGUID.c_str(), false).c_str(),
                                           CollectObject, &listing, nullptr, 0, nullptr);
    }
    journals.reset(GetBackupGCJournals(vaultGUID));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  auto list = std::make_unique<BackupDatabaseInfoList>();
  for (const ListedObject& object : listing.objects) {
    try {
      BackupDatabaseInfo info;
      info.backupGUID = vaultGUID;
      info.index = BackupUtil::GetBackupID(object.name.c_str());
      info.size = object.size;
      BackupDatabaseInfo* known = nullptr;
      for (BackupDatabaseInfo* d = list->GetHead(); d != nullptr && known == nullptr; d = list->Next(d)) {
        if (d->CanMerge(info)) known = d;
      }
      if (known != nullptr) {
        known->MergeWith(info);
        continue;
      }
      for (BackupGCJournalInfo* j = journals->GetHead(); j != nullptr; j = journals->Next(j)) {
        if (j->index == info.index && j->backupGUID.View() == vaultGUID.View()) info.hasJournal = true;
      }
      auto added = std::make_unique<BackupDatabaseInfo>();
      added->backupGUID = info.backupGUID;
      added->index = info.index;
      added->size = info.size;
      added->hasJournal = info.hasJournal;
      list->Append(added.release());
    } catch (ZVException& e) {
      ReportSkipped(e, "Failed to parse backup database name");
    }
  }
  return list.release();
}

ChunkFileInfoList* ZorvikAdv::GetChunkFileList(const CStr& vaultGUID, int32_t maximumCount) {
  InFlight inside(*this);
  ListingCollector listing;
  listing.limit = maximumCount > 0 ? static_cast<size_t>(maximumCount) : 0;
  try {
    RequestUse use(*this);
    ZV_ASSERT(GetStorageRequest() != nullptr);
    GetStorageRequest()->GetObjectListCB(BackupUtil::GetChunkPrefix(vaultGUID.c_str()).c_str(), CollectObject, &listing,
                                         nullptr, maximumCount, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  auto list = std::make_unique<ChunkFileInfoList>();
  for (const ListedObject& object : listing.objects) {
    try {
      list->Append(ParseChunkFileName(vaultGUID, object.name.c_str(), object.size));
    } catch (ZVException& e) {
      ReportSkipped(e, "Failed to parse chunk file name");
    }
  }
  return list.release();
}

// --- database archives -------------------------------------------------------------------------------

void ZorvikAdv::ReadBackupDatabase(const CStr& vaultGUID, int32_t index, bool journal, ZorvikReadDataCallback consumer,
                                   void* consumerContext, int32_t logID) {
  InFlight inside(*this);
  try {
    int32_t parts = 0;
    {
      std::unique_ptr<BackupDatabaseInfoList> databases(GetBackupDatabases(vaultGUID));
      for (BackupDatabaseInfo* d = databases->GetHead(); d != nullptr; d = databases->Next(d)) {
        if (d->index == index) parts = d->parts;
      }
    }
    if (parts < 1) ZV_THROW(xMissingBackupVault, "%s", "Could not find backup vault database object");
    for (int32_t part = 0; part < parts; ++part) {
      const CStr name = BackupUtil::GetBackupDBObjectName(vaultGUID.c_str(), index, journal, part);
      ActiveOperation operation;
      operation.Start(otRead, "Backup Database", nullptr, Now());
      const int64_t startTime = operation.startTime.load();
      NetworkReadContext read;
      read.consumer = consumer;
      read.consumerData = consumerContext;
      read.operation = &operation;
      read.keyManager = &keys;
      read.metadataPrefix = GetMetadataPrefix();
      try {
        NetworkReadObject(name, OnNetworkReadData, ReadEncryptionHeaders, &read);
      } catch (ZVException& e) {
        HandleFailure(e, kLogRead, logID, name, read.length, read.bytesReceived, startTime);
        throw;
      }
      LogVault(kLogRead, logID, name, read.length, read.bytesReceived, startTime);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t ZorvikAdv::WriteBackupDatabase(const CStr& vaultGUID, int32_t index, int32_t previousIndex, bool journal,
                                       int64_t size, ZorvikGetDataCallback source, void* sourceContext, int32_t logID) {
  InFlight inside(*this);
  const CStr path("Backup Database");
  ActiveOperation operation;
  operation.Start(otWrite, path.c_str(), nullptr, Now());
  const int64_t startTime = operation.startTime.load();
  int64_t written = 0;
  try {
    int32_t part = 0;
    do {
      const int64_t partSize = std::min<int64_t>(size - written, vaultPartSize_);
      written += WriteBackupDatabaseHelper(vaultGUID, index, previousIndex, journal, partSize, source, part,
                                           sourceContext, operation);
      ++part;
    } while (written < size && !operation.cancelled.load());
  } catch (ZVException& e) {
    HandleFailure(e, kLogWrite, logID, path, size, written, startTime);
    ZV_RETHROW(e);
  }
  LogVault(kLogWrite, logID, path, size, written, startTime);
  return written;
}

int64_t ZorvikAdv::WriteBackupDatabaseHelper(const CStr& vaultGUID, int32_t index, int32_t previousIndex, bool journal,
                                             int64_t partSize, ZorvikGetDataCallback source, int32_t part,
                                             void* sourceContext, ActiveOperation& operation) {
  const CStr name = BackupUtil::GetBackupDBObjectName(vaultGUID.c_str(), index, journal, part);
  BucketConfig* config = GetConfiguration();
  ZV_ASSERT(config != nullptr);
  CStr configGUID;
  CStr loginTicket;
  if (config->globalConfig != nullptr) {
    configGUID = config->globalConfig->configGUID.GetValue();
    loginTicket = config->globalConfig->loginTicket.GetValue();
  }
  const bool encrypt = !keys.GetEncryptionKey().IsEmpty();
  // Only plain data is updated block by block (EncryptionHeaders.h).
  bool delta = partSize >= kDatabaseDeltaMinimum && config->deltaUpdates.GetValue() && !loginTicket.IsEmpty() &&
               previousIndex > 0 && !encrypt && GetServerRequest() != nullptr;
  CStr previousName;
  UpdateInfo update;
  if (delta) {
    previousName = BackupUtil::GetBackupDBObjectName(vaultGUID.c_str(), previousIndex, journal, part);
    operation.progress = 0;
    operation.maxProgress = partSize;
    operation.Restart(otStartUpdate, Now());
    try {
      delta = GetServerRequest()->StartUpdate(configGUID.c_str(), previousName.c_str(), update, &operation);
    } catch (ZVException& e) {
      delta = false;
      if (e.GetResultCode() != 404) ReportSkipped(e, "Database file update failed (falling back to normal upload)");
    }
    operation.Restart(otWrite, Now());
  }
  operation.progress = 0;
  operation.maxProgress = partSize;
  CStr headers;
  StoredEncryptionValues stored;
  stored.crypt = update.cryptType;
  stored.salt = update.cryptSalt;
  const CStr prefix = GetMetadataPrefix();
  WriteEncryptionHeaders(encrypt, delta, headers, operation, delta ? &stored : nullptr, nullptr, keys, prefix.c_str());

  PartSource partSource{source, sourceContext, partSize};
  NetworkWriteContext write;
  write.source = PartGetData;
  write.sourceData = &partSource;
  write.operation = &operation;
  if (delta) {
    operation.Restart(otWriteUpdate, Now());
    CStr etag;
    bool changed = true;
    int64_t sent = 0;
    GetServerRequest()->UpdateFile(configGUID.c_str(), name.c_str(), update, partSize, OnNetworkWriteFileGetData,
                                   &write, &operation, headers.c_str(), etag, true, &sent, changed);
    if (!changed) {
      // Nothing changed against the previous part: it becomes this part.
      ActiveOperation copy;
      copy.Start(otCopyFile, "Backup Database", nullptr, Now());
      FastObjectCopy(previousName, previousName, name, nullptr, copy, nullptr, nullptr);
    }
    return partSize;
  }
  RequestUse use(*this);
  ZV_ASSERT(GetStorageRequest() != nullptr);
  GetStorageRequest()->WriteFile(name.c_str(), partSize, OnNetworkWriteFileGetData, &write, false, headers.c_str(),
                                 nullptr);
  return partSize;
}

void ZorvikAdv::DeleteBackupDatabase(const CStr& vaultGUID, int32_t index, int32_t logID) {
  InFlight inside(*this);
  try {
    const CStr rootDBBlockPath = BackupUtil::GetBackupDBObjectName(vaultGUID.c_str(), index, false, 0);
    const CStr rootGCBlockPath = BackupUtil::GetBackupDBObjectName(vaultGUID.c_str(), index, true, 0);
    ZV_ASSERT(!rootDBBlockPath.IsEmpty());
    ZV_ASSERT(!rootGCBlockPath.IsEmpty());
    ListingCollector listing;
    {
      RequestUse use(*this);
      ZV_ASSERT(NULL != GetStorageRequest());
      GetStorageRequest()->GetObjectListCB(BackupUtil::GetBackupDBDirectoryPrefix(vaultGUID.c_str(), index).c_str(),
                                           CollectObject, &listing, nullptr, 0, nullptr);
    }
    for (const ListedObject& object : listing.objects) {
      const int64_t startTime = Now();
      ZTRACE(5, "Deleting Backup DB block file \"%!\"", object.name);
      DeleteObject(object.name);
      LogVault(kLogDeleteFile, logID, object.name, 0, 0, startTime);
    }
    const int64_t startTime = Now();
    ZTRACE(5, "Deleting Backup DB file \"%!\"", rootDBBlockPath);
    DeleteObject(rootDBBlockPath);
    try {
      DeleteObject(rootGCBlockPath);
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    }
    LogVault(kLogDeleteFile, logID, rootDBBlockPath, 0, 0, startTime);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- chunks ------------------------------------------------------------------------------------------

void ZorvikAdv::ReadChunkFile(const CStr& vaultGUID, int64_t chunkID, ZorvikReadDataCallback consumer,
                              void* consumerContext, int32_t logID) {
  InFlight inside(*this);
  const CStr name = BackupUtil::GetChunkObjectName(vaultGUID.c_str(), chunkID);
  ActiveOperation operation;
  operation.Start(otRead, "Backup Chunk", nullptr, Now());
  const int64_t startTime = operation.startTime.load();
  ChunkRead read{consumer, consumerContext, &operation};
  try {
    NetworkReadObject(name, ReadChunkFileOnData, nullptr, &read);
  } catch (ZVException& e) {
    HandleFailure(e, kLogRead, logID, name, operation.maxProgress.load(), operation.progress.load(), startTime);
    ZV_RETHROW(e);
  }
  LogVault(kLogRead, logID, name, operation.maxProgress.load(), operation.progress.load(), startTime);
}

void ZorvikAdv::WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t size, ZorvikGetDataCallback source,
                               void* sourceContext, int32_t logID) {
  InFlight inside(*this);
  const CStr name = BackupUtil::GetChunkObjectName(vaultGUID.c_str(), chunkID);
  ActiveOperation operation;
  operation.Start(otWrite, "Backup Chunk", nullptr, Now());
  if (size != -1) operation.maxProgress = size;
  const int64_t startTime = operation.startTime.load();
  ChunkWrite write{source, sourceContext, &operation};
  try {
    RequestUse use(*this);
    ZV_ASSERT(GetStorageRequest() != nullptr);
    // The chunk record carries its own encryption: no headers.
    GetStorageRequest()->WriteFile(name.c_str(), size, WriteChunkFileGetData, &write, false, nullptr, nullptr);
  } catch (ZVException& e) {
    HandleFailure(e, kLogWrite, logID, name, size, operation.progress.load(), startTime);
    ZV_RETHROW(e);
  }
  LogVault(kLogWrite, logID, name, size, size, startTime);
}

void ZorvikAdv::DeleteChunkFile(const CStr& vaultGUID, int64_t chunkID, int32_t logID) {
  InFlight inside(*this);
  const CStr name = BackupUtil::GetChunkObjectName(vaultGUID.c_str(), chunkID);
  const int64_t startTime = Now();
  try {
    DeleteObject(name);
  } catch (ZVException& e) {
    HandleFailure(e, kLogDeleteFile, logID, name, 0, 0, startTime);
    ZV_RETHROW(e);
  }
  LogVault(kLogDeleteFile, logID, name, 0, 0, startTime);
}

std::set<int64_t> ZorvikAdv::CheckStorageForChunks(const CStr& vaultGUID, std::set<int64_t>& chunks) {
  InFlight inside(*this);
  std::set<int64_t> missing;
  std::set<int64_t> wanted;
  wanted.swap(chunks);
  if (wanted.empty()) return missing;
  try {
    if (wanted.size() <= kChunkCheckListingThreshold) {
      for (const int64_t chunkID : wanted) {
        const CStr name = BackupUtil::GetChunkObjectName(vaultGUID.c_str(), chunkID);
        RequestUse use(*this);
        ZV_ASSERT(GetStorageRequest() != nullptr);
        if (!GetStorageRequest()->CheckObjectExists(name.c_str())) missing.insert(chunkID);
      }
      return missing;
    }
    // One listing of the vault's chunks; only the asked-for ids are kept.
    struct Found {
      const std::set<int64_t>* wanted;
      std::set<int64_t> present;
    } found{&wanted, {}};
    const ObjectListCallback onObject = [](int32_t isPrefix, const char* name, int64_t, int64_t, const char*,
                                           void* data) {
      auto& f = *static_cast<Found*>(data);
      const char* slash = std::strrchr(name, '/');
      if (isPrefix != 0 || slash == nullptr || slash[1] == 0) return true;
      char* end = nullptr;
      const long long id = std::strtoll(slash + 1, &end, 10);
      if (end != nullptr && *end == 0 && f.wanted->count(id) != 0) f.present.insert(id);
      return true;
    };
    {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != nullptr);
      const CStr prefix = BackupUtil::GetChunkPrefix(vaultGUID.c_str()) + "/";
      GetStorageRequest()->GetObjectListCB(prefix.c_str(), onObject, &found, nullptr, 0, nullptr);
    }
    std::set_difference(wanted.begin(), wanted.end(), found.present.begin(), found.present.end(),
                        std::inserter(missing, missing.end()));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return missing;
}

// --- name records and whole vaults --------------------------------------------------------------------

void ZorvikAdv::WriteBackupInfo(const CStr& backupGUID, const CStr& configGUID, const CStr& machineID,
                                const CStr& computerName, int64_t timeStamp, const CStr* oldConfigGUID,
                                const CStr* oldMachineID, const CStr* oldComputerName) {
  InFlight inside(*this);
  try {
    const CStr name = BackupUtil::GetBackupNamesObjectName(backupGUID.c_str(), configGUID.c_str(), machineID.c_str(),
                                                           computerName.c_str(), timeStamp);
    CStr oldName;
    if (oldConfigGUID != nullptr && oldMachineID != nullptr && oldComputerName != nullptr) {
      oldName = BackupUtil::GetBackupNamesObjectName(backupGUID.c_str(), oldConfigGUID->c_str(), oldMachineID->c_str(),
                                                     oldComputerName->c_str(), timeStamp);
    }
    {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != nullptr);
      GetStorageRequest()->UploadEmptyFile(name.c_str(), false);
    }
    if (!oldName.IsEmpty() && oldName != name) DeleteObject(oldName);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAdv::DeleteEntireBackup(const CStr& vaultGUID, int32_t logID) {
  InFlight inside(*this);
  ActiveOperation operation;
  operation.Start(otDeleteVault, vaultGUID.c_str(), &ActiveOperations(), Now());
  try {
    {
      std::unique_ptr<BackupDatabaseInfoList> databases(GetBackupDatabases(vaultGUID));
      for (BackupDatabaseInfo* d = databases->GetHead(); d != nullptr; d = databases->Next(d)) {
        DeleteBackupDatabase(vaultGUID, d->index, logID);
      }
    }
    for (;;) {
      std::unique_ptr<ChunkFileInfoList> chunks(GetChunkFileList(vaultGUID, vaultDeleteBatch_));
      if (chunks->GetCount() == 0) break;
      for (ChunkFileInfo* c = chunks->GetHead(); c != nullptr; c = chunks->Next(c)) {
        DeleteChunkFile(vaultGUID, c->chunkID, logID);
      }
    }
    // Damaged versions kept aside go with the vault.
    ListingCollector kept;
    {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != nullptr);
      GetStorageRequest()->GetObjectListCB(BackupUtil::GetDamagedCopiesPrefix(vaultGUID.c_str()).c_str(),
                                           CollectObject, &kept, nullptr, 0, nullptr);
    }
    for (const ListedObject& object : kept.objects) {
      const int64_t startTime = Now();
      DeleteObject(object.name);
      LogVault(kLogDeleteFile, logID, object.name, 0, 0, startTime);
    }
    ListingCollector records;
    records.limit = 1;
    {
      RequestUse use(*this);
      ZV_ASSERT(GetStorageRequest() != 0);
      const CStr prefix = BackupUtil::GetBackupNamesPrefix() + vaultGUID + ".";
      GetStorageRequest()->GetObjectListCB(prefix.c_str(), CollectObject, &records, nullptr, 1, nullptr);
    }
    if (!records.objects.empty()) {
      std::unique_ptr<BackupVaultInfo> info(ParseBlockBackupName(records.objects.front().name.c_str()));
      const CStr info_file =
          BackupUtil::GetBackupNamesObjectName(info->backupGUID.c_str(), info->configGUID.c_str(),
                                               info->machineID.c_str(), info->computerName.c_str(), info->timeStamp);
      ZV_ASSERT(!info_file.IsEmpty());
      DeleteObject(info_file);
      ZTRACE(5, "Deleting Backup Info file %!", info_file);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- garbage collection ----------------------------------------------------------------------------------

CStr ZorvikAdv::GCStart(const CStr& vaultGUID, int32_t logID) {
  InFlight inside(*this);
  (void)logID;
  if (std::atoi(ServerSetting("serversidegc", "1").c_str()) == 1 && GetServerRequest() != nullptr) {
    try {
      const BucketConfig* config = GetConfiguration();
      const CStr configGUID =
          config != nullptr && config->globalConfig != nullptr ? config->globalConfig->configGUID.GetValue() : CStr();
      CStr session;
      GetServerRequest()->GCStart(session, configGUID.c_str(), vaultGUID.c_str());
      return session;
    } catch (ZVException& e) {
      ReportSkipped(e, "Unable to perform server-side backup cleanup, falling back to client-side");
    }
  }
  if (gcHelper_ == nullptr) ZV_THROW(xNotImplemented, "%s", "No client-side garbage collection on this online disk");
  try {
    gcHelper_->SetSessionTarget(this, vaultGUID);
    CStr session;
    return gcHelper_->GCStart(session);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

namespace {
bool ClientSession(IGarbageCollectionHelper* helper) { return helper != nullptr && !helper->GetSessionID().IsEmpty(); }
CStr ConfigGUIDOf(const BucketConfig* config) {
  return config != nullptr && config->globalConfig != nullptr ? config->globalConfig->configGUID.GetValue() : CStr();
}
}  // namespace

void ZorvikAdv::GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t logID) {
  InFlight inside(*this);
  if (ClientSession(gcHelper_.get())) gcHelper_->GCCreateChunk(sessionID, chunkID, logID);
}

bool ZorvikAdv::GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID,
                                         const CStr& sortMap, int32_t logID) {
  InFlight inside(*this);
  if (ClientSession(gcHelper_.get())) {
    return gcHelper_->GCDownloadAndRepackChunk(vaultGUID, sessionID, chunkID, sortMap, logID);
  }
  ZV_ASSERT(GetServerRequest() != nullptr);
  const CStr name = BackupUtil::GetChunkObjectName(vaultGUID.c_str(), chunkID);
  return GetServerRequest()->GCDownloadAndRepackChunk(ConfigGUIDOf(GetConfiguration()).c_str(), sessionID.c_str(),
                                                      sortMap.c_str(), name.c_str());
}

bool ZorvikAdv::GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, int32_t logID) {
  InFlight inside(*this);
  if (ClientSession(gcHelper_.get())) return gcHelper_->GCUploadChunk(vaultGUID, sessionID, chunkID, logID);
  ZV_ASSERT(GetServerRequest() != nullptr);
  const CStr name = BackupUtil::GetChunkObjectName(vaultGUID.c_str(), chunkID);
  return GetServerRequest()->GCUploadChunk(ConfigGUIDOf(GetConfiguration()).c_str(), sessionID.c_str(), chunkID,
                                           name.c_str());
}

void ZorvikAdv::GCComplete(const CStr& sessionID, int32_t logID) {
  InFlight inside(*this);
  if (ClientSession(gcHelper_.get())) {
    gcHelper_->GCComplete(sessionID, logID, this);
    return;
  }
  ZV_ASSERT(GetServerRequest() != nullptr);
  GetServerRequest()->GCComplete(ConfigGUIDOf(GetConfiguration()).c_str(), sessionID.c_str());
}

bool ZorvikAdv::CanRunValidation() { return std::atoi(ServerSetting("chunkvalidation", "1").c_str()) == 1; }
