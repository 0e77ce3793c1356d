// The online-disk restore from an advanced disk on the object-storage peer:
// three entries, one missing on the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "AdvDiskPeerSupport.h"
#include "support/RecordingManagerEvents.h"
#include "support/ScopedTempFolder.h"
#include "sync/RestoreTask.h"
#include "support/TestTimeScale.h"

namespace fs = std::filesystem;

namespace {

class RestoreTaskPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    SignedAdvDiskTest::SetUp();
    SetUpDisk("restoretask");
  }
};

TEST_F(RestoreTaskPeerTest, RestoresTwoOfThreeWithTheDiskTimes) {
  disk->CreateDirectoryRecursive(CStr("/docs"), 0);
  static const char kTime[] = "mtime\0" "1600000000";
  const CStr attributes(kTime, sizeof(kTime), 0);
  Put("/docs/a.txt", "alpha", &attributes);
  Put("/docs/c.txt", std::string(70000, 'c'));
  ScopedRecordingEvents scope(3);
  ScopedTempFolder local;
  std::ofstream(local / ".a.txt.$$$restoring$$$") << "stale";

  RestoreTask::Environment env;
  env.configuration = [this] { return disk->GetConfiguration(); };
  env.isOnline = [] { return true; };
  env.sleepMs = [](uint32_t) {};
  RestoreTask task(disk.get(), env);
  auto* list = new RestoreFileList();
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    list->AddFile((std::string("/docs/") + name).c_str(), (local / name).c_str(), false, false, 0, true, 0);
  }
  ASSERT_TRUE(task.StartRestore(list));
  const auto restored = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(60));
  while (task.IsActive() && std::chrono::steady_clock::now() < restored) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(task.IsActive());

  std::stringstream a;
  a << std::ifstream(local / "a.txt").rdbuf();
  EXPECT_EQ(a.str(), "alpha");
  EXPECT_EQ(fs::file_size(local / "c.txt"), 70000u);
  EXPECT_FALSE(fs::exists(local / "b.txt"));
  EXPECT_EQ(fs::last_write_time(local / "a.txt"),
            fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000))));
  for (const auto& item : fs::directory_iterator(local.Path())) {
    EXPECT_EQ(item.path().filename().string().find("$$$restoring$$$"), std::string::npos) << item.path();
  }
  bool notFound = false;
  for (const auto& report : scope.events().Reports()) {
    notFound = notFound || report.message.find("File to restore not found: \"/docs/b.txt\"") != std::string::npos;
  }
  EXPECT_TRUE(notFound);
  EXPECT_EQ(task.GetFilesRestored(), 2);
  EXPECT_EQ(task.GetBytesToRestore(), 70005);
  EXPECT_EQ(task.GetBytesRestored(), 70005);
}

}  // namespace
