// The task list: thinking, removing finished tasks, cancelling by id and
// shutting down, against tasks that log what is done to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/types/TaskList.h"

namespace {

using Log = std::vector<std::string>;

class LoggingTask : public ManagerTask {
 public:
  LoggingTask(Log* log, std::string name, bool active, int32_t id = -1)
      : log_(log), name_(std::move(name)), active(active), id(id) {}
  ~LoggingTask() override { log_->push_back("delete " + name_); }

  void CancelActiveOperation() override { log_->push_back("cancel " + name_); }
  bool IsActive() override { return active; }
  void AddActiveOperationReport(OperationReport*) override {}
  int32_t GetActiveOperationID() override { return id; }
  void Shutdown() override { log_->push_back("shutdown " + name_); }
  void Think(int64_t now) override { log_->push_back("think " + name_ + " " + std::to_string(now)); }
  int32_t GetTaskType() override { return kTaskTypeBackup; }

  Log* log_;
  std::string name_;
  bool active;
  int32_t id;
};

// A task kind of its own, to show that the list hands out its own type.
class RestoreLikeTask : public LoggingTask {
 public:
  using LoggingTask::LoggingTask;
  int32_t GetTaskType() override { return kTaskTypeRestore; }
};

TEST(TaskList, EmptyListDoesNothingAndAnswersNo) {
  TaskList<> list;
  list.Think(100);
  EXPECT_FALSE(list.IsActive());
  EXPECT_FALSE(list.CancelActiveOperation(-1));
  EXPECT_FALSE(list.CancelActiveOperation(7));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(TaskList, ThinkRemovesAFinishedTaskAfterShuttingItDown) {
  Log log;
  TaskList<> list;
  list.Append(new LoggingTask(&log, "a", false));
  auto* b = new LoggingTask(&log, "b", true);
  list.Append(b);

  list.Think(42);

  EXPECT_EQ(log, (Log{"think a 42", "think b 42", "shutdown a", "delete a"}));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetHead(), b);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_TRUE(list.IsActive());

  // Once b finishes it goes on the next think; the list is empty and sound.
  b->active = false;
  log.clear();
  list.Think(43);
  EXPECT_EQ(log, (Log{"think b 43", "shutdown b", "delete b"}));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(TaskList, KeepIdleTasksKeepsThemAcrossThinks) {
  Log log;
  TaskList<> list(true);
  list.Append(new LoggingTask(&log, "idle", false));
  for (int i = 0; i < 3; ++i) list.Think(i);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_FALSE(list.IsActive());
  EXPECT_EQ(log, (Log{"think idle 0", "think idle 1", "think idle 2"}));
}

TEST(TaskList, CancelFindsTheFirstTaskWithTheId) {
  Log log;
  TaskList<> list;
  list.Append(new LoggingTask(&log, "other", true, 5));
  list.Append(new LoggingTask(&log, "first", true, 9));
  list.Append(new LoggingTask(&log, "second", true, 9));

  EXPECT_TRUE(list.CancelActiveOperation(9));
  EXPECT_EQ(log, (Log{"cancel first"}));
  EXPECT_FALSE(list.CancelActiveOperation(11));
  EXPECT_EQ(log.size(), 1u);
}

TEST(TaskList, ShutdownAllAndTheDestructorRemoveEveryTaskInOrder) {
  Log log;
  {
    TaskList<RestoreLikeTask> list;
    list.Append(new RestoreLikeTask(&log, "x", true));
    list.Append(new RestoreLikeTask(&log, "y", true));
    RestoreLikeTask* head = list.GetHead();
    EXPECT_EQ(head->GetTaskType(), kTaskTypeRestore);
    EXPECT_EQ(TaskList<RestoreLikeTask>::Next(head)->name_, "y");
    list.ShutdownAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(log, (Log{"shutdown x", "delete x", "shutdown y", "delete y"}));
    log.clear();
    list.Append(new RestoreLikeTask(&log, "z", true));
  }
  EXPECT_EQ(log, (Log{"shutdown z", "delete z"}));
}

TEST(TaskList, ATaskThatFinishesWhileThinkingIsRemovedInTheSameThink) {
  // The think of a task may end its work: the second walk sees it finished.
  Log log;
  struct FinishingTask : LoggingTask {
    using LoggingTask::LoggingTask;
    void Think(int64_t now) override {
      LoggingTask::Think(now);
      active = false;
    }
  };
  TaskList<> list;
  list.Append(new FinishingTask(&log, "f", true));
  list.Think(1);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(log, (Log{"think f 1", "shutdown f", "delete f"}));
}

}  // namespace
