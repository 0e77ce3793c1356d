// The records of the activity logs as they travel between the service and the
// monitor: one logged storage operation (_OperationInfo), one finished backup
// (_BackupLog), and the lists the log readers (IZVLogger) return.
//
// The service's logger fills these lists from its CSV files and writes them
// as XML for the "logger." wire methods; the monitor reads them back from
// that XML. A finished backup also travels in the manager's events as a ZXR
// struct (ToStruct, FromStruct).
//
// Ownership: a caller owns every list it is handed; deleting a list deletes
// its elements (and, for operations, the arena holding their texts). Lists
// use the ZNullMutex policy: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikArena.h"
#include "core/ZorvikList.h"

class ZXMLElement;
class ZXRStruct;

// One logged storage operation. The texts live in the arena of the list that
// holds the record and are never null.
struct _OperationInfo {
  int32_t opType = 0;
  const char* bucket = "";
  // The object or file concerned, or a summary label ("Overall backup").
  const char* remotePath = "";
  int64_t fileSize = 0;
  int64_t amountTransferred = 0;
  // Unix seconds.
  int64_t startTime = 0;
  // Seconds.
  int32_t duration = 0;
  const char* result = "";
  const char* details = "";

  _OperationInfo* prev = nullptr;
  _OperationInfo* next = nullptr;
};

// Operations in the order of their log file, oldest first.
class OperationInfoList : public ZorvikList<_OperationInfo, ZNullMutex> {
 public:
  static constexpr int32_t kArenaBlockSize = 16384;

  OperationInfoList() : arena_(kArenaBlockSize) {}
  // Deletes the elements; the arena frees their texts.
  ~OperationInfoList() override { RemoveAll(); }

  // Appends an operation whose texts are copies in the list's arena (a null
  // text is the empty text). Throws std::bad_alloc when memory runs out.
  void AddOperation(int32_t opType, const char* bucket, const char* remotePath, int64_t fileSize,
                    int64_t amountTransferred, int64_t startTime, int32_t duration, const char* result,
                    const char* details);

  // Appends "<operationLog>", one "info" element per operation in list order
  // (texts through XMLEncode; startTime as its low 32 bits, signed) and
  // "</operationLog>".
  void WriteXML(CStr& out) const;
  // Appends one operation per child of element (whatever its tag), read from
  // the attributes by name ignoring case; a missing text is the empty text,
  // a missing number 0.
  void ReadXML(const ZXMLElement& element);

 private:
  const char* Copy(const char* text);

  ZorvikArena arena_;
};

// One finished backup, a line of "backuplog.csv".
struct _BackupLog {
  // Room of the text fields, terminator included.
  static constexpr size_t kBucketSize = 129;
  static constexpr size_t kResultSize = 65;
  static constexpr size_t kJobNameSize = 65;
  // Longest texts FromStruct keeps.
  static constexpr size_t kStructBucketLength = 65;
  static constexpr size_t kStructTextLength = 64;

  // The backup's id: the Unix time it started, unique within a run.
  int32_t backupID = 0;
  // Unix seconds.
  uint32_t startTime = 0;
  // Seconds.
  int32_t duration = 0;
  char bucket[kBucketSize] = {};
  int32_t totalFileCount = 0;
  int64_t totalBackupSize = 0;
  int32_t backupFileCount = 0;
  int64_t backupFileSize = 0;
  int32_t errorCount = 0;
  char result[kResultSize] = {};
  char jobName[kJobNameSize] = {};

  _BackupLog* prev = nullptr;
  _BackupLog* next = nullptr;

  // Copies text (null: empty) into one of the fields above, cut to at most
  // maxLength bytes and to the field's room.
  static void SetText(char* field, size_t fieldSize, const char* text, size_t maxLength);

  // A new struct with backupID, startTime, duration, bucket, totalFileCount,
  // backupFileCount, backupFileSize, errorCount, result and jobName, in this
  // order (totalBackupSize is not carried). The caller owns it.
  ZXRStruct* ToStruct() const;
  // A new record read from those members, totalBackupSize 0, bucket cut to
  // kStructBucketLength bytes, result and jobName to kStructTextLength. A
  // missing member is 105 "xKeyNotFound", one of another type 115
  // "xValueTypeMismatch"; nothing is left allocated then.
  static _BackupLog* FromStruct(ZXRStruct& members);

  // Appends the "entry" element of the wire's backup log (texts through
  // XMLEncode).
  void WriteXML(CStr& out) const;
};

// Finished backups, the latest first.
class BackupLogList : public ZorvikList<_BackupLog, ZNullMutex> {
 public:
  BackupLogList() = default;
  ~BackupLogList() override { RemoveAll(); }

  // Appends "<backupLog>", each entry's element in list order and
  // "</backupLog>".
  void WriteXML(CStr& out) const;
};
