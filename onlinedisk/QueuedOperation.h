// QueuedOperation: one change of an online disk that the write-back layer
// has answered and not yet carried out. The queue lives in memory (a
// ZorvikList, oldest first) and, row for row, in the cache database's
// `queuedoperations` table, so that it survives a restart.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikList.h"

struct QueuedOperation {
  int64_t operationid = 0;  // row id in `queuedoperations`; 0 until stored
  int32_t optype = 0;       // operation type code
  CStr path;                // target path (for a copy or move the destination)
  CStr srcpath;             // source path, or the data name of an upload
  int64_t filesize = 0;     // size of an upload's data
  CStr attributes;          // attribute list (NUL-separated pairs)
  bool attrset = false;     // attributes are to be applied
  bool inProgress = false;  // taken by the worker; never stored
  QueuedOperation* next = nullptr;  // newer; also the pool's free link
  QueuedOperation* prev = nullptr;  // older

  // Fills a cell for a new operation: not stored yet, not in progress;
  // attrset exactly when attributes are given.
  void Set(int32_t type, const CStr& target, const CStr& source, int64_t size, const CStr* attributeList) {
    operationid = 0;
    optype = type;
    path = target;
    srcpath = source;
    filesize = size;
    attrset = attributeList != nullptr;
    attributes = attributeList != nullptr ? *attributeList : CStr();
    inProgress = false;
  }
};

using QueuedOperationList = ZorvikList<QueuedOperation, ZFastMutex>;
using QueuedOperationPool = ZorvikCellPool<QueuedOperation, ZFastMutex>;
