// The restore thread against the manager's thread: reports, ids and the
// state read while the run goes on, and the task deleted as soon as IsActive
// answers false (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "config/BucketConfig.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/ScopedTempFolder.h"
#include "sync/RestoreTask.h"

namespace {

TEST(RestoreTaskThreadTest, ManagerReadsWhileRestoringAndDeletesOnceIdle) {
  BucketConfig config;
  InMemoryZorvikAPI disk;
  disk.blockSize = 16;
  disk.AddFolder("/docs");
  for (int i = 0; i < 8; ++i) disk.AddFile("/docs/f" + std::to_string(i), std::string(4096, 'x'), 100);
  ScopedTempFolder local;
  for (int round = 0; round < 5; ++round) {
    RestoreTask::Environment env;
    env.configuration = [&config] { return &config; };
    env.isOnline = [] { return true; };
    auto task = std::make_unique<RestoreTask>(&disk, env);
    auto* list = new RestoreFileList();
    for (int i = 0; i < 8; ++i) {
      list->AddFile(("/docs/f" + std::to_string(i)).c_str(), (local / ("r" + std::to_string(round) + "-" + std::to_string(i))).c_str(),
                    false, false, 0, true, 0);
    }
    ASSERT_TRUE(task->StartRestore(list));
    if (round % 2 == 1) task->CancelActiveOperation();
    for (int i = 0; i < 2000 && task->IsActive(); ++i) {
      OperationReport report;
      task->AddActiveOperationReport(&report);
      EXPECT_GE(task->GetActiveOperationID(), 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(task->IsActive());
    task.reset();  // the run touches nothing once idle
  }
}

}  // namespace
