// Chunk validation: stage 1 checks that the chunks written by garbage
// collection exist in the vault and takes what a missing one held out of
// deduplication, so that the next backup stores the affected files again;
// stage 2 (operation 32), after such a backup, points the old versions at
// the blocks stored again, drops the lost chunks and records what stays lost.
#include <set>

#include "backup/BlockBackupManager.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZorvikBase.h"

namespace {

constexpr int32_t kValidationRowComplete = 11;
constexpr int32_t kValidationRowFailed = 9;
constexpr int32_t kValidationRowCancelled = 10;

}  // namespace

// --- stage 1 ---------------------------------------------------------------------------------------

void BlockBackupManager::RunCleanupChunkValidation() {
  ZV_ASSERT_TEXT(backupDB_.IsOpen(), "backupDB.IsOpen()");
  ZV_ASSERT_TEXT(backupState.load() == bsIdle, "backupState == bsIdle");
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  BackupOperationCleanupChunkValidation operation(vaultGUID);
  SwitchActiveOperationType(otCleanupChunkValidate);
  backupState.store(bsChunkValidation);

  // Marks the validation processed when nothing is missing.
  auto nothingMissing = [&](int64_t validationID, const char* trace) {
    backupDB_.UpdateBackupState(static_cast<int32_t>(operation.backupID), kValidationRowComplete);
    backupDB_.UpdateChunkValidationJob(validationID, operation.backupID, environment_.now());
    validationPending.store(false);
    backupState.store(bsIdle);
    NotifyOperationEvent(operation, "validation", "success", operation.FormatStage1SummaryJSON());
    ZTRACE(3, "%s", trace);
  };

  try {
    operation.backupID = backupDB_.AddChunkValidationEntry();
    const int64_t validationID = backupDB_.InsertChunkValidationJob(operation.backupID);
    ZTRACE(3, "Chunk Validation - Stage 1: BEGIN - ID:%lld", validationID);
    NotifyOperationEvent(operation, "validation", "started", CStr());

    std::unique_ptr<Int64Set> cleanupChunks = backupDB_.GetCleanupChunkSet();
    if (cleanupChunks->IsEmpty()) {
      nothingMissing(validationID, "Chunk Validation - Stage 1: END - No cleanup chunks in BackupDB.");
      return;
    }
    operation.cleanupChunkCount.store(cleanupChunks->GetCount());
    ZTRACE(3, "Chunk Validation - Stage 1: Got BackupDB cleanup chunk list: count=%d",
           static_cast<int32_t>(cleanupChunks->GetCount()));

    std::set<int64_t> asked(cleanupChunks->begin(), cleanupChunks->end());
    const std::set<int64_t> missing = storage->CheckStorageForChunks(vaultGUID, asked);
    if (missing.empty()) {
      nothingMissing(validationID, "Chunk Validation - Stage 1: END - All cleanup chunks validated with remote storage.");
      return;
    }
    operation.missingChunkCount.store(static_cast<int64_t>(missing.size()));
    ZTRACE(3, "Chunk Validation - Stage 1: Found %d cleanup chunks missing from remote storage.",
           static_cast<int32_t>(missing.size()));

    auto missingSet = [&] {
      auto set = std::make_unique<Int64Set>();
      for (const int64_t id : missing) set->Add(id);
      return set;
    };
    backupDB_.SetJournalMode(BaseDB::kJournalTruncate);
    backupDB_.BeginTransaction();
    try {
      backupDB_.InsertMissingBlocksFromChunks(missingSet(), validationID);
      backupDB_.InsertValidationChunks(missingSet(), validationID);
      std::unique_ptr<Int64Set> blocks = backupDB_.GetMissingBlocksForValidation(validationID);
      operation.missingBlockCount.store(blocks->GetCount());
      std::unique_ptr<Int64Set> files = backupDB_.GetFilesFromMissingBlocks(std::move(blocks));
      operation.missingFileCount.store(files->GetCount());
      backupDB_.InsertValidationFiles(std::move(files), validationID);
      backupDB_.UpdateMissingBlockHashes(validationID);
      backupDB_.UpdateValidationFileModifyDate(validationID);
      backupDB_.UpdateBackupState(static_cast<int32_t>(operation.backupID), kValidationRowComplete);
      backupDB_.CommitTransaction();
    } catch (ZVException&) {
      backupDB_.RollbackTransaction();
      backupDB_.UpdateBackupState(static_cast<int32_t>(operation.backupID), kValidationRowFailed);
      backupState.store(bsIdle);
      throw;
    }
    NotifyOperationEvent(operation, "validation", "success", operation.FormatStage1SummaryJSON());
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BlockBackupManager::RunCleanupChunkValidation");
    if (backupDB_.IsOpen()) {
      backupDB_.SetJournalMode(BaseDB::kJournalDelete);
      backupDB_.SetJournalMode(BaseDB::kJournalWAL);
    }
    const CStr details = operation.FormatErrorJSON(e);
    if (e.GetCode() == ZVCode::xOperationAborted) {
      NotifyOperationEvent(operation, "validation", "aborted", details);
      ZREPORT(3, 2, e, "%s", "Chunk Validation - Stage 1: END - Process Cancelled");
    } else {
      CStr text("Chunk Validation - Stage 1: END - Process Failed");
      if (!environment_.isOnline()) {
        text.Append(". Your computer lost its Internet connection during the backup.");
      }
      NotifyOperationEvent(operation, "validation", "failed", details);
      ZREPORT(3, 2, e, "%!", text);
    }
  }
  backupState.store(bsChunkValidationComplete);
  ZTRACE(1, "Chunk Validation - Stage 1: END");
  validationPending.store(true);
  backupState.store(bsIdle);
}

// --- stage 2 ---------------------------------------------------------------------------------------

void BlockBackupManager::FinalizeCleanupChunkValidations(BackupOperationCleanupChunkValidation& operation) {
  ZV_ASSERT_TEXT(backupDB_.IsOpen(), "backupDB.IsOpen()");
  ZV_ASSERT_TEXT(backupState.load() == bsIdle, "backupState == bsIdle");
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  if (!storage->CanRunValidation()) return;
  try {
    ZTRACE(1, "Chunk Validation - Stage 2: BEGIN");
    std::unique_ptr<Int64Set> pending = backupDB_.GetUnprocessedValidationIDs();
    operation.unprocessedValidationIDs = std::set<int64_t>(pending->begin(), pending->end());
    if (operation.unprocessedValidationIDs.empty()) {
      ZTRACE(1, "Chunk Validation - Stage 2: END - Nothing to finalize...");
      RunCleanupChunkValidation();
      return;
    }
    NotifyOperationEvent(operation, "validation", "started", CStr());
    if (operation.unprocessedValidationIDs.size() >= 2) {
      ZTRACE(1, "Chunk Validation - More than one unprocessed validation in database");
    }
    operation.validationID = *operation.unprocessedValidationIDs.begin();
    backupState.store(bsChunkValidation);
    backupDB_.SetJournalMode(BaseDB::kJournalTruncate);
    operation.backupID = backupDB_.AddChunkValidationEntry();

    std::unique_ptr<Int64PairSet> matches = backupDB_.GetMatchingBlocksForValidation(operation.validationID);
    backupDB_.BeginTransaction();
    try {
      if (!matches->IsEmpty()) {
        operation.matchingBlockCount.store(matches->GetCount());
        ZTRACE(1, "Chunk Validation - Stage 2: FOUND! %d matching blocks!", static_cast<int32_t>(matches->GetCount()));
        auto copy = std::make_unique<Int64PairSet>(*matches);
        int64_t applied = 0;
        backupDB_.UpdateFileBlocksForMatchedValidation(std::move(copy), applied);
        ZTRACE(1, "Chunk Validation - Stage 2: Updated %d matching blocks in DB", static_cast<int32_t>(applied));
        backupDB_.UpdateValidationBlocksWithNewID(std::move(matches), applied);
        ZTRACE(1, "Chunk Validation - Stage 2: Updated %d matching validation_blocks in DB",
               static_cast<int32_t>(applied));
      } else {
        ZTRACE(1, "Chunk Validation - Stage 2: No matching blocks found");
      }
      backupDB_.DeleteMissingChunkRows(operation.validationID);
      backupDB_.UpdateChunkValidationJob(operation.validationID, operation.backupID, environment_.now());
      backupDB_.UpdateBackupState(static_cast<int32_t>(operation.backupID), kValidationRowComplete);
      backupDB_.CommitTransaction();
    } catch (ZVException&) {
      backupDB_.RollbackTransaction();
      throw;
    }
    backupState.store(bsChunkValidationComplete);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BlockBackupManager::FinalizeCleanupChunkValidations");
    const bool cancelled = e.GetCode() == ZVCode::xOperationAborted;
    if (operation.backupID != -1) {
      try {
        backupDB_.UpdateBackupState(static_cast<int32_t>(operation.backupID), cancelled ? kValidationRowCancelled : kValidationRowFailed);
      } catch (ZVException& state) {
        ZREPORT(3, 1, state, "%s", "Could not record the end of the chunk validation");
      }
    }
    const CStr details = operation.FormatErrorJSON(e);
    if (cancelled) {
      NotifyOperationEvent(operation, "validation", "aborted", details);
      ZREPORT(3, 2, e, "%s", "Chunk Validation - Stage 2: END - Process Cancelled");
    } else {
      NotifyOperationEvent(operation, "validation", "failed", details);
      ZREPORT(3, 2, e, "%s", "Chunk Validation - Stage 2: END - Process failed");
    }
    // Without a validation or a row of its own there is nothing to record.
    if (operation.validationID == -1 || operation.backupID == -1) {
      backupState.store(bsIdle);
      return;
    }
  }
  FinishValidation(operation);
}

void BlockBackupManager::FinishValidation(BackupOperationCleanupChunkValidation& operation) {
  try {
    DirectoryList unrestorable;
    backupDB_.GetAndFlagUnrestorableFiles(operation.validationID, unrestorable);
    for (const DirectoryEntry* entry = unrestorable.GetHead(); entry != nullptr; entry = entry->next) {
      ZTRACE(3, "Chunk Validation - Stage 2: \n\tUnrestorable File: \n\tPath: %s\n\tLast Modified: %d",
             entry->fileName != nullptr ? entry->fileName : "", static_cast<int32_t>(entry->modifiedTime));
      operation.unrestorableFileCount.fetch_add(1);
    }
    operation.savedFileCount.store(backupDB_.GetSavedFileCountForValidation(operation.validationID));
    UploadBackupDatabase(static_cast<int32_t>(operation.backupID), 0);
    SwitchActiveOperationType(otCleanupChunkValidate);
    NotifyOperationEvent(operation, "validation", "success", operation.FormatStage2SummaryJSON());
  } catch (ZVException& e) {
    // The local database keeps the result; the next upload carries it.
    e.AddStackFrame(__FILE__, __LINE__, "BlockBackupManager::FinalizeCleanupChunkValidations");
    if (backupDB_.IsOpen()) {
      try {
        backupDB_.UpdateBackupState(static_cast<int32_t>(operation.backupID), kValidationRowFailed);
      } catch (ZVException& state) {
        ZREPORT(3, 1, state, "%s", "Could not record the end of the chunk validation");
      }
    }
    NotifyOperationEvent(operation, "validation", "failed", operation.FormatErrorJSON(e));
    ZREPORT(3, 2, e, "%s", "Chunk Validation - Stage 2: END - Process failed");
    backupState.store(bsIdle);
    return;
  }
  backupState.store(bsIdle);
  operation.unprocessedValidationIDs.erase(operation.validationID);
  if (!operation.unprocessedValidationIDs.empty()) {
    QueueCleanupChunkValidation(vaultGUID);
    ZTRACE(1, "Chunk Validation - Queueing Stage 2 Validation: ID = %d",
           static_cast<int32_t>(*operation.unprocessedValidationIDs.begin()));
  }
  ZTRACE(1, "Chunk Validation - Stage 2: END");
}
