// The manager's core: the installed configuration and its settings file,
// a shutdown that joins task threads which call back into the manager, and
// the operations that are not there yet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "config/GlobalConfig.h"
#include "core/AsyncThread.h"
#include "manager/ZorvikManager.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"

namespace {

// A task whose thread saves the manager's configuration once it is asked to
// stop, as an upgrade's last step does.
class SavingTask : public ManagerTask, public AsyncThread {
 public:
  explicit SavingTask(ZorvikManager* manager) : AsyncThread("SavingTask"), manager_(manager) {}
  ~SavingTask() override { Stop(); }
  void CancelActiveOperation() override {}
  bool IsActive() override { return IsRunning(); }
  void AddActiveOperationReport(OperationReport*) override {}
  int32_t GetActiveOperationID() override { return -1; }
  void Shutdown() override { Stop(); }
  int32_t GetTaskType() override { return kTaskTypeUpgradeBucket; }

 protected:
  void ExecuteAsyncThread() override {
    while (!IsExitRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager_->SaveConfig(2);
  }

 private:
  ZorvikManager* manager_;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ZorvikManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { manager.SetSettingsFileName(settings.string().c_str()); }
  void Configure() {
    auto* global = new GlobalConfig();
    global->computerName.SetValue(CStr("machine-under-test"));
    global->cacheDirectory.SetValue(CStr((folder.Path() / "cache/").string().c_str()));
    manager.SetConfig(global);
  }
  ScopedTempFolder folder;
  std::filesystem::path settings = folder.Path() / "settings.xml";
  ZorvikManager manager{nullptr};
};

TEST_F(ZorvikManagerTest, SetConfigInstallsAndSaveConfigWritesTheSettingsFile) {
  EXPECT_EQ(manager.GetManagerState(), msUnconfigured);
  EXPECT_FALSE(manager.IsConfigured());
  manager.SaveConfig(1);  // nothing to save yet
  EXPECT_FALSE(std::filesystem::exists(settings));

  Configure();
  EXPECT_EQ(manager.GetManagerState(), msConfigured);
  manager.SaveConfig(1);
  EXPECT_NE(ReadText(settings).find("machine-under-test"), std::string::npos);

  manager.Shutdown();
  EXPECT_FALSE(manager.IsConfigured());
  EXPECT_EQ(manager.GetManagerState(), msConfigured);
}

TEST_F(ZorvikManagerTest, AFailedSaveIsReportedNotThrown) {
  RecordingEventSink sink;
  TraceLevelScope level(3);
  manager.SetSettingsFileName((folder.Path() / "missing" / "settings.xml").string().c_str());
  Configure();
  manager.SaveConfig(1);
  ASSERT_EQ(sink.reports().size(), 1u);
  EXPECT_EQ(sink.reports()[0].message, "Failed to save configuration file");
}

TEST_F(ZorvikManagerTest, ShutdownJoinsTaskThreadsThatCallBackIntoTheManager) {
  Configure();
  auto* task = new SavingTask(&manager);
  task->Start();
  manager.GetTasks().Append(task);
  auto done = std::async(std::launch::async, [&] { manager.Shutdown(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Shutdown waits on itself";
  EXPECT_EQ(manager.GetTasks().GetCount(), 0);
}

TEST_F(ZorvikManagerTest, ThePlatformHasMountPointsNotDriveLetters) {
  EXPECT_EQ(manager.GetPlatform(), 2);
}

}  // namespace
