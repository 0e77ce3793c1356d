// The file-by-file backup job on an advanced disk of the object-storage
// peer: what runs upload as the peer's listings and stored times see it,
// and the hour tolerance, with boto3 as the independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "SimpleJobTestSupport.h"
#include "SwiftPeer.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace {

class SimpleBackupJobPeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    prefix = Key("simplejob");
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + prefix);
    objects = std::make_unique<AdvDiskObjects>(peer, peer.Value("BUCKET"), prefix + "/");
    world = std::make_unique<SimpleJobWorld>(settings->bucket);
    disk = std::make_unique<ZorvikAdvS3>();
    disk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
    disk->SetInitialConfiguration(settings->bucket, nullptr, nullptr);
    world->Write("Files/a.txt", "alpha");
    world->Write("Files/sub/b.txt", "bravo!");
    world->Write("Files/sub/deep/c.txt", "charlie");
  }
  void TearDown() override {
    job.reset();
    disk.reset();
    S3PeerTest::TearDown();
  }
  // A run; answers the number of files it uploaded.
  int Run() {
    if (!job) {
      SimpleBackupJob::Environment env = world->MakeEnvironment();
      env.supportsAttributes = [this] { return disk->SupportsAttributes(); };
      job = std::make_unique<SimpleBackupJob>(disk.get(), nullptr, world->job, env);
    }
    SimpleJobWorld::RunBackup(*job);
    return world->LastSummary().backupFileCount;
  }

  std::string prefix;
  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::unique_ptr<SimpleJobWorld> world;
  std::unique_ptr<ZorvikAdvS3> disk;
  std::unique_ptr<SimpleBackupJob> job;
};

TEST_F(SimpleBackupJobPeerTest, UploadsTheTreeOnceThenOnlyChangedTimesWithTheHourTolerance) {
  EXPECT_EQ(Run(), 3);
  EXPECT_STREQ(world->LastSummary().result, "COMPLETE");
  const auto names = objects->List();
  EXPECT_GE(names.size(), 3u) << "the files are objects of the disk's prefix";
  EXPECT_EQ(Run(), 0);

  // A new time on one file: that file only.
  const std::string c = (world->tree.Path() / "Files/sub/deep/c.txt").string();
  SetFileTimesUTF8(c.c_str(), 1700000100);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Run(), 0);

  // One hour newer with the same size: changed, unless time-zone shifts are
  // ignored.
  SetFileTimesUTF8(c.c_str(), 1700000100 + 3600);
  EXPECT_EQ(Run(), 1);
  world->job->ignoreTZChanges.SetValue(true);
  SetFileTimesUTF8(c.c_str(), 1700000100 + 7200);
  EXPECT_EQ(Run(), 0);
  EXPECT_STREQ(world->LastSummary().result, "COMPLETE");
}

}  // namespace
