// ConsistencyDB: the throw-away SQLite database ("consistency.db" in an
// online disk's cache folder) of one consistency check of an advanced disk.
//
// The check lists the whole bucket once and files every object here: entry
// objects in `pointers`, data objects in `blocks` with one `files` row per
// marker summing them, backup-vault chunks in `chunks`. The repairs then ask
// it SQL questions (ZorvikAdvConsistency.cpp). Nothing in it outlives a run:
// Open deletes the file and starts empty.
//
// Beside the columns every copy of this database has, two of our own:
// `pointers.unsafe` (1 for an entry whose name listings refuse, so the
// repairs can give it its marker as name) and `files.newest` (the newest
// last-modified time among the marker's data objects, so the repairs can
// leave alone what another computer is writing).
//
// Invariants:
//   1. While a scan batch is open (BeginScan .. EndScan), every write is part
//      of a transaction committed after at most kBatchSize recorded objects,
//      and at EndScan; queries and repairs run outside the batch.
//   2. During a scan the tables have no indexes and data objects are only in
//      `blocks`; EndScan makes the indexes and sums the scan's data objects
//      into `files`, so afterwards the rows are those that adding them one
//      by one gives.
//   3. The file is created afresh by every Open, readable and writable by its
//      owner only (BaseDB).
//
// Threads: one run owns the database; it is never shared.
#pragma once

#include <cstdint>

#include "core/BaseDB.h"
#include "core/CStr.h"
#include "core/ZorvikList.h"

// The questions of the seven repairs, in their order: entries whose parent
// is no folder (the root's children excluded), several entries of one
// marker, data without file entry, non-empty file entries without data, size
// mismatches, duplicate names in a folder, empty or unusable names.
inline constexpr int32_t kConsistencyQuestionCount = 7;
extern const char* const kConsistencyQuestions[kConsistencyQuestionCount];

// One row of a repair's question, its ten columns in order.
struct ConsistencyObject {
  int32_t objectID = 0;
  CStr objectName;
  int64_t createDate = 0;
  CStr marker;
  CStr parentMarker;
  CStr fileName;
  bool isDirectory = false;
  int64_t fileSize = 0;
  int64_t dataSize = 0;  // the summed data size in the size-mismatch question, else fileSize
  int32_t blockSize = 0;
  bool unsafe = false;   // an eleventh column, when the question has one

  ConsistencyObject* prev = nullptr;
  ConsistencyObject* next = nullptr;
};

// A list that owns its rows.
class ConsistencyList : public ZorvikList<ConsistencyObject, ZNullMutex> {
 public:
  ~ConsistencyList() override { RemoveAll(); }
};

class ConsistencyDB : public BaseDB {
 public:
  static constexpr int32_t kBatchSize = 1000;

  ConsistencyDB() = default;
  ~ConsistencyDB() override;

  // Deletes the file at path (a missing file is no error), then opens it
  // afresh with empty tables.
  void Open(const CStr& path) override;

  // The scan's transaction batches (invariant 1).
  void BeginScan();
  void EndScan();

  void AddPointer(const CStr& objectName, int64_t createDate, const CStr& marker, const CStr& parentMarker,
                  const CStr& fileName, bool isDirectory, int64_t fileSize, int32_t blockSize, bool unsafe = false);
  // Writes every field of the row back.
  void UpdatePointer(const ConsistencyObject& object);
  void DeletePointer(int32_t objectID);
  // One data object of marker; modifiedTime feeds `files.newest`.
  void AddFileBlock(const CStr& marker, int32_t blockIndex, int64_t size, int64_t modifiedTime = 0);
  void AddChunk(const CStr& vaultGUID, int64_t chunkIndex, int64_t size);

  // The rows of a ten-column question (an eleventh column, when present,
  // fills `unsafe`), in the question's order; the caller owns the list.
  ConsistencyList* GetConsistencyListForSql(const char* sql);
  // The newest data object time of marker; 0 when it has none.
  int64_t GetNewestDataTime(const CStr& marker);
  void GetFileTotals(int32_t& files, int32_t& directories, int64_t& driveBytes, int64_t& vaultBytes);

 protected:
  void RegisterSQLStatements() override;
  void ConfigureDatabase() override;
  void CreateDatabaseTables() override;

 private:
  enum Statement : int32_t {
    kAddPointer = 0,
    kUpdatePointer,
    kDeletePointer,
    kUpdateFile,
    kInsertFile,
    kInsertBlock,
    kAddChunk,
    kNewestData,
    kSumBlocks,
    kLastBlock,
    kStatementCount
  };
  // Counts one recorded object of an open batch and commits every
  // kBatchSize.
  void Recorded();

  bool inScan_ = false;
  int64_t firstBlock_ = 0;  // the last `blocks` row before the scan
  int32_t batchCount_ = 0;
};
