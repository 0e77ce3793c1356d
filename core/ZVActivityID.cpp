#include "core/ZVActivityID.h"

#include <atomic>

namespace {

std::atomic<int32_t> activityCounter{0};
std::atomic<int32_t> monitorActivityID{0};

}  // namespace

int32_t NextActivityID() {
  int32_t id = activityCounter.fetch_add(1) + 1;
  // After the counter wrapped, 0 would mean "none": skip it.
  while (id == 0) id = activityCounter.fetch_add(1) + 1;
  return id;
}

int32_t GetMonitorActivityID() { return monitorActivityID.load(); }

void SetMonitorActivityID(int32_t id) { monitorActivityID.store(id); }
