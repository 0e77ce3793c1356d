#include "onlinedisk/types/ActiveOperation.h"

#include "core/ZVException.h"

namespace {

std::atomic<int32_t> lastOperationID{0};

}  // namespace

ActiveOperation::~ActiveOperation() { End(); }

int32_t ActiveOperation::NextOperationID() { return lastOperationID.fetch_add(1) + 1; }

void ActiveOperation::Start(int32_t operationType, const char* operationPath, ActiveOperationList* owner,
                            int64_t now) {
  End();
  type = operationType;
  path = operationPath;
  startTime = now;
  progress = 0;
  maxProgress = 0;
  cancelled = false;
  operationID = NextOperationID();
  if (owner != nullptr) {
    ownerList = owner;
    owner->Append(this);
  }
}

void ActiveOperation::Restart(int32_t operationType, int64_t now) {
  type = operationType;
  operationID = NextOperationID();
  startTime = now;
  digest.Reset();
}

void ActiveOperation::End() {
  if (ownerList != nullptr) {
    ownerList->Remove(this);
    ownerList = nullptr;
  }
  ReleaseCipher();
  digest.Reset();
}

void CopyProgress(int32_t progress, ActiveOperation* operation) {
  if (progress >= 0) operation->progress = progress * operation->maxProgress.load() / 100;
  if (operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
}

void OnActiveOperationIdle(void* operation) {
  if (operation != nullptr && static_cast<ActiveOperation*>(operation)->cancelled.load()) {
    ZV_THROW_PLAIN(xOperationAborted);
  }
}
