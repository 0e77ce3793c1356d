#include "onlinedisk/ActiveOperation.h"

#include "core/ZVException.h"

void CopyProgress(int32_t progress, ActiveOperation* operation) {
  if (progress >= 0) operation->progress = progress * operation->maxProgress.load() / 100;
  if (operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
}

void OnActiveOperationIdle(void* operation) {
  if (operation != nullptr && static_cast<ActiveOperation*>(operation)->cancelled.load()) {
    ZV_THROW_PLAIN(xOperationAborted);
  }
}
