// The write-back worker over the in-memory layout with scripted failures and
// a scripted online check: retries and given-up uploads, offline periods,
// superseded uploads and attribute changes, clear requests, the older queue
// journal and the queue of a damaged cache database.
#include <gtest/gtest.h>

#include <fstream>

#include "WriteBackTestSupport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

using WriteBackWorker = WriteBackFixture;

InMemoryLayout::ScriptedFailure Failure(int32_t code, int32_t times) {
  InMemoryLayout::ScriptedFailure failure;
  failure.code = code;
  failure.status = code == ZVCode::xHTTPBadResult ? 500 : 0;
  failure.times = times;
  return failure;
}

int32_t CountSeverity(const std::vector<RecordingManagerEvents::Report>& reports, int severity) {
  int32_t n = 0;
  for (const auto& r : reports) n += r.severity == severity ? 1 : 0;
  return n;
}

TEST_F(WriteBackWorker, AGivenUpUploadKeepsItsBytesInFailedUploads) {
  ScopedRecordingEvents recording(3);
  layout->AddFolder("/dir");
  const std::string longName(240, 'n');
  struct Case {
    int32_t retryCount;
    std::string path;
    std::string expectedName;  // empty: the data's cache name
  };
  const std::string stamp = "FAILED" + std::to_string(now.load()) + "-";
  const Case cases[] = {
      {0, "/dir/report.txt", stamp + "report.txt"},
      {2, "/dir/report.txt", stamp + "report.txt.1"},  // the first name is taken
      {0, "/dir/" + longName, ""},
  };
  size_t reportsBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 20) + " retries " + std::to_string(c.retryCount));
    config.retryCount.SetValue(c.retryCount);
    layout->ResetCalls();
    layout->FailNext("NetworkWriteFile", Failure(ZVCode::xHTTPBadResult, 100));
    AWrite(c.path, "precious bytes");
    const std::string cacheName = StoredQueue().at(0).source;
    Drain();

    EXPECT_EQ(layout->Calls("NetworkWriteFile"), c.retryCount + 1);
    EXPECT_EQ(async->GetQueuedCount(), 0);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(layout->GetCacheDB().GetCacheEntriesByType(kCacheEntryQueuedUpload), nullptr);
    const auto copy = folder.Path() / "FailedUploads" / (c.expectedName.empty() ? stamp + cacheName : c.expectedName);
    ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
    EXPECT_EQ(Slurp(copy), "precious bytes");
    EXPECT_EQ(static_cast<int>(std::filesystem::status(folder.Path() / "FailedUploads").permissions()) & 0777, 0700);

    const auto reports = recording.events().Reports();
    const std::vector<RecordingManagerEvents::Report> mine(reports.begin() + static_cast<long>(reportsBefore),
                                                           reports.end());
    reportsBefore = reports.size();
    EXPECT_EQ(CountSeverity(mine, 1), c.retryCount);
    EXPECT_EQ(CountSeverity(mine, 2), 1);
    ASSERT_EQ(CountSeverity(mine, 0), 1);
    for (const auto& r : mine) {
      if (r.severity != 0) continue;
      EXPECT_EQ(r.code, ZVCode::xFileWriteFailed);
      EXPECT_EQ(r.message, "A copy of the file was archived to \"" + copy.string() + "\"");
    }
  }
  EXPECT_EQ(FailedUploads().size(), 3u);
}

TEST_F(WriteBackWorker, AnOfflinePeriodCostsNoAttempt) {
  ScopedRecordingEvents recording(3);
  config.retryCount.SetValue(0);
  AWrite("/f", "data");
  layout->FailNext("NetworkWriteFile", Failure(ZVCode::xConnectFailed, 1));
  // Offline before the first try, and offline again when it failed.
  onlineAnswers = {false, false, true, false};
  Drain();

  EXPECT_EQ(layout->Calls("NetworkWriteFile"), 2);
  EXPECT_EQ(layout->Find("/f")->content, "data");
  EXPECT_EQ(asyncSleeps, (std::vector<uint32_t>{1000, 1000, 2000}));
  EXPECT_TRUE(FailedUploads().empty());
  EXPECT_EQ(CountSeverity(recording.events().Reports(), 1) + CountSeverity(recording.events().Reports(), 2), 0);
  EXPECT_EQ(recording.events().Clears().size(), 1u);
}

TEST_F(WriteBackWorker, ALaterUploadOfThePathSupersedesAndTakesTheAttributes) {
  const CStr a = Attr("mtime", "1234");
  AWrite("/p", "one", &a);
  AWrite("/p", "two");
  ASSERT_EQ(async->GetQueuedCount(), 2);
  Drain();
  EXPECT_EQ(layout->Calls("NetworkWriteFile"), 1);
  EXPECT_EQ(layout->Find("/p")->content, "two");
  EXPECT_EQ(AsString(layout->Find("/p")->attributes), AsString(a));
  EXPECT_EQ(layout->GetCacheDB().GetCacheEntriesByType(kCacheEntryQueuedUpload), nullptr);
  // The uploaded data stays as the cached copy of the file.
  EXPECT_EQ(Read("/p"), "two");
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 0);
}

TEST_F(WriteBackWorker, AnEmptyUploadWaitsForAFollowingWriteOfTheSameFile) {
  bool wrote = false;
  onSleep = [&](uint32_t ms) {
    if (ms == 5000 && !wrote) {
      wrote = true;
      AWrite("/e", "late content");
    }
  };
  AWrite("/e", "");
  Drain();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(layout->Calls("NetworkWriteFile"), 1);
  EXPECT_EQ(layout->Find("/e")->content, "late content");
}

TEST_F(WriteBackWorker, AnAttributeChangeAlreadyTakenIsSkippedForTheUploadBehindIt) {
  layout->AddFile("/a", "old");
  const CStr a = Attr("mtime", "1");
  const CStr b = Attr("mtime", "2");
  async->SetFileAttributesW(CStr("/a"), a, 0);
  // While the worker holds the attribute change (waiting to be online), an
  // upload with attributes is queued behind it.
  onlineAnswers = {false, true};
  onSleep = [&](uint32_t ms) {
    if (ms == 1000 && async->GetQueuedCount() == 1) AWrite("/a", "new", &b);
  };
  Drain();
  EXPECT_EQ(layout->Calls("SetFileAttributesW"), 0);
  EXPECT_EQ(layout->Find("/a")->content, "new");
  EXPECT_EQ(AsString(layout->Find("/a")->attributes), AsString(b));
}

TEST_F(WriteBackWorker, ClearDropsQueuedUploadsWithTheirDataAndLaterOperationsRun) {
  async->CreateDirectoryW(CStr("/c"), 0);
  for (int i = 0; i < 3; ++i) AWrite("/u" + std::to_string(i), "data");
  async->RequestClear();
  EXPECT_TRUE(async->IsClearRequested());
  Drain();
  EXPECT_EQ(async->GetQueuedCount(), 0);
  EXPECT_TRUE(StoredQueue().empty());
  EXPECT_FALSE(async->IsClearRequested());
  EXPECT_EQ(layout->Calls("NetworkWriteFile"), 0);
  EXPECT_EQ(layout->Calls("CreateDirectoryW"), 0);
  EXPECT_EQ(layout->GetCacheDB().GetCacheEntriesByType(kCacheEntryQueuedUpload), nullptr);
  EXPECT_TRUE(FailedUploads().empty());

  AWrite("/after", "x");
  Drain();
  EXPECT_EQ(layout->Find("/after")->content, "x");
}

class RecordingWatcher : public ZorvikAsyncWatcher {
 public:
  void OnAsyncStateChanged() override { ++calls; }
  int calls = 0;
};

TEST_F(WriteBackWorker, ConsistencyCheckAndArchiveCleanupRunOnTheLowerLayer) {
  RecordingWatcher watcher;
  async->SetWatcher(&watcher);
  async->StartConsistencyCheck();
  async->StartArchiveCleanup(5);
  const auto rows = StoredQueue();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, otChkDsk);
  EXPECT_EQ(rows[1].type, otArchiveCleanup);
  EXPECT_EQ(rows[1].path, "5");
  Drain();
  EXPECT_EQ(layout->Calls("RunConsistencyCheck"), 1);
  EXPECT_EQ(watcher.calls, 1);
  EXPECT_EQ(async->GetQueuedCount(), 0);
}

// --- imports at start ----------------------------------------------------------------------------

TEST_F(WriteBackWorker, TheOlderJournalIsImportedOnceAndDeleted) {
  const auto cache = folder.Path() / "cache";
  layout->AddFolder("/j");
  {
    std::ofstream data(cache / "2._-tmp.7_-temp.file", std::ios::binary);
    data << "journal data";
  }
  {
    std::ofstream journal(cache / ZorvikAsync::kJournalName, std::ios::binary);
    journal << "-1 6\n"
            // An upload whose data is missing, then one with its data.
            << "3 1\n/j/missing.txt\n/.tmp/8.temp\n0\n0\n4\n*\n"
            << "4 1\n/j/a.txt\n/.tmp/7.temp\n0\n0\n12\nmtime\x01"
               "99\x01\n"
            // An upload whose data name is not the journal's own form.
            << "5 1\n/j/b.txt\n/.tmp/../7.temp\n0\n0\n1\n*\n"
            // A completion: the first imported operation is done.
            << "3 -1\n"
            << "not a header\n"
            << "6 2\n/j/never\n*\n0\n0\n0\n*\n";
  }
  async->LoadQueuedOperationsLog();
  EXPECT_FALSE(std::filesystem::exists(cache / ZorvikAsync::kJournalName));
  EXPECT_FALSE(std::filesystem::exists(cache / "2._-tmp.7_-temp.file"));
  const auto rows = StoredQueue();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, "/j/a.txt");
  EXPECT_EQ(rows[0].type, otWrite);
  EXPECT_FALSE(rows[0].attrset);
  EXPECT_EQ(rows[1].path, "/j/b.txt");
  EXPECT_EQ(ARead("/j/a.txt"), "journal data");
  EXPECT_EQ(CaughtFrom([&] { ARead("/j/b.txt"); }).GetCode(), ZVCode::xFileNotFound);

  config.retryCount.SetValue(0);
  Drain();
  EXPECT_EQ(layout->Find("/j/a.txt")->content, "journal data");
  EXPECT_FALSE(layout->Find("/j/b.txt").has_value());
  EXPECT_TRUE(layout->Find("/j/never") == std::nullopt);
  // A second start finds nothing to import.
  async->LoadQueuedOperationsLog();
  EXPECT_EQ(async->GetQueuedCount(), 0);
}

class WriteBackSalvage : public WriteBackFixture {
 protected:
  // A base layer and write-back layer over a cache folder prepared first.
  void Restart(const std::function<void(const std::filesystem::path& cache)>& prepare) {
    async.reset();
    layout->Shutdown();
    layout.reset();
    const auto cache = folder.Path() / "cache";
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    prepare(cache);
    layout = std::make_unique<InMemoryLayout>();
    layout->AddFolder("/s");
    layout->GetCacheDB().SetClock([this] { return now.load(); });
    layout->SetCacheDirectory(CStr(cache.string().c_str()));
    layout->SetInitialConfiguration(&config, nullptr, nullptr);
    MakeAsync();
  }
};

TEST_F(WriteBackSalvage, QueuedUploadsOfADamagedDatabaseAreQueuedAgainAndUpload) {
  Restart([](const std::filesystem::path& cache) {
    CacheDB old;
    old.Open(CStr((cache / "cache.db").string().c_str()));
    for (const char* name : {"one", "two"}) {
      const std::string dataName = std::string(32, name[0]);
      const int64_t id = old.AddFile(CStr(dataName.c_str()), kCacheEntryQueuedUpload, 1, nullptr, 5);
      std::ofstream(cache / ("cf-" + std::to_string(id) + ".tmp"), std::ios::binary) << "bytes of " << name;
      QueuedOperation op;
      const CStr attributes = Attr("mtime", "77");
      op.Set(otWrite, CStr((std::string("/s/") + name).c_str()), CStr(dataName.c_str()), 5, &attributes);
      old.AddQueuedOperation(op);
    }
    old.Close();
    std::filesystem::rename(cache / "cache.db", cache / "cache.db.corrupt");
  });
  EXPECT_EQ(async->GetQueuedCount(), 2);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "cache" / "cache.db.corrupt"));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "cache" / ("cache.db.corrupt-" + std::to_string(now.load()))));
  Drain();
  EXPECT_EQ(layout->Find("/s/one")->content, "bytes of one");
  EXPECT_EQ(layout->Find("/s/two")->content, "bytes of two");
  EXPECT_EQ(AsString(layout->Find("/s/two")->attributes), AsString(Attr("mtime", "77")));
  EXPECT_TRUE(FailedUploads().empty());
}

TEST_F(WriteBackSalvage, AnUnreadableDamagedDatabaseLeavesItsDataInFailedUploads) {
  ScopedRecordingEvents recording(3);
  Restart([](const std::filesystem::path& cache) {
    std::ofstream(cache / "cache.db.corrupt", std::ios::binary) << std::string(4096, 'g');
    std::ofstream(cache / "cf-500.tmp", std::ios::binary) << "unsent";
  });
  EXPECT_EQ(async->GetQueuedCount(), 0);
  const auto parked = FailedUploads();
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].filename().string(), "FAILED" + std::to_string(now.load()) + "-cf-500.tmp");
  EXPECT_EQ(Slurp(parked[0]), "unsent");
  EXPECT_EQ(CountSeverity(recording.events().Reports(), 0), 1);
  // It runs once: the damaged file has a new name.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "cache" / "cache.db.corrupt"));
  // New writes still work on the fresh database.
  AWrite("/s/new", "fresh");
  Drain();
  EXPECT_EQ(layout->Find("/s/new")->content, "fresh");
}

}  // namespace
