// BackupDB: chunk validation. Stage 1 copies what lost chunks held, stops
// deduplication against their blocks and ages the affected names so that the
// next backup stores them again; stage 2 points the old versions at the new
// copies and reports what stays lost.
#include <vector>

#include "backup/BackupDB.h"
#include "backup/BackupDBColumns.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "onlinedisk/DirectoryList.h"

using namespace BackupDBSlot;

std::unique_ptr<Int64Set> BackupDB::QueryIdSet(int32_t slot, int64_t validationID) {
  auto ids = std::make_unique<Int64Set>();
  SqlStatement statement(Prepared(slot));
  if (validationID != -1) statement.BindInt64("@validationid", validationID);
  while (statement.Step()) ids->Add(sqlite3_column_int64(statement.Get(), 0));
  return ids;
}

// --- queries ---------------------------------------------------------------------------------------

bool BackupDB::HasChunkValidation() {
  ZFastMutexLock hold(*this);
  try {
    return QueryInt(kValidationCount) > 0;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::HasIncompleteChunkValidations() {
  ZFastMutexLock hold(*this);
  try {
    return QueryInt(kPendingValidationCount) > 0;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<Int64Set> BackupDB::GetUnprocessedValidationIDs() {
  ZFastMutexLock hold(*this);
  try {
    return QueryIdSet(kPendingValidationIDs, -1);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<Int64Set> BackupDB::GetProcessedValidationsIDs() {
  ZFastMutexLock hold(*this);
  try {
    return QueryIdSet(kProcessedValidationIDs, -1);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<Int64Set> BackupDB::GetCleanupChunkSet() {
  ZFastMutexLock hold(*this);
  try {
    return QueryIdSet(kChunksWithoutDigest, -1);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<Int64Set> BackupDB::GetMissingBlocksForValidation(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    return QueryIdSet(kBlocksOfValidation, validationID);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<Int64Set> BackupDB::GetFilesFromMissingBlocks(std::unique_ptr<Int64Set> blockSet) {
  ZFastMutexLock hold(*this);
  try {
    auto files = std::make_unique<Int64Set>();
    sqlite3_stmt* s = Prepared(kFilesUsingBlock);
    for (int64_t blockID : *blockSet) {
      SqlStatement statement(s);
      statement.BindInt64("@blockid", blockID);
      while (statement.Step()) files->Add(sqlite3_column_int64(s, 0));
    }
    return files;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<Int64PairSet> BackupDB::GetMatchingBlocksForValidation(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    auto pairs = std::make_unique<Int64PairSet>();
    sqlite3_stmt* s = Prepared(kReplacementBlocks);
    SqlStatement statement(s);
    statement.BindInt64("@validationid", validationID);
    while (statement.Step()) pairs->Add(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
    return pairs;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t BackupDB::GetSavedFileCountForValidation(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kCountRestorableValidationFiles));
    statement.BindInt64("@validationid", validationID);
    return statement.Step() ? sqlite3_column_int64(statement.Get(), 0) : 0;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- writes ------------------------------------------------------------------------------------------

int64_t BackupDB::InsertChunkValidationJob(int64_t backupID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kInsertValidation, [&](SqlStatement& s) { s.BindInt64("@backupid", backupID); });
    return sqlite3_last_insert_rowid(db_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::UpdateChunkValidationJob(int64_t validationID, int64_t processedJobID, int64_t processedTime) {
  ZFastMutexLock hold(*this);
  try {
    Run(kMarkValidationProcessed, [&](SqlStatement& s) {
      s.BindInt64("@processedtime", static_cast<int32_t>(processedTime));
      s.BindInt64("@processedjobid", processedJobID);
      s.BindInt64("@validationid", validationID);
    });
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::InsertMissingBlocksFromChunks(std::unique_ptr<Int64Set> chunkSet, int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    for (int64_t chunkID : *chunkSet) {
      ZTRACE(3, "FOUND MISSING CHUNK: %lld", static_cast<long long>(chunkID));
      Run(kCopyChunkBlocksToValidation, [&](SqlStatement& s) {
        s.BindInt64("@validationid", validationID);
        s.BindInt64("@chunkid", chunkID);
      });
    }
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::InsertValidationChunks(std::unique_ptr<Int64Set> chunkSet, int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    for (int64_t chunkID : *chunkSet) {
      Run(kCopyChunkToValidation, [&](SqlStatement& s) {
        s.BindInt64("@validationid", validationID);
        s.BindInt64("@chunkid", chunkID);
      });
    }
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::InsertValidationFiles(std::unique_ptr<Int64Set> fileSet, int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    for (int64_t fileID : *fileSet) {
      Run(kCopyFileToValidation, [&](SqlStatement& s) {
        s.BindInt64("@validationid", validationID);
        s.BindInt64("@fileid", fileID);
      });
    }
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::UpdateMissingBlockHashes(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kClearValidationBlockDigests, [&](SqlStatement& s) { s.BindInt64("@validationid", validationID); });
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::UpdateValidationFileModifyDate(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    // The pairs are collected first: the update must not run while the
    // query that feeds it still reads the same table.
    struct NameInDirectory {
      CStr filename;
      int64_t directoryID;
    };
    std::vector<NameInDirectory> names;
    {
      sqlite3_stmt* s = Prepared(kNamesOfValidationFiles);
      SqlStatement statement(s);
      statement.BindInt64("@validationid", validationID);
      while (statement.Step()) names.push_back({ColumnText(s, 0), sqlite3_column_int64(s, 1)});
    }
    for (const NameInDirectory& name : names) {
      Run(kAgeNewestVersionOfName, [&](SqlStatement& s) {
        s.BindText("@filename", name.filename);
        s.BindInt64("@directoryid", name.directoryID);
      });
    }
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::UpdateFileBlocksForMatchedValidation(std::unique_ptr<Int64PairSet> pairSet, int64_t& count) {
  ZFastMutexLock hold(*this);
  try {
    count = 0;
    for (const Int64PairSet::Pair& pair : *pairSet) {
      count += Run(kRepointBlockListEntries, [&](SqlStatement& s) {
        s.BindInt64("@newblockid", pair.first);
        s.BindInt64("@oldblockid", pair.second);
      });
      Run(kRaiseReplacementCleanupIndex, [&](SqlStatement& s) { s.BindInt64("@newblockid", pair.first); });
    }
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::UpdateValidationBlocksWithNewID(std::unique_ptr<Int64PairSet> pairSet, int64_t& count) {
  ZFastMutexLock hold(*this);
  try {
    count = 0;
    for (const Int64PairSet::Pair& pair : *pairSet) {
      count += Run(kRecordReplacement, [&](SqlStatement& s) {
        s.BindInt64("@newblockid", pair.first);
        s.BindInt64("@oldblockid", pair.second);
      });
    }
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::DeleteMissingChunkRows(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteValidationChunks, [&](SqlStatement& s) { s.BindInt64("@validationid", validationID); });
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::GetAndFlagUnrestorableFiles(int64_t validationID, DirectoryList& list) {
  ZFastMutexLock hold(*this);
  try {
    auto lost = std::make_unique<Int64Set>();
    {
      sqlite3_stmt* s = Prepared(kUnreplacedFilesWithPath);
      SqlStatement statement(s);
      statement.BindInt64("@validationid", validationID);
      while (statement.Step()) {
        CStr directory = ColumnText(s, 1);
        if (!directory.EndsWith(kPathSeparator)) directory.Append(kPathSeparatorText);
        directory.Append(ColumnText(s, 2));
        list.AddEntry(directory.c_str(), false, 0, sqlite3_column_int64(s, 3), 0);
        lost->Add(sqlite3_column_int64(s, 0));
      }
    }
    FlagUnrestorableValidationFiles(std::move(lost));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FlagUnrestorableValidationFiles(std::unique_ptr<Int64Set> fileSet) {
  ZFastMutexLock hold(*this);
  try {
    for (int64_t fileID : *fileSet) {
      Run(kMarkValidationFileUnrestorable, [&](SqlStatement& s) { s.BindInt64("@fileid", fileID); });
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::DeleteProcessedValidationBlocks(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteValidationBlocks, [&](SqlStatement& s) { s.BindInt64("@validationid", validationID); });
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::DeleteProcessedValidationChunks(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteValidationChunkRows, [&](SqlStatement& s) { s.BindInt64("@validationid", validationID); });
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::DeleteProcessedValidationFiles(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteValidationFiles, [&](SqlStatement& s) { s.BindInt64("@validationid", validationID); });
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::DeleteProcessedValidations(int64_t validationID) {
  ZFastMutexLock hold(*this);
  try {
    Run(kDeleteValidation, [&](SqlStatement& s) { s.BindInt64("@validationid", validationID); });
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
