// BackupDB: ending versions, block cleanup indexes, aborted backups, removed
// jobs and retention changes, expiry, chunk garbage and repacking.
#include "backup/BackupDB.h"
#include "core/ZVException.h"

using namespace BackupDBSlot;

namespace {

// At most this many passes of DeleteUnusedDirectories per call; a deeper
// chain of empty directories loses the rest at the next call.
constexpr int kMaxDirectoryPasses = 51;

}  // namespace

int64_t BackupDB::Run(int32_t slot) {
  return Run(slot, [](SqlStatement&) {});
}

int64_t BackupDB::QueryInt(int32_t slot) {
  SqlStatement statement(Prepared(slot));
  return statement.Step() ? sqlite3_column_int64(statement.Get(), 0) : 0;
}

void BackupDB::RunLocked(int32_t slot, const char* caller) {
  ZFastMutexLock hold(*this);
  try {
    Run(slot);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, caller);
    throw;
  }
}

int64_t BackupDB::QueryIntLocked(int32_t slot, const char* caller) {
  ZFastMutexLock hold(*this);
  try {
    return QueryInt(slot);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, caller);
    throw;
  }
}

// --- ending versions and block cleanup indexes ----------------------------------------

void BackupDB::UpdateFileLastBackupIDandCleanupIndex(int64_t fileID, int64_t lastBackupID, int64_t cleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    Run(kSetFileLastBackup, [&](SqlStatement& s) {
      s.BindInt64("@lastbackupid", lastBackupID);
      s.BindInt64("@cleanupindex", cleanupIndex);
      s.BindInt64("@fileid", fileID);
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::StartFileBlockCleanup() {
  ZFastMutexLock hold(*this);
  try {
    Run(kDropTempBlocks);
    Run(kCreateTempBlocks);
    RegisterTempBlockStatements();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FillTempBlocks(int32_t slot, const char* parameter, int64_t value) {
  Run(slot, [&](SqlStatement& s) {
    if (parameter != nullptr) s.BindInt64(parameter, value);
  });
}

void BackupDB::FileBlockCleanupForAbortedBackup(int64_t backupID) {
  ZFastMutexLock hold(*this);
  try {
    FillTempBlocks(kTempCleanupForBackupFiles, "@backupid", backupID);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FileBlockCleanupForLastBackup(int64_t backupID) {
  ZFastMutexLock hold(*this);
  try {
    FillTempBlocks(kTempCleanupForEndedFiles, "@backupid", backupID);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FileBlockCleanupForBackupJobID(int64_t backupJobID) {
  ZFastMutexLock hold(*this);
  try {
    FillTempBlocks(kTempCleanupForJobFiles, "@backupjobid", backupJobID);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FileBlockCleanupForMissingBackupJobs() {
  ZFastMutexLock hold(*this);
  try {
    FillTempBlocks(kTempCleanupForMissingJobFiles, nullptr, 0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FinishFileBlockCleanup() {
  ZFastMutexLock hold(*this);
  try {
    Run(kCopyTempCleanupIndexes);
    Run(kDropTempBlocks);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FileBlockCleanupForOrphanedBlocks() {
  RunLocked(kFreeUnusedBlocks, ZV_FUNCTION_NAME);
}

// --- aborted backups -----------------------------------------------------------------------

void BackupDB::UpdateFileLastBackupIDandCleanupIndexForAbortedBackup(int64_t backupID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kResetAbortedBackupFiles, [&](SqlStatement& s) { s.BindInt64("@backupid", backupID); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DeleteFilesForAbortedBackup(int64_t backupID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteBlockListsAddedByBackup, [&](SqlStatement& s) { s.BindInt64("@backupid", backupID); });
    Run(kDeleteFilesAddedByBackup, [&](SqlStatement& s) { s.BindInt64("@backupid", backupID); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- removed jobs and retention changes -------------------------------------------------------

void BackupDB::UpdateFileLastBackupIDandCleanupIndexForDeletedBackupJob(int64_t backupJobID, int64_t lastBackupID,
                                                                        int64_t cleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    Run(kEndFilesOfRemovedJob, [&](SqlStatement& s) {
      s.BindInt64("@lastbackupid", lastBackupID);
      s.BindInt64("@cleanupindex", cleanupIndex);
      s.BindInt64("@backupjobid", backupJobID);
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::UpdateFileLastBackupIDandCleanupIndexForMissingBackupJobs(int64_t lastBackupID, int64_t cleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    Run(kEndFilesOfMissingJobs, [&](SqlStatement& s) {
      s.BindInt64("@lastbackupid", lastBackupID);
      s.BindInt64("@cleanupindex", cleanupIndex);
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::UpdateCleanupIndexesForJobByDays(int64_t backupJobID, int64_t cleanupDays, int64_t offset,
                                                int64_t fallbackCleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    ZV_ASSERT(cleanupDays >= 0);
    Run(kRecomputeBackupCleanupByDays, [&](SqlStatement& s) {
      s.BindInt64("@days", cleanupDays);
      s.BindInt64("@offset", offset);
      s.BindInt64("@backupjobid", backupJobID);
    });
    Run(kRecomputeFileCleanupByDays, [&](SqlStatement& s) {
      s.BindInt64("@days", cleanupDays);
      s.BindInt64("@offset", offset);
      s.BindInt64("@fallback", fallbackCleanupIndex);
      s.BindInt64("@backupjobid", backupJobID);
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::UpdateCleanupIndexesForJobByIndex(int64_t backupJobID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kSetJobBackupCleanup, [&](SqlStatement& s) { s.BindInt64("@backupjobid", backupJobID); });
    Run(kSetJobEndedFileCleanup, [&](SqlStatement& s) { s.BindInt64("@backupjobid", backupJobID); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- expiry --------------------------------------------------------------------------------------

void BackupDB::DeleteExpiredFiles(int64_t currentCleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteExpiredBlockLists, [&](SqlStatement& s) { s.BindInt64("@current", currentCleanupIndex); });
    Run(kDeleteExpiredFiles, [&](SqlStatement& s) { s.BindInt64("@current", currentCleanupIndex); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DeleteExpiredBackups(int64_t currentCleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteExpiredBackups, [&](SqlStatement& s) { s.BindInt64("@current", currentCleanupIndex); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DeleteUnusedDirectories() {
  ZFastMutexLock hold(*this);
  try {
    for (int pass = 0; pass < kMaxDirectoryPasses; ++pass) {
      if (Run(kDeleteUnusedDirectories) == 0) break;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- chunk garbage and repacking ------------------------------------------------------------

void BackupDB::UpdateChunksGarbageSize(int64_t currentCleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    Run(kComputeChunkGarbage, [&](SqlStatement& s) { s.BindInt64("@current", currentCleanupIndex); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::CreateRemoveChunksList() {
  RunLocked(kChooseChunksToRepack, ZV_FUNCTION_NAME);
}

bool BackupDB::GetNextRepackChunk(int64_t& lastChunkID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kNextChunkToRepack));
    statement.BindInt64("@lastchunkid", lastChunkID);
    if (!statement.Step()) return false;
    lastChunkID = sqlite3_column_int64(statement.Get(), 0);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::GetBlocksToRepackForChunk(int64_t chunkID, BlockToRepackArray& blocks, int64_t currentCleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    blocks.RemoveAll();
    sqlite3_stmt* s = Prepared(kLiveBlocksOfChunk);
    SqlStatement statement(s);
    statement.BindInt64("@chunkid", chunkID);
    statement.BindInt64("@current", currentCleanupIndex);
    while (statement.Step()) {
      BlockToRepack* block = blocks.AddNew();
      block->blockid = sqlite3_column_int64(s, 0);
      block->chunkoffset = sqlite3_column_int(s, 1);
      block->size = sqlite3_column_int(s, 2);
      block->cleanupindex = sqlite3_column_int64(s, 3);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t BackupDB::InsertRepackingInstruction(int32_t action, int64_t chunkID, int64_t totalSize) {
  ZFastMutexLock hold(*this);
  try {
    Run(kInsertInstruction, [&](SqlStatement& s) {
      s.BindInt64("@action", action);
      s.BindInt64("@chunkid", chunkID);
      s.BindInt64("@totalsize", totalSize);
    });
    return sqlite3_last_insert_rowid(db_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::InsertRemapping(int64_t blockID, int64_t blockLen, int64_t oldChunkID, int64_t oldChunkOffset,
                               int64_t newChunkID, int64_t newChunkOffset) {
  ZFastMutexLock hold(*this);
  try {
    Run(kInsertBlockMove, [&](SqlStatement& s) {
      s.BindInt64("@blockid", blockID);
      s.BindInt64("@blocklen", blockLen);
      s.BindInt64("@oldchunkid", oldChunkID);
      s.BindInt64("@oldchunkoffset", oldChunkOffset);
      s.BindInt64("@newchunkid", newChunkID);
      s.BindInt64("@newchunkoffset", newChunkOffset);
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::GetNextRepackingInstruction(int64_t& lastInstructionID, int32_t& action, int64_t& chunkID) {
  ZFastMutexLock hold(*this);
  try {
    sqlite3_stmt* s = Prepared(kNextInstruction);
    SqlStatement statement(s);
    statement.BindInt64("@lastinstructionid", lastInstructionID);
    if (!statement.Step()) return false;
    lastInstructionID = sqlite3_column_int64(s, 0);
    action = sqlite3_column_int(s, 1);
    chunkID = sqlite3_column_int64(s, 2);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr& BackupDB::GenerateSortMapForRemappingChunk(CStr& text, int64_t chunkID) {
  ZFastMutexLock hold(*this);
  try {
    text.Empty();
    text.Reserve(256);
    text.ReleaseBuffer(0);
    sqlite3_stmt* s = Prepared(kBlockMovesOutOfChunk);
    SqlStatement statement(s);
    statement.BindInt64("@chunkid", chunkID);
    // One open run of moves that lie end to end and go to the same chunk.
    bool open = false;
    int64_t start = 0;
    int64_t length = 0;
    int64_t target = 0;
    while (statement.Step()) {
      const int64_t offset = sqlite3_column_int64(s, 0);
      const int64_t blockLength = sqlite3_column_int64(s, 1);
      const int64_t newChunkID = sqlite3_column_int64(s, 2);
      if (open && newChunkID == target && offset == start + length) {
        length += blockLength;
        continue;
      }
      if (open) text.AppendFormat("%d\t%d\t%lld\n", static_cast<int>(start), static_cast<int>(length),
                                  static_cast<long long>(target));
      open = true;
      start = offset;
      length = blockLength;
      target = newChunkID;
    }
    if (open) text.AppendFormat("%d\t%d\t%lld\n", static_cast<int>(start), static_cast<int>(length),
                                static_cast<long long>(target));
    return text;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::UpdateInstructionSuccess(int64_t chunkID, int32_t success) {
  ZFastMutexLock hold(*this);
  try {
    Run(kSetInstructionSuccess, [&](SqlStatement& s) {
      s.BindInt64("@success", success);
      s.BindInt64("@chunkid", chunkID);
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::ConfirmRepackedChunks() {
  RunLocked(kConfirmRepackedChunks, ZV_FUNCTION_NAME);
}

void BackupDB::InsertNewRemappingChunks() {
  RunLocked(kInsertRepackedChunks, ZV_FUNCTION_NAME);
}

void BackupDB::RemoveFailedRemappingChunks() {
  RunLocked(kDropMovesOutOfFailedChunks, ZV_FUNCTION_NAME);
}

void BackupDB::UpdateBlocksRemapping() {
  RunLocked(kApplyBlockMoves, ZV_FUNCTION_NAME);
}

void BackupDB::UpdateChunksDeleteFlag() {
  RunLocked(kFlagRepackedChunks, ZV_FUNCTION_NAME);
}

void BackupDB::DeleteFlaggedChunkBlocks() {
  RunLocked(kDeleteBlocksOfFlaggedChunks, ZV_FUNCTION_NAME);
}

int64_t BackupDB::CountFlaggedChunks() {
  return QueryIntLocked(kCountFlaggedChunks, ZV_FUNCTION_NAME);
}

bool BackupDB::GetNextFlaggedChunk(int64_t& lastChunkID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kNextFlaggedChunk));
    statement.BindInt64("@lastchunkid", lastChunkID);
    if (!statement.Step()) return false;
    lastChunkID = sqlite3_column_int64(statement.Get(), 0);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DeleteFlaggedChunks() {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteBlocksOfFlaggedChunks);
    Run(kDeleteFlaggedChunks);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
