// Two-way passes against an advanced disk on the object-storage peer, with a
// second disk stack (its own cache folder, as on another computer) editing
// the remote side and reading files back, directly or through that
// computer's network drive (a FUSE mount; that case skips where /dev/fuse or
// the right to mount is missing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikUnicode.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZVFS.h"
#include "support/ScopedTempFolder.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncJob.h"
#include "sync/SyncManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSynced = 1'600'000'000;

class CountingOwner : public ISyncOwner {
 public:
  void AddObserver(IObserver<FileChangeEvent>*, int32_t) override {}
  void RemoveObserver(IObserver<FileChangeEvent>*) override {}
  void NotifyExternalFileChange(const CStr&, const CStr&, int32_t) override { ++remoteChanges; }
  void OnFileSync(const CStr&, int32_t, int32_t) override {}
  void OnMoveToTrashOrDelete(const CStr&) override {}
  BucketConfig* GetBucketConfig() override { return bucket; }
  BucketConfig* bucket = nullptr;
  int remoteChanges = 0;
};

class SyncJobPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    SignedAdvDiskTest::SetUp();
    SetUpDisk("syncjob");
    // The other computer: the same disk through a stack of its own.
    other = std::make_unique<AdvDiskSettings>(peer, std::string(kBucket) + "/" + prefix);
    other->global.amazonAccounts.GetHead()->secretKey.SetValue(CStr());
    other->bucket->accountType.SetValue(atAmazonShared);
    otherDisk = std::make_unique<ZorvikAdvS3>();
    otherDisk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
    otherDisk->SetInitialConfiguration(other->bucket, signer.get(), nullptr);
    owner.bucket = settings->bucket;
    SyncManager::Environment environment;
    environment.isOnline = [] { return true; };
    environment.sleepMs = [](uint32_t) {};
    environment.nowSeconds = [] { return static_cast<int64_t>(time(nullptr)) + 100; };
    environment.isCaseSensitive = [](const CStr&) { return true; };
    environment.isMonitorRunning = [] { return false; };
    manager = std::make_unique<SyncManager>(&owner, disk.get(), environment);
    localFolder = (local.Path() / "synced").string();
    fs::create_directories(localFolder);
  }
  void TearDown() override {
    manager.reset();
    otherDisk.reset();
    SignedAdvDiskTest::TearDown();
  }

  void Pass() {
    // What the manager does when another computer reports changes.
    disk->ClearDirectoryCache();
    disk->ClearFileCache();
    BackupDirectoryConfig folder;
    folder.directoryName.SetValue(CStr(localFolder.c_str()));
    folder.basePath.SetValue(CStr("/sync"));
    QueuedSyncOperation operation(folder, disk.get(), nullptr, false, 0);
    SyncJob job(&operation, manager.get());
    job.Run();
  }
  void WriteLocal(const std::string& name, const std::string& text, int64_t time) {
    const std::string path = localFolder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    SetFileTimesUTF8(path.c_str(), time);
  }
  std::string ReadLocal(const std::string& name) {
    std::ifstream in(localFolder + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteOther(const std::string& path, const std::string& text, int64_t time) {
    CStr attributes;
    attributes.SetAttributeInt64("mtime", time);
    TextWriteSource source{text};
    otherDisk->WriteFile(CStr(path.c_str()), static_cast<int64_t>(text.size()), TextWriteSource::Get, &source, true,
                         true, &attributes, nullptr, nullptr, 0, nullptr);
  }
  std::string ReadOther(const std::string& path) {
    otherDisk->ClearDirectoryCache();
    otherDisk->ClearFileCache();
    std::string content;
    otherDisk->ReadFile(CStr(path.c_str()), CollectRead, &content, true, true, 0);
    return content;
  }
  std::set<std::string> LocalNames() const {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(localFolder)) {
      const std::string name = item.path().filename().string();
      if (name.find(".sync.db") == std::string::npos) names.insert(name);
    }
    return names;
  }

  std::unique_ptr<AdvDiskSettings> other;
  std::unique_ptr<ZorvikAdvS3> otherDisk;
  CountingOwner owner;
  std::unique_ptr<SyncManager> manager;
  ScopedTempFolder local;
  std::string localFolder;
};

TEST_F(SyncJobPeerTest, TwoWayEditsOnBothSidesEndEqualWithAConflictCopy) {
  WriteLocal("a.txt", "a v1", kSynced);
  WriteLocal("b.txt", "b v1", kSynced);
  WriteLocal("Report.txt", "report v1", kSynced);
  ASSERT_NO_THROW(Pass());
  ASSERT_EQ(ReadOther("/sync/b.txt"), "b v1");

  WriteLocal("a.txt", "a edited here", kSynced + 60);
  WriteLocal("Report.txt", "report edited here", kSynced + 60);
  WriteOther("/sync/b.txt", "b edited there", kSynced + 120);
  WriteOther("/sync/Report.txt", "report edited there", kSynced + 120);
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadOther("/sync/a.txt"), "a edited here");
  EXPECT_EQ(ReadLocal("b.txt"), "b edited there");
  EXPECT_EQ(ReadLocal("Report.txt"), "report edited there");
  EXPECT_EQ(ReadLocal("Report - Conflict 1.txt"), "report edited here");

  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadOther("/sync/Report - Conflict 1.txt"), "report edited here");
  EXPECT_EQ(ReadOther("/sync/Report.txt"), "report edited there");

  owner.remoteChanges = 0;
  const std::set<std::string> names = LocalNames();
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(owner.remoteChanges, 0);
  EXPECT_EQ(LocalNames(), names);
}

// Files changed through the other computer's mounted drive carry the time
// of the change, so the next pass sees them: the one changed only there is
// downloaded, the one changed on both sides gives a conflict copy.
TEST_F(SyncJobPeerTest, ChangesThroughAnotherComputersMountAreDownloadedOrGiveAConflictCopy) {
  if (!ZVFS::IsDriverInstalled()) GTEST_SKIP() << "/dev/fuse or the right to mount is missing";
  WriteLocal("there.txt", "there v1", kSynced);
  WriteLocal("both.txt", "both v1", kSynced);
  ASSERT_NO_THROW(Pass());
  ASSERT_EQ(ReadOther("/sync/both.txt"), "both v1");

  const std::string mount = (local.Path() / "other-mount").string();
  {
    ZVFS drive(CStr("Other"), 0, 2, CStr((other->cache.Path() / "drive").c_str()), CStr(other->cache.Path().c_str()),
               otherDisk.get());
    try {
      drive.Mount(CStr(mount.c_str()));
    } catch (const ZVException& e) {
      GTEST_SKIP() << "cannot mount here: " << ZVException::GetSummary(e).c_str();
    }
    for (const char* name : {"/sync/there.txt", "/sync/both.txt"}) {
      std::ofstream out(mount + name, std::ios::binary | std::ios::trunc);
      out << "edited there";
      out.close();
      EXPECT_TRUE(out.good()) << name;
    }
    drive.Unmount();
  }
  WriteLocal("both.txt", "both edited here", kSynced + 60);
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadLocal("there.txt"), "edited there");
  EXPECT_EQ(ReadLocal("both.txt"), "edited there");
  EXPECT_EQ(ReadLocal("both - Conflict 1.txt"), "both edited here");
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadOther("/sync/both - Conflict 1.txt"), "both edited here");
}

}  // namespace

namespace {

// Local names composed (NFC) and the disk's names of the same files
// decomposed (NFD: a Mac's copy through the drive keeps those bytes), each
// side with other content, meet in a first pass: they are one file each.
// The newer version wins and the other becomes a conflict copy, as for any
// name on both sides; afterwards both sides keep one spelling and a later
// local edit reaches the disk.
TEST_F(SyncJobPeerTest, NamesDifferingOnlyInUnicodeFormAreOneFile) {
  struct Name {
    std::string composed;
    std::string decomposed;
    std::string conflict;  // the conflict copy's name (composed)
  };
  const Name names[] = {
      {"M\xc3\xbcller Stra\xc3\x9f" "e.txt", "Mu\xcc\x88ller Stra\xc3\x9f" "e.txt",
       "M\xc3\xbcller Stra\xc3\x9f" "e - Conflict 1.txt"},
      {"\xc3\xa9l\xc3\xa8ve.txt", "e\xcc\x81le\xcc\x80ve.txt", "\xc3\xa9l\xc3\xa8ve - Conflict 1.txt"},
      {"\xed\x95\x9c\xea\xb8\x80 \xeb\xac\xb8\xec\x84\x9c.txt",
       "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf "
       "\xe1\x84\x86\xe1\x85\xae\xe1\x86\xab\xe1\x84\x89\xe1\x85\xa5.txt",
       "\xed\x95\x9c\xea\xb8\x80 \xeb\xac\xb8\xec\x84\x9c - Conflict 1.txt"},
  };
  otherDisk->CreateDirectoryW(CStr("/sync"), 0);
  for (const Name& name : names) {
    WriteLocal(name.composed, "edited here " + name.composed, kSynced + 60);
    WriteOther("/sync/" + name.decomposed, "edited there " + name.decomposed, kSynced + 120);
  }
  ASSERT_NO_THROW(Pass());
  ASSERT_NO_THROW(Pass());
  // Each side's names by their composed form.
  const auto composedOf = [](const std::string& name) {
    return std::string(ZorvikUnicode::NormalizePath(CStr(name.c_str()), false).c_str());
  };
  std::map<std::string, std::string> local;
  for (const std::string& name : LocalNames()) EXPECT_TRUE(local.emplace(composedOf(name), name).second) << name;
  otherDisk->ClearDirectoryCache();
  bool exists = false;
  std::unique_ptr<DirectoryList> listing(otherDisk->GetDirectoryListing(CStr("/sync"), &exists));
  ASSERT_TRUE(exists);
  std::map<std::string, std::string> disk;
  for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = entry->next) {
    EXPECT_TRUE(disk.emplace(composedOf(entry->GetBaseName()), entry->GetBaseName()).second) << entry->GetBaseName();
  }
  EXPECT_EQ(local, disk);  // one entry per name, spelled alike on both sides
  for (const Name& name : names) {
    SCOPED_TRACE(name.composed);
    // The disk's version is newer: it is the file, the local edit its
    // conflict copy; both sides hold both.
    ASSERT_EQ(1u, local.count(name.composed));
    ASSERT_EQ(1u, local.count(name.conflict));
    EXPECT_EQ(ReadLocal(local[name.composed]), "edited there " + name.decomposed);
    EXPECT_EQ(ReadLocal(local[name.conflict]), "edited here " + name.composed);
    EXPECT_EQ(ReadOther("/sync/" + local[name.composed]), "edited there " + name.decomposed);
    EXPECT_EQ(ReadOther("/sync/" + local[name.conflict]), "edited here " + name.composed);
  }

  // A later local edit reaches the disk.
  WriteLocal(local[names[0].composed], "edited here again", kSynced + 600);
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadOther("/sync/" + local[names[0].composed]), "edited here again");
}

}  // namespace
