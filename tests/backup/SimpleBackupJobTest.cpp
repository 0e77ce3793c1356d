// The file-by-file backup job over an online disk in memory: what a run
// uploads and deletes, the time comparison, unavailable folders, the time
// limit, cancelling, the preview search and the cleanup run, and the
// failures a run counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "onlinedisk/InMemoryZorvikAPI.h"
#include "SimpleJobTestSupport.h"
#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/AsyncThread.h"
#include "core/ZorvikManagerEvents.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"

namespace {

// Counts the calls of one operation (and path prefix) the disk recorded.
int CountCalls(const InMemoryZorvikAPI& disk, const std::string& operation, const std::string& prefix = "") {
  return static_cast<int>(std::count_if(disk.Calls().begin(), disk.Calls().end(), [&](const std::string& call) {
    return call.rfind(operation + " " + prefix, 0) == 0;
  }));
}

// A disk whose listings of some folders always fail.
class FailingListingDisk : public InMemoryZorvikAPI {
 public:
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override {
    if (failing == std::string(path.View())) ZV_THROW(xConnectFailed, "listing of %! refused", path);
    return InMemoryZorvikAPI::GetDirectoryListing(path, exists);
  }
  std::string failing;
};

// What a preview search handed over, copied.
class RecordingSearchReceiver : public BackupJobEvents {
 public:
  void OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles, int32_t bucketID,
                        int32_t backupJobID, int32_t notifyParam) override {
    calls++;
    for (BackupFile* f = searchData->GetFiles().GetHead(); f != nullptr; f = f->next) {
      statuses[std::string(f->remotePath) + "/" + f->filename] = f->fileStatus;
    }
    for (const DeletedFileEntry* e = deletedFiles->GetHead(); e != nullptr; e = e->next) deleted.push_back(e->path);
    ids = {bucketID, backupJobID, notifyParam};
  }
  int calls = 0;
  std::map<std::string, int32_t> statuses;
  std::vector<std::string> deleted;
  std::vector<int32_t> ids;
};

class SimpleBackupJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.AddFolder("/B");
    world.Write("Files/a.txt", "alpha");
    world.Write("Files/sub/b.txt", "bravo!");
    world.Write("Files/sub/deep/c.txt", "charlie");
  }
  std::unique_ptr<SimpleBackupJob> MakeJob(BackupJobConfig* config = nullptr) {
    return std::make_unique<SimpleBackupJob>(&disk, nullptr, config != nullptr ? config : world.job,
                                             world.MakeEnvironment());
  }
  int Uploads(const std::string& prefix = "") { return CountCalls(disk, "WriteFile", prefix); }

  SimpleJobWorld world;
  InMemoryZorvikAPI disk;
};

TEST_F(SimpleBackupJobTest, FirstRunUploadsTheTreeAndASecondOnlyWhatChanged) {
  auto job = MakeJob();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(Uploads(), 3);
  const auto* b = disk.Find("/B/sub/b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->content, "bravo!");
  EXPECT_STREQ(b->attributes.GetAttribute("mtime"), "1700000000");
  EXPECT_NE(b->attributes.GetAttribute("ctime"), nullptr);
  EXPECT_STREQ(b->attributes.GetAttribute("wattr"), "128");
  _BackupLog summary = world.LastSummary();
  EXPECT_STREQ(summary.result, "COMPLETE");
  EXPECT_EQ(summary.backupFileCount, 3);
  EXPECT_EQ(summary.totalFileCount, 3);
  ASSERT_EQ(world.Reports().size(), 1u);
  EXPECT_EQ(world.Reports()[0].newBytes, 18);
  EXPECT_EQ(world.Reports()[0].result, CStr("COMPLETE"));

  disk.ClearCalls();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(Uploads(), 0);
  EXPECT_EQ(world.LastSummary().totalFileCount, 3);
  EXPECT_EQ(world.LastSummary().totalBackupSize, 18);

  SetFileTimesUTF8((world.tree.Path() / "Files/sub/deep/c.txt").c_str(), 1700000100);
  disk.ClearCalls();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(Uploads(), 1);
  EXPECT_EQ(Uploads("/B/sub/deep/c.txt"), 1);
  EXPECT_EQ(CountCalls(disk, "GetDirectoryListing"), 3) << "every remote folder is listed once";
}

TEST_F(SimpleBackupJobTest, AnHourShiftCountsAsUnchangedOnlyWithTimeZoneToleranceOrFAT) {
  struct Case {
    int64_t localMinusRemote;
    bool ignoreTZ;
    bool fat;
    bool uploaded;
  } cases[] = {
      {3600, false, false, true},   {3600, true, false, false},  {3600, false, true, false},
      {-3600, false, false, false}, {1800, true, false, true},   {13 * 3600, true, false, true},
      {-7200, true, false, false},  {12 * 3600, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.localMinusRemote << " tz " << c.ignoreTZ << " fat " << c.fat);
    InMemoryZorvikAPI remote;
    remote.AddFolder("/B");
    remote.AddFile("/B/a.txt", "alpha");
    std::filesystem::remove_all(world.tree.Path() / "Files/sub");
    CStr attributes;
    attributes.SetAttributeInt64("mtime", 1700000000 - c.localMinusRemote);
    remote.SetFileAttributesW(CStr("/B/a.txt"), attributes, 0);
    world.job->ignoreTZChanges.SetValue(c.ignoreTZ);
    world.fatVolume = c.fat;
    remote.ClearCalls();
    SimpleBackupJob job(&remote, nullptr, world.job, world.MakeEnvironment());
    SimpleJobWorld::RunBackup(job);
    EXPECT_EQ(CountCalls(remote, "WriteFile"), c.uploaded ? 1 : 0);
  }
}

TEST_F(SimpleBackupJobTest, ARemoteFileWithoutTimeGetsTheLocalTimeAndIsNotUploaded) {
  std::filesystem::remove_all(world.tree.Path() / "Files/sub");
  disk.now = 1700000500;  // stored after the local change
  disk.AddFile("/B/a.txt", "alpha", 1700000500);
  auto job = MakeJob();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(Uploads(), 0);
  EXPECT_EQ(CountCalls(disk, "SetFileAttributesW", "/B/a.txt"), 1);
  EXPECT_STREQ(disk.Find("/B/a.txt")->attributes.GetAttribute("mtime"), "1700000000");

  // Stored before the local change: the storage time decides.
  InMemoryZorvikAPI older;
  older.AddFolder("/B");
  older.AddFile("/B/a.txt", "alpha", 1600000000);
  SimpleBackupJob second(&older, nullptr, world.job, world.MakeEnvironment());
  SimpleJobWorld::RunBackup(second);
  EXPECT_EQ(CountCalls(older, "WriteFile"), 1);
  EXPECT_EQ(CountCalls(older, "SetFileAttributesW"), 0);
}

TEST_F(SimpleBackupJobTest, CleanupDeletesWhatIsGoneLocallyButNeverTheArchiveOrAnotherJobsFiles) {
  world.job->autoCleanup.SetValue(true);
  auto job = MakeJob();
  SimpleJobWorld::RunBackup(*job);
  disk.AddFolder("/B/old");
  disk.AddFile("/B/old/x.txt", "x");
  disk.AddFile("/B/gone.txt", "g");
  // A second job of the same kind keeps its files in /B/shared.
  world.AddJob("Other", "/B/shared/");
  disk.AddFolder("/B/shared");
  disk.AddFile("/B/shared/keep.txt", "k");
  std::filesystem::remove(world.tree.Path() / "Files/sub/deep/c.txt");
  disk.ClearCalls();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(disk.Find("/B/gone.txt"), nullptr);
  EXPECT_EQ(disk.Find("/B/old"), nullptr);
  EXPECT_EQ(disk.Find("/B/sub/deep/c.txt"), nullptr);
  EXPECT_NE(disk.Find("/B/shared/keep.txt"), nullptr);
  EXPECT_NE(disk.Find("/B/a.txt"), nullptr);
  EXPECT_EQ(Uploads(), 0);
  EXPECT_STREQ(world.LastSummary().result, "COMPLETE");

  // With the disk's root as base path the version archive stays.
  BackupJobConfig* rooted = world.AddJob("Root", "/");
  rooted->autoCleanup.SetValue(true);
  world.Write("Root/r.txt", "r");
  disk.AddFolder("/~VersionArchive");
  disk.AddFile("/~VersionArchive/ARCHIVE0000000001-a.txt", "old");
  disk.AddFile("/stray.txt", "s");
  auto rootJob = MakeJob(rooted);
  SimpleJobWorld::RunBackup(*rootJob);
  EXPECT_NE(disk.Find("/~VersionArchive/ARCHIVE0000000001-a.txt"), nullptr);
  EXPECT_EQ(disk.Find("/stray.txt"), nullptr);
  EXPECT_NE(disk.Find("/B/a.txt"), nullptr) << "/B belongs to the other jobs";
  EXPECT_NE(disk.Find("/r.txt"), nullptr);
}

TEST_F(SimpleBackupJobTest, AMissingFolderDeletesNothingAndIsAnErrorAnEmptyOneIsNot) {
  world.job->autoCleanup.SetValue(true);
  auto job = MakeJob();
  SimpleJobWorld::RunBackup(*job);
  ASSERT_EQ(Uploads(), 3);

  std::filesystem::rename(world.tree.Path() / "Files", world.tree.Path() / "Moved");
  disk.ClearCalls();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(CountCalls(disk, "Delete"), 0);
  EXPECT_NE(disk.Find("/B/sub/deep/c.txt"), nullptr);
  EXPECT_STREQ(world.LastSummary().result, "COMPLETE WITH ERRORS");
  EXPECT_EQ(world.LastSummary().errorCount, 1);
  EXPECT_EQ(world.Reports().back().result, CStr("COMPLETE WITH ERRORS"));

  std::filesystem::create_directory(world.tree.Path() / "Files");
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(CountCalls(disk, "Delete"), 0);
  EXPECT_STREQ(world.LastSummary().result, "COMPLETE");
}

TEST_F(SimpleBackupJobTest, ANetworkShareIsSkippedWithANoticeAndItsRemoteCopyKept) {
  world.job->autoCleanup.SetValue(true);
  world.AddFolder(world.job, "unused", "/S/");
  world.job->backupDirectories.GetHead()->next->directoryName.SetValue(CStr("\\\\server\\share"));
  disk.AddFolder("/S");
  disk.AddFile("/S/s.txt", "s");
  RecordingEventSink sink;
  TraceLevelScope level(3);
  auto job = MakeJob();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_NE(disk.Find("/S/s.txt"), nullptr);
  EXPECT_EQ(Uploads(), 3);
  EXPECT_STREQ(world.LastSummary().result, "COMPLETE");
  bool noticed = false;
  for (const auto& report : sink.reports()) {
    noticed |= report.severity == 0 && report.code == 81 &&
               report.message == "Backup Search: Skipping empty or missing backup directory";
  }
  EXPECT_TRUE(noticed);
}

TEST_F(SimpleBackupJobTest, TheTimeLimitStopsUploadingAndIsTheRunsResult) {
  world.job->maxBackupMin.SetValue(1);
  SimpleBackupJob::Environment env = world.MakeEnvironment();
  // Every look at the clock is 40 s later: the second file is past the minute.
  env.now = [this] { return world.clock.fetch_add(40); };
  SimpleBackupJob job(&disk, nullptr, world.job, env);
  SimpleJobWorld::RunBackup(job);
  EXPECT_GE(Uploads(), 1);
  EXPECT_LT(Uploads(), 3);
  EXPECT_STREQ(world.LastSummary().result, "TIME LIMIT EXCEEDED");
  ASSERT_EQ(world.Reports().size(), 1u);
  EXPECT_EQ(world.Reports()[0].result, CStr("TIME LIMIT EXCEEDED"));
}

TEST_F(SimpleBackupJobTest, ACancelledRunSaysSoAndSendsNoReport) {
  SimpleBackupJob* running = nullptr;
  std::atomic<int> checks{0};
  SimpleBackupJob::Environment env = world.MakeEnvironment();
  // The online check runs before each folder and file: cancel in the middle.
  env.isOnline = [&] {
    if (++checks == 4) running->CancelActiveOperation();
    return true;
  };
  SimpleBackupJob job(&disk, nullptr, world.job, env);
  running = &job;
  SimpleJobWorld::RunBackup(job);
  EXPECT_LT(Uploads(), 3);
  EXPECT_STREQ(world.LastSummary().result, "CANCELED");
  EXPECT_TRUE(world.Reports().empty());
  EXPECT_EQ(job.GetActivity(), SimpleBackupJob::kIdle);
}

// Cancels the job while its worker thread is being created.
SimpleBackupJob* cancelOnThreadCreation = nullptr;
int CancellingThreadCreate(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                           void* argument) {
  if (cancelOnThreadCreation != nullptr) cancelOnThreadCreation->CancelActiveOperation();
  return pthread_create(thread, attributes, entry, argument);
}

TEST_F(SimpleBackupJobTest, ACancelBeforeTheThreadRunsIsKept) {
  auto job = MakeJob();
  cancelOnThreadCreation = job.get();
  const ZThreadCreateFunction previous = SetThreadCreateFunction(&CancellingThreadCreate);
  const bool started = job->StartThreadedBackup();
  SetThreadCreateFunction(previous);
  cancelOnThreadCreation = nullptr;
  ASSERT_TRUE(started);
  ASSERT_TRUE(SimpleJobWorld::WaitIdle(*job));
  EXPECT_EQ(Uploads(), 0);
  EXPECT_STREQ(world.LastSummary().result, "CANCELED");
}

TEST_F(SimpleBackupJobTest, WithoutWriteAccessABackupIsRefusedWithTheMessage) {
  world.bucket->bucketAccess.SetValue(1);
  RecordingEventSink sink;
  TraceLevelScope level(3);
  auto job = MakeJob();
  EXPECT_FALSE(job->StartThreadedBackup());
  EXPECT_FALSE(job->IsActive());
  ASSERT_FALSE(sink.reports().empty());
  EXPECT_EQ(sink.reports().back().code, 97);
  EXPECT_EQ(sink.reports().back().severity, 2);
  EXPECT_EQ(sink.reports().back().message, "Unable to start backup; you do not have write access to this bucket.");
  EXPECT_TRUE(disk.Calls().empty());
}

TEST_F(SimpleBackupJobTest, PreviewHandsOverThePlanAndTheCleanupDeletesExactlyTheEditedList) {
  disk.AddFolder("/B/sub");
  disk.AddFile("/B/sub/b.txt", "old");
  disk.AddFile("/B/x.txt", "x");
  disk.AddFile("/B/y.txt", "y");
  disk.AddFolder("/B/z");
  RecordingSearchReceiver receiver;
  auto job = MakeJob();
  ASSERT_TRUE(job->StartThreadedSearch(&receiver, 42));
  ASSERT_TRUE(SimpleJobWorld::WaitIdle(*job));
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(receiver.ids, (std::vector<int32_t>{world.bucket->bucketID.GetValue(), world.job->backupJobID.GetValue(), 42}));
  EXPECT_EQ(receiver.statuses["/B/a.txt"], 2);
  EXPECT_EQ(receiver.statuses["/B/sub/b.txt"], 3);
  EXPECT_EQ(receiver.statuses["/B/sub/deep/c.txt"], 2);
  EXPECT_EQ(receiver.deleted, (std::vector<std::string>{"/B/x.txt", "/B/y.txt", "/B/z"}));
  EXPECT_EQ(Uploads(), 0) << "a preview uploads nothing";
  EXPECT_TRUE(world.Reports().empty());

  auto* edited = new DeletedFileList();
  edited->AddFile("/B/y.txt", false);
  edited->AddFile("/B/z", true);
  edited->AddFile("/B/never-there.txt", false);
  disk.ClearCalls();
  ASSERT_TRUE(job->StartThreadedCleanup(edited));
  ASSERT_TRUE(SimpleJobWorld::WaitIdle(*job));
  EXPECT_EQ(CountCalls(disk, "Delete"), 3);
  EXPECT_NE(disk.Find("/B/x.txt"), nullptr);
  EXPECT_EQ(disk.Find("/B/y.txt"), nullptr);
  EXPECT_EQ(disk.Find("/B/z"), nullptr);
  EXPECT_STREQ(world.LastSummary().result, "CLEANUP COMPLETE");
  EXPECT_EQ(world.LastSummary().totalFileCount, 3);
  EXPECT_EQ(world.LastSummary().errorCount, 0) << "a path already gone counts as deleted";
}

TEST_F(SimpleBackupJobTest, AFailedListingSkipsThatFoldersFilesAfterTheRetries) {
  FailingListingDisk failing;
  failing.AddFolder("/B");
  failing.AddFolder("/B/sub");
  failing.failing = "/B/sub";
  world.job->autoCleanup.SetValue(true);
  SimpleBackupJob job(&failing, nullptr, world.job, world.MakeEnvironment());
  SimpleJobWorld::RunBackup(job);
  EXPECT_EQ(CountCalls(failing, "WriteFile"), 1);
  EXPECT_EQ(CountCalls(failing, "WriteFile", "/B/a.txt"), 1);
  EXPECT_EQ(CountCalls(failing, "Delete"), 0);
  EXPECT_STREQ(world.LastSummary().result, "COMPLETE WITH ERRORS");
  // retryCount 1: three attempts, two waits of 5 s.
  EXPECT_EQ(std::count(world.sleeps.begin(), world.sleeps.end(), SimpleBackupJob::kListingRetryWaitMs), 2);
}

TEST_F(SimpleBackupJobTest, AnUploadFailureIsRetriedAndAnUnreadableFileIsCounted) {
  auto job = MakeJob();
  disk.FailNext("WriteFile", ZVException(ZVCode::xConnectFailed, __FILE__, __LINE__, "test", "xConnectFailed",
                                         nullptr, CStr("reset")));
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(Uploads(), 4);
  EXPECT_NE(disk.Find("/B/a.txt"), nullptr);
  EXPECT_STREQ(world.LastSummary().result, "COMPLETE");

  // A file that cannot be opened (here: gone between the search and its
  // upload) is an error and is not tried again.
  world.Write("Files/vanishing.txt", "soon gone");
  SimpleBackupJob::Environment env = world.MakeEnvironment();
  env.isFATVolume = [this](const CStr&) {
    std::filesystem::remove(world.tree.Path() / "Files/vanishing.txt");
    return false;
  };
  SimpleBackupJob second(&disk, nullptr, world.job, env);
  disk.ClearCalls();
  SimpleJobWorld::RunBackup(second);
  EXPECT_EQ(Uploads(), 0);
  EXPECT_STREQ(world.LastSummary().result, "COMPLETE WITH ERRORS");
  EXPECT_EQ(world.LastSummary().errorCount, 1);
}

TEST_F(SimpleBackupJobTest, FilesOverFiveGigabytesAreNeitherUploadedNorDeleted) {
  world.job->autoCleanup.SetValue(true);
  std::filesystem::remove_all(world.tree.Path() / "Files/sub");
  const std::filesystem::path big = world.tree.Path() / "Files/big.bin";
  { std::ofstream(big.string()) << ""; }
  std::filesystem::resize_file(big, 5368709121LL);  // sparse
  disk.AddFile("/B/big.bin", "an older copy");
  auto job = MakeJob();
  SimpleJobWorld::RunBackup(*job);
  EXPECT_EQ(Uploads(), 1);
  EXPECT_EQ(Uploads("/B/a.txt"), 1);
  EXPECT_NE(disk.Find("/B/big.bin"), nullptr);
}

TEST_F(SimpleBackupJobTest, ReportsProgressWhileActiveAndRefusesGarbageCollection) {
  auto job = MakeJob();
  OperationReport idle;
  job->AddActiveOperationReport(&idle);
  EXPECT_EQ(idle.GetCount(), 0);
  EXPECT_EQ(job->GetTaskType(), kTaskTypeBackup);
  const ZVException refused = CaughtFrom([&] { job->StartThreadedGarbageCollection(); });
  EXPECT_EQ(refused.GetCode(), 89);
  EXPECT_EQ(refused.GetErrorDetails(), CStr("false"));
}

}  // namespace
