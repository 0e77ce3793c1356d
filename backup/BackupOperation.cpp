#include "backup/BackupOperation.h"

#include <algorithm>
#include <ctime>

#include "backup/ChunkManager.h"
#include "core/BaseDB.h"
#include "core/ZorvikJSON.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationReport.h"

BackupOperation::BackupOperation(int32_t operationType)
    : type(operationType), id(ActiveOperation::NextOperationID()), startTime(time(nullptr)) {}

void BackupOperation::AddToOperationReport(OperationReport* report) {
  const CStr description = GetDescription();
  report->AddEntry(type.load(), id.load(), description.c_str(), GetTotal(), GetElapsedSeconds(), GetProgress());
}

int64_t BackupOperation::GetTotal() { return total != nullptr ? total->load() : 0; }

int64_t BackupOperation::ClampProgress(int64_t value) {
  if (total != nullptr) value = std::min(value, total->load());
  return std::max<int64_t>(value, 0);
}

int64_t BackupOperation::GetProgress() { return done != nullptr ? ClampProgress(done->load()) : 0; }

int32_t BackupOperation::GetElapsedSeconds() {
  return static_cast<int32_t>(static_cast<int64_t>(time(nullptr)) - startTime.load());
}

CStr BackupOperation::FormatErrorJSON(ZVException e) {
  CStr out("\"error_code\":");
  AppendJSONString(out, e.GetCodeString().View());
  out.Append(",\"error_details\":");
  AppendJSONString(out, e.GetErrorDetails().View());
  return out;
}

BackupOperationRunBackup::BackupOperationRunBackup(std::unique_ptr<BackupJobConfig> config, int32_t operationType)
    : BackupOperation(operationType),
      jobConfig(std::move(config)),
      uploadLineID(ActiveOperation::NextOperationID()) {
  total = &bytesToBackUp;
  done = &bytesDone;
}

void BackupOperationRunBackup::Cancel() {
  cancelled.store(true);
  if (ChunkManager* chunks = chunkManager.load()) chunks->Cancel();
  // Wake a wait on the semaphore once; a second cancel finds it released
  // already (its maximum is 1) and changes nothing.
  if (!secondCancel.exchange(true)) cancelSemaphore.Release();
}

int64_t BackupOperationRunBackup::GetUploadedBytes() const {
  ChunkManager* chunks = chunkManager.load();
  return chunks != nullptr ? chunks->GetUploadedBytes() : 0;
}

int64_t BackupOperationRunBackup::GetPackedBytes() const {
  ChunkManager* chunks = chunkManager.load();
  return chunks != nullptr ? chunks->GetPackedBytes() : 0;
}

int64_t BackupOperationRunBackup::GetTotal() {
  if (searching.load()) return 0;
  return BackupOperation::GetTotal();
}

int64_t BackupOperationRunBackup::GetProgress() {
  if (searching.load()) return std::max<int64_t>(bytesFound.load(), 0);
  if (done == nullptr) return 0;
  int64_t value = done->load();
  if (type.load() == otBlockBackup && chunkManager.load() != nullptr) {
    value += GetUploadedBytes() - GetPackedBytes();
  }
  return ClampProgress(value);
}

CStr BackupOperationRunBackup::GetDescription() {
  return CStrFormat("(%s)", jobConfig != nullptr ? jobConfig->jobName.GetValue().c_str() : "");
}

void BackupOperationRunBackup::AddToOperationReport(OperationReport* report) {
  BackupOperation::AddToOperationReport(report);
  const int64_t uploaded = GetUploadedBytes();
  const int64_t toUpload = bytesToUpload.load();
  if (uploaded > 0 && toUpload > 0) {
    report->AddEntry(otBlockBackupUpload, uploadLineID, "", toUpload, GetElapsedSeconds(), uploaded);
  }
}

CStr BackupOperationRunBackup::FormatSummaryJSON() const {
  return CStrFormat(
      "\"total_file_count\":%d,\"raw_backup_size\":%lld,\"raw_upload_size\":%lld,\"compressed_upload_size\":%lld,"
      "\"updated_file_count\":%d,\"removed_file_count\":%d,\"backup_db_size\":%lld,\"error_count\":%d",
      filesFound.load(), bytesFound.load(), bytesToBackUp.load(), storedBytes.load(), filesBackedUp.load(),
      filesRemoved.load(), dbArchiveSize.load(), errorCount.load());
}

BackupOperationRunBackupSearch::BackupOperationRunBackupSearch(std::unique_ptr<BackupJobConfig> config,
                                                               BackupJobEvents* resultReceiver, int32_t notify)
    : BackupOperationRunBackup(std::move(config), otBackupSearch), receiver(resultReceiver), notifyParam(notify) {}

BackupOperationGarbageCollection::BackupOperationGarbageCollection(
    std::vector<std::unique_ptr<BackupJobConfig>> configs, bool optimizeRun)
    : BackupOperation(otBackupCleanup), jobConfigs(std::move(configs)), optimize(optimizeRun) {}

CStr BackupOperationGarbageCollection::FormatSummaryJSON() const {
  return CStrFormat(
      "\"total_instructions\":%lld,\"total_new_chunks\":%lld,\"chunks_to_delete\":%lld,\"chunks_deleted\":%lld,"
      "\"is_optimization\":%d",
      totalInstructions.load(), totalNewChunks.load(), chunksToDelete.load(), chunksDeleted.load(),
      optimize ? 1 : 0);
}

BackupOperationRestore::BackupOperationRestore() : BackupOperation(otRestore) {
  total = &bytesTotal;
  done = &restoredBytes;
}

void BackupOperationRestore::Cancel() {
  cancelled.store(true);
  if (ChunkManager* chunks = chunkManager.load()) chunks->Cancel();
}

int64_t BackupOperationRestore::GetProgress() {
  if (done == nullptr) return 0;
  ChunkManager* chunks = chunkManager.load();
  return ClampProgress(done->load() + (chunks != nullptr ? chunks->GetDownloadedBytes() : 0));
}

CStr BackupOperationRestore::FormatSummaryJSON() const {
  return CStrFormat("\"items_to_restore\":%d,\"items_restored\":%d,\"total_restore_size\":%lld,\"error_count\":%d",
                    itemsToRestore.load(), itemsRestored.load(), totalRestoreSize.load(), errorCount.load());
}

BackupOperationDownloadBackupDB::BackupOperationDownloadBackupDB(int32_t databaseVersion)
    : BackupOperation(otOpenBackupDB), version(databaseVersion) {
  total = &objectSize;
  done = &receivedBytes;
}

BackupOperationCleanupChunkValidation::BackupOperationCleanupChunkValidation(const CStr& jobGUID)
    : BackupOperation(otCleanupChunkValidate), backupJobGUID(jobGUID) {}

CStr BackupOperationCleanupChunkValidation::FormatStage1SummaryJSON() const {
  return CStrFormat(
      "\"cleanup_chunk_count\":%lld,\"missing_chunk_count\":%lld,\"missing_block_count\":%lld,"
      "\"missing_file_count\":%lld",
      cleanupChunkCount.load(), missingChunkCount.load(), missingBlockCount.load(), missingFileCount.load());
}

CStr BackupOperationCleanupChunkValidation::FormatStage2SummaryJSON() const {
  return CStrFormat("\"matching_block_count\":%lld,\"saved_file_count\":%lld,\"unrestorable_file_count\":%lld",
                    matchingBlockCount.load(), savedFileCount.load(), unrestorableFileCount.load());
}

void BackupOperationVerifiyBackupDB::Cancel() {
  BackupOperation::Cancel();
  if (BaseDB* db = database.load()) db->Interrupt();
}
