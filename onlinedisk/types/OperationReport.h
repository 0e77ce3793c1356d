// OperationReport: the running and pending operations of an online disk or a
// backup vault, as the monitor sees them.
//
// The online-disk layers fill a report from their active operations and
// their write-back queue, the backup vaults, sync and the manager's tasks add
// their own entries, and the manager sends it to the monitor as a ZXR struct
// (SerializeTo); the monitor reads it back with DeserializeFrom. A report is
// built for one request and used by one thread at a time.
//
// Wire form (no white space between tags, 64-bit values as "_i8:" strings):
//   <struct>
//     extraOperations <int>, extraSize <string>_i8:..., entries <array> of
//     <struct> with opType <int>, operationID <int>, path <string>,
//     elapsedTime <int>, totalProgress <string>_i8:..., maxProgress <string>_i8:...
//   </struct>
//
// Invariants:
//   1. Entries and their path texts live in the report's arena; they are
//      never freed one by one and die with the report.
//   2. Entries keep the order in which they were added (also when read).
#pragma once

#include <cstdint>

#include "core/ZXRSerializable.h"
#include "core/ZorvikArena.h"
#include "core/ZorvikList.h"

struct OperationReportEntry {
  int32_t opType = 0;       // OperationType code
  int32_t operationID = 0;  // 0 for queued operations, which have no id yet
  const char* path = "";    // never null; in the report's arena
  int32_t elapsedTime = 0;  // seconds since the operation started
  int64_t totalProgress = 0;
  int64_t maxProgress = 0;

  OperationReportEntry* prev = nullptr;
  OperationReportEntry* next = nullptr;
};

class OperationReport : public ZorvikList<OperationReportEntry, ZNullMutex>, public ZXRDirectlySerializable {
 public:
  OperationReport();
  ~OperationReport() override;
  OperationReport(const OperationReport&) = delete;
  OperationReport& operator=(const OperationReport&) = delete;

  // Appends an entry; path is copied (null becomes the empty text). Throws
  // 89 "xAssertFailed" when the heap refuses memory.
  OperationReportEntry* AddEntry(int32_t opType, int32_t operationID, const char* path, int64_t maxProgress,
                                 int32_t elapsedTime, int64_t totalProgress);

  // Appends the wire form.
  void SerializeTo(CStr& out) const override;
  // Reads the wire form from the element that holds the value's "struct",
  // appending its entries to those already here. No "struct": 87
  // "xNotSupported"; a member without "name" or "value", "entries" without
  // "data" or an element of it without "struct": 10 "xXMLParseFailed";
  // a value of the wrong type: 87. Entries read before a failure stay.
  void DeserializeFrom(const ZXMLElement* element) override;

  int32_t extraOperations = 0;  // further operations not listed one by one
  int64_t extraSize = 0;        // their total size (max progress)

 private:
  void ReadEntries(const ZXMLElement* value);
  void ReadEntry(const ZXMLElement* entry);

  static constexpr int32_t kArenaBlockSize = 4000;
  ZorvikArena arena_{kArenaBlockSize};
};
