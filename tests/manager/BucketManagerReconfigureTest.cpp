// What a disk hands out keeps nothing of the settings a Reconfigure
// replaces: each case makes its holder after a first Reconfigure, then a
// second Reconfigure frees that tree (as the manager frees a replaced tree),
// then the holder is used. Under AddressSanitizer a holder left on the freed
// tree fails the case; a holder left on a living old tree shows old values.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "BucketManagerTestSupport.h"
#include "backup/BlockBackupManager.h"
#include "core/ZVException.h"

namespace {

// A vault that leaves its event function behind when it is deleted (a vault
// whose opening fails is deleted at once).
class EventKeepingVault : public BlockBackupManager {
 public:
  explicit EventKeepingVault(std::function<VaultEventSettings()>* keep) : keep_(keep) {}
  ~EventKeepingVault() override {
    if (eventSettings) *keep_ = eventSettings;
  }

 private:
  std::function<VaultEventSettings()>* keep_;
};

constexpr const char* kSwapVaultGUID = "00112233445566778899aabbccddeeff";

class BucketManagerReconfigureTest : public BucketManagerTest {
 protected:
  // A copy of the live tree, edited, becomes the disk's settings; the tree
  // it replaces is freed unless it is the manager's own.
  void Swap(BucketManager& bucket, const std::function<void(GlobalConfig&)>& edit) {
    const GlobalConfig& from = tree ? *tree : *manager.GetConfiguration();
    auto next = std::make_unique<GlobalConfig>(from, false);
    edit(*next);
    bucket.Reconfigure(next->buckets.GetHead());
    tree = std::move(next);
  }
  BucketConfig* Live() { return tree->buckets.GetHead(); }

  std::unique_ptr<GlobalConfig> tree;
};

struct SwapCase {
  const char* holder;
  // Makes the holder on the disk; answers what the use step needs.
  std::function<void(BucketManager&)> make;
  // The second settings change.
  std::function<void(GlobalConfig&)> edit;
  // Uses the holder after the tree it was made on is gone.
  std::function<void(BucketManager&)> use;
};

TEST_F(BucketManagerReconfigureTest, NoHolderKeepsAReplacedSettingsTree) {
  std::function<VaultEventSettings()> events;
  int32_t jobID = 0;
  const SwapCase cases[] = {
      {"a vault's event settings",
       [&](BucketManager& bucket) {
         try {
           bucket.OpenBlockBackupManagerByGUID(kSwapVaultGUID, true);
         } catch (ZVException&) {
           // the in-memory disk has no such vault: the deleted vault left its function
         }
         if (BlockBackupManager* open = bucket.FindBlockBackupManagerByGUID(kSwapVaultGUID)) {
           events = open->eventSettings;
         }
       },
       [](GlobalConfig& next) {
         next.computerName.SetValue(CStr("second-computer"));
         next.loginTicket.SetValue(CStr("T-2"));
       },
       [&](BucketManager&) {
         ASSERT_TRUE(events);
         const VaultEventSettings settings = events();
         EXPECT_EQ(settings.bucketName.View(), Live()->bucketName.GetValue().View());
         EXPECT_EQ(settings.computerName.View(), "second-computer");
         EXPECT_EQ(settings.loginTicket.View(), "T-2");
         EXPECT_FALSE(settings.machineID.IsEmpty());
       }},
      {"a job whose settings stay",
       [&](BucketManager& bucket) {
         auto* job = new BackupJobConfig();
         job->backupJobType.SetValue(bjtFileLevel);
         job->jobName.SetValue(CStr("first"));
         jobID = bucket.AddBackupJob(job);
       },
       [](GlobalConfig& next) { next.buckets.GetHead()->backupJobs.GetHead()->jobName.SetValue(CStr("renamed")); },
       [&](BucketManager& bucket) {
         BackupJobBase* job = bucket.FindBackupJob(jobID);
         ASSERT_NE(job, nullptr);
         EXPECT_EQ(job->GetJobConfig(), Live()->backupJobs.GetHead());
         EXPECT_EQ(job->GetJobConfig()->jobName.GetValue().View(), "renamed");
       }},
      {"a job whose settings the new tree drops",
       [&](BucketManager& bucket) {
         auto* job = new BackupJobConfig();
         job->backupJobType.SetValue(bjtFileLevel);
         jobID = bucket.AddBackupJob(job);
       },
       [](GlobalConfig& next) {
         BucketConfig* disk = next.buckets.GetHead();
         BackupJobConfig* job = disk->backupJobs.GetHead();
         disk->backupJobs.Remove(job);
         delete job;
       },
       [&](BucketManager& bucket) {
         EXPECT_EQ(bucket.FindBackupJob(jobID), nullptr);  // stopped with its settings
         EXPECT_EQ(bucket.GetJobs().GetCount(), 0);
         bucket.Think(now.load() + 3600);  // a due job would read its settings here
       }},
      {"the layer and the folder sync",
       [](BucketManager&) {},
       [](GlobalConfig& next) { next.buckets.GetHead()->maxCacheSize.SetValue(2048); },
       [&](BucketManager& bucket) {
         EXPECT_EQ(bucket.GetDisk()->GetConfiguration(), Live());
         EXPECT_EQ(bucket.GetBucketConfig(), Live());  // what the sync manager asks for
       }},
  };
  hooks.makeVault = [&events] { return new EventKeepingVault(&events); };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.holder);
    tree.reset();
    auto bucket = Start();
    Swap(*bucket, [](GlobalConfig& next) { next.computerName.SetValue(CStr("first-computer")); });
    c.make(*bucket);
    Swap(*bucket, c.edit);  // frees the tree the holder was made on
    c.use(*bucket);
    bucket->Shutdown();
    bucket.reset();
    events = nullptr;
  }
}

}  // namespace
