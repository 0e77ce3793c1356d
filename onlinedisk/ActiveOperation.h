// ActiveOperation: the online disk's record of one running transfer, and the
// two callbacks through which requests report progress on it and stop when
// it is cancelled.
//
// Threads: the transfer's thread updates progress; any thread may set
// cancelled.
#pragma once

#include <atomic>
#include <cstdint>

struct ActiveOperation {
  std::atomic<int64_t> progress{0};     // the amount done
  std::atomic<int64_t> maxProgress{0};  // the amount at completion
  std::atomic<bool> cancelled{false};   // set when the operation is to stop
};

// A percent of 0 or more sets progress to percent x maxProgress / 100
// (rounded toward zero); -1 only checks. Throws 37 "xOperationAborted" when
// the operation is cancelled.
void CopyProgress(int32_t progress, ActiveOperation* operation);
// Throws 37 "xOperationAborted" when the operation is cancelled.
void OnActiveOperationIdle(void* operation);
