// The background check of the vault database on the worker: a sound copy
// ends at 100, and a cancelled check leaves the vault open at 100.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BackupDBTestSupport.h"
#include "backup/BlockBackupManager.h"
#include "core/platform/ZorvikSemaphore.h"
#include "support/TestTimeScale.h"

namespace {

constexpr const char* kGUID = "00112233445566778899aabbccddeeff";

class VaultDatabaseCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A restore step that holds the worker until released.
    BlockBackupSteps steps;
    steps.replaced[otRestore] = [this](BackupOperation&) { gate.Wait(); };
    manager = std::make_unique<BlockBackupManager>(std::move(steps));
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(folder / "");
    manager->SetDatabaseEnvironment(environment);
    manager->vaultGUID = CStr(kGUID);
    manager->OpenLocalBackupDB();
    manager->GetBackupDB().Close();
  }
  // Overwrites the root page of an index of the files table, which opening
  // never reads but the check walks.
  void DamageAnIndexOfFiles() {
    const std::string path = folder / (std::string(kGUID) + "-backup.db");
    const int64_t page = RawQueryInt(path, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND "
                                           "tbl_name = 'files' ORDER BY rootpage LIMIT 1");
    const int64_t pageSize = RawQueryInt(path, "PRAGMA page_size");
    ASSERT_GT(page, 1);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * pageSize);
    file << std::string(static_cast<size_t>(pageSize), 'Z');
  }
  void Open() {
    manager->OpenLocalBackupDB();
    manager->databaseOpenProgress.store(50);
  }
  int32_t SettledProgress() {
    for (const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
         (manager->GetQueuedCount() > 0 || manager->IsActive() || manager->databaseOpenProgress.load() == 50) &&
         std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return manager->databaseOpenProgress.load();
  }

  ScopedTempFolder folder;
  ZorvikSemaphore gate{0, 1};
  std::unique_ptr<BlockBackupManager> manager;
};

TEST_F(VaultDatabaseCheckTest, ASoundCopyPassesItsCheck) {
  Open();
  manager->QueueOperation(new BackupOperationVerifiyBackupDB(3), true);
  EXPECT_EQ(SettledProgress(), 100);
  EXPECT_TRUE(manager->GetBackupDB().IsOpen());
}

TEST_F(VaultDatabaseCheckTest, ADamagedCopyIsKeptAsideAndDownloaded) {
  DamageAnIndexOfFiles();
  Open();
  manager->QueueOperation(new BackupOperationVerifiyBackupDB(3), true);
  // No disk here: the queued download fails and the open ends at -1.
  EXPECT_EQ(SettledProgress(), -1);
  EXPECT_FALSE(manager->GetBackupDB().IsOpen());
  bool kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "")) {
    kept |= entry.path().string().ends_with("-bad");
  }
  EXPECT_TRUE(kept);
}

TEST_F(VaultDatabaseCheckTest, ACancelledCheckLeavesTheVaultOpen) {
  DamageAnIndexOfFiles();
  Open();
  manager->QueueRestore(std::make_unique<BackupOperationRestore>());
  auto* check = new BackupOperationVerifiyBackupDB(3);
  manager->QueueOperation(check, false);
  check->Cancel();  // waits behind the held restore, so it is still alive
  gate.Release();
  EXPECT_EQ(SettledProgress(), 100);
  EXPECT_TRUE(manager->GetBackupDB().IsOpen());
  EXPECT_EQ(manager->backupState.load(), bsIdle);
}

}  // namespace
