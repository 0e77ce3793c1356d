// The network drive's whole-file copies over an in-memory disk: shared
// contexts, one download per open series, reuse of unchanged closed copies,
// trimming, failed downloads and uploads, and what a crash leaves behind.
#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "ZVFSTestSupport.h"
#include "core/ZorvikHash.h"

namespace {

// An in-memory disk whose reads or writes can be made to fail every time.
class FailingDisk : public InMemoryZorvikAPI {
 public:
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override {
    ++reads;
    if (readFailures > 0) {
      --readFailures;
      throw *readFailure;
    }
    InMemoryZorvikAPI::ReadFile(path, callback, context, untracked, noCache, logID);
  }
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override {
    ++writes;
    if (writeFailure) throw *writeFailure;
    InMemoryZorvikAPI::WriteFile(path, size, callback, context, noCache, untracked, attributes, bytesSent, etag, logID,
                                 jobConfig);
  }

  std::optional<ZVException> readFailure;
  int readFailures = 0;
  std::optional<ZVException> writeFailure;
  int reads = 0;
  int writes = 0;
};

ZVException Failure(int32_t code, int32_t status = 0) {
  ZVException e(code, __FILE__, __LINE__, "Test", "xTest");
  e.SetResultCode(status);
  return e;
}

using ZVFSCacheTest = ZVFSFixtureOf<FailingDisk>;

TEST_F(ZVFSCacheTest, HandlesShareOneContextDownloadOnceAndOnlyTheLastCloseUploads) {
  disk.AddFile("/doc.txt", "hello world", 1500);
  ZVFSFile* first = cache->OpenFile(CStr("/doc.txt"), 3);
  ZVFSFile* second = cache->OpenFile(CStr("/doc.txt"), 3);
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, cache->GetOpenCount());

  bool downloaded = false;
  cache->CacheFileIfNeeded(first, false, &downloaded);
  EXPECT_TRUE(downloaded);
  cache->CacheFileIfNeeded(second, false, &downloaded);
  EXPECT_FALSE(downloaded);
  EXPECT_EQ(1, disk.reads);
  EXPECT_EQ("hello world", ReadAll(first));
  WriteAt(second, "W", 6);
  WriteAt(second, "!!", 11);  // beyond the end: the copy grows

  cache->CloseFile(first);
  EXPECT_EQ(0, disk.writes);
  cache->CloseFile(second);
  EXPECT_EQ(1, disk.writes);
  EXPECT_EQ("hello World!!", disk.Find("/doc.txt")->content);
  EXPECT_EQ(0, cache->GetOpenCount());
  EXPECT_EQ(1, cache->GetClosedCount());
  EXPECT_EQ(13, cache->GetTotal());
  // Uploaded: no record of unsynced data is left beside the copy.
  for (const std::string& name : FilesIn(CacheFolder())) EXPECT_EQ(std::string::npos, name.find(".path")) << name;
}

TEST_F(ZVFSCacheTest, ClosedCopyIsReusedOnlyWhileTheDiskEntryIsUnchanged) {
  struct Case {
    const char* what;
    std::string content;  // on the disk after the close
    int64_t modifiedTime;
    bool download;
  };
  const std::vector<Case> cases = {
      {"unchanged", "v1", 1500, false},
      {"same time as the close", "v1", 2000, false},
      {"changed after the close", "v2", 2001, true},
      {"other size", "v22", 1500, true},
      {"no time", "v1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk.AddFile("/f", "v1", 1500);
    ZVFSFile* file = cache->OpenFile(CStr("/f"), 0);
    cache->CacheFileIfNeeded(file, false, nullptr);
    cache->CloseFile(file);
    ASSERT_EQ(1, cache->GetClosedCount());

    disk.AddFile("/f", c.content, c.modifiedTime);
    const int readsBefore = disk.reads;
    file = cache->OpenFile(CStr("/f"), 0);
    bool downloaded = false;
    cache->CacheFileIfNeeded(file, false, &downloaded);
    EXPECT_EQ(c.download, downloaded);
    EXPECT_EQ(c.download ? 1 : 0, disk.reads - readsBefore);
    EXPECT_EQ(c.content, ReadAll(file));
    // The old closed copy is gone either way; its size left the total.
    EXPECT_EQ(0, cache->GetClosedCount());
    EXPECT_EQ(0, cache->GetTotal());
    cache->CloseFile(file);
    cache->DropClosedCopies(CStr("/f"));
    EXPECT_EQ(0, cache->GetTotal());
  }
  EXPECT_TRUE(FilesIn(CacheFolder()).empty());
}

TEST_F(ZVFSCacheTest, CreatingFromScratchNeverDownloadsAndDropsClosedCopies) {
  disk.AddFile("/new.txt", "old", 1500);
  ZVFSFile* file = cache->OpenFile(CStr("/new.txt"), 0);
  cache->CacheFileIfNeeded(file, false, nullptr);
  cache->CloseFile(file);
  ASSERT_EQ(1, cache->GetClosedCount());

  file = cache->OpenFile(CStr("/new.txt"), 0);
  bool downloaded = true;
  cache->CacheFileIfNeeded(file, true, &downloaded);
  EXPECT_FALSE(downloaded);
  EXPECT_EQ(1, disk.reads);
  EXPECT_EQ(0, cache->GetClosedCount());
  EXPECT_EQ(0, file->GetSize());
  WriteAt(file, "fresh", 0);
  cache->CloseFile(file);
  EXPECT_EQ("fresh", disk.Find("/new.txt")->content);
}

TEST_F(ZVFSCacheTest, UntouchedFileIsNeitherDownloadedNorUploadedButItsAttributesAreWritten) {
  disk.AddFile("/a.txt", "abc", 1500);
  CStr attributes;
  attributes.SetAttribute("mtime", "77");
  ZVFSFile* file = cache->OpenFile(CStr("/a.txt"), 0);
  file->SetPendingAttributes(attributes);
  int64_t size = 0;
  CStr pending;
  EXPECT_TRUE(cache->GetOpenFileInfo(CStr("/a.txt"), &size, &pending));
  EXPECT_EQ(-1, size);
  EXPECT_EQ(attributes, pending);
  cache->CloseFile(file);
  EXPECT_EQ(0, disk.reads);
  EXPECT_EQ(0, disk.writes);
  EXPECT_STREQ("77", disk.Find("/a.txt")->attributes.GetAttribute("mtime"));
  EXPECT_EQ(0, cache->GetClosedCount());
  EXPECT_FALSE(cache->GetOpenFileInfo(CStr("/a.txt"), nullptr, nullptr));
}

TEST_F(ZVFSCacheTest, MoreThan2000ClosedCopiesAreTrimmedBeforeTheNextIsAdded) {
  auto closeCopy = [&](const std::string& path) {
    ZVFSFile* file = cache->OpenFile(CStr(path.c_str()), 0);
    cache->CacheFileIfNeeded(file, false, nullptr);
    cache->CloseFile(file);
  };
  for (int i = 0; i <= 2001; ++i) disk.AddFile("/f" + std::to_string(i), "x", 1500);
  for (int i = 0; i < 2000; ++i) closeCopy("/f" + std::to_string(i));
  EXPECT_EQ(2000, cache->GetClosedCount());
  closeCopy("/f2000");  // 2000 within the limit: nothing trimmed
  EXPECT_EQ(2001, cache->GetClosedCount());
  closeCopy("/f2001");  // 2001: one trimmed first
  EXPECT_EQ(2001, cache->GetClosedCount());
  EXPECT_EQ(2001, cache->GetTotal());
  EXPECT_EQ(2001u, FilesIn(CacheFolder()).size());

  // Over the size limit: copies go until the total fits.
  cache->SetLimit(1000);
  disk.AddFile("/g", "yy", 1500);
  closeCopy("/g");
  EXPECT_LE(cache->GetTotal(), 1000);
  EXPECT_EQ(cache->GetTotal(), static_cast<int64_t>(FilesIn(CacheFolder()).size()) + 1);
  while (cache->GetClosedCount() > 0) cache->TrimFileCache(0);
  EXPECT_EQ(0, cache->GetTotal());
  EXPECT_TRUE(FilesIn(CacheFolder()).empty());
}

TEST_F(ZVFSCacheTest, TrimTakesTheMostRecentlyClosedCopyAndTheSmallerOnATie) {
  // (path, size, close time)
  const std::vector<std::tuple<std::string, size_t, int64_t>> copies = {
      {"/old", 10, 10}, {"/tie-big", 30, 20}, {"/tie-small", 20, 20}};
  for (const auto& [path, size, closeTime] : copies) {
    disk.AddFile(path, std::string(size, 'x'), 5);
    now = closeTime;
    ZVFSFile* file = cache->OpenFile(CStr(path.c_str()), 0);
    cache->CacheFileIfNeeded(file, false, nullptr);
    cache->CloseFile(file);
  }
  cache->TrimFileCache(100);
  EXPECT_EQ(40, cache->GetTotal());  // "/tie-small" went
  cache->TrimFileCache(100);
  EXPECT_EQ(10, cache->GetTotal());  // then "/tie-big"
}

TEST_F(ZVFSCacheTest, FailedDownloadsGiveTheDrivesErrorAndLeaveNoCopy) {
  struct Case {
    int32_t code;
    int32_t status;
    uint32_t expected;
    int systemError;
  };
  // An interrupted download (the program gave up) is no missing file.
  const std::vector<Case> cases = {
      {ZVCode::xHTTPBadResult, 404, kZVFSErrorFileNotFound, 0},
      {ZVCode::xFileNotFound, 0, kZVFSErrorFileNotFound, 0},
      {ZVCode::xOperationAborted, 0, kZVFSErrorMediumNotAccessible, EINTR},
      {ZVCode::xUnknownEncryptionKey, 0, kZVFSErrorAccessDenied, 0},
      {ZVCode::xHTTPBadResult, 500, kZVFSErrorMediumNotAccessible, 0},
      {ZVCode::xSocketTimeout, 0, kZVFSErrorMediumNotAccessible, 0},
  };
  disk.AddFile("/gone", "data", 1500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code * 1000 + c.status);
    disk.readFailure = Failure(c.code, c.status);
    disk.readFailures = 2;
    disk.reads = 0;
    pauses.clear();
    ZVFSFile* file = cache->OpenFile(CStr("/gone"), 0);
    try {
      cache->CacheFileIfNeeded(file, false, nullptr);
      ADD_FAILURE() << "no failure";
    } catch (const ZVFSError& e) {
      EXPECT_EQ(c.expected, e.GetCode());
      EXPECT_EQ(c.systemError, e.GetSystemError());
    }
    EXPECT_EQ(2, disk.reads);
    EXPECT_EQ((std::vector<uint32_t>{100}), pauses);
    EXPECT_FALSE(file->IsCached());
    EXPECT_TRUE(FilesIn(CacheFolder()).empty());
    cache->CloseFile(file);
  }
  // One failure is retried once, and the copy holds only the second try.
  disk.readFailures = 1;
  ZVFSFile* file = cache->OpenFile(CStr("/gone"), 0);
  cache->CacheFileIfNeeded(file, false, nullptr);
  EXPECT_EQ("data", ReadAll(file));
  cache->CloseFile(file);
}

TEST_F(ZVFSCacheTest, FailedUploadKeepsTheBytesInFailedUploadsAndTheCloseStillFails) {
  struct Case {
    int32_t code;
    uint32_t expected;
  };
  for (const Case& c : {Case{ZVCode::xHTTPBadResult, kZVFSErrorNetWriteFault},
                        Case{ZVCode::xUnknownEncryptionKey, kZVFSErrorAccessDenied}}) {
    SCOPED_TRACE(c.code);
    disk.writeFailure = Failure(c.code, 503);
    ZVFSFile* file = cache->OpenFile(CStr("/report.doc"), 0);
    cache->CacheFileIfNeeded(file, true, nullptr);
    WriteAt(file, "unsaved work", 0);
    CStr kept;
    try {
      cache->CloseFile(file);
      ADD_FAILURE() << "no failure";
    } catch (const ZVFSError& e) {
      EXPECT_EQ(c.expected, e.GetCode());
      kept = e.GetKeptCopy();
    }
    const std::filesystem::path keptPath(kept.c_str());
    EXPECT_EQ(FailedUploads(), keptPath.parent_path());
    EXPECT_EQ(0u, keptPath.filename().string().rfind("FAILED2000-report.doc", 0));
    EXPECT_EQ("unsaved work", FileText(keptPath));
    EXPECT_EQ(0, cache->GetOpenCount());
    EXPECT_EQ(0, cache->GetClosedCount());
    EXPECT_TRUE(FilesIn(CacheFolder()).empty());
    EXPECT_EQ(nullptr, disk.Find("/report.doc"));
  }
  EXPECT_EQ(2u, FilesIn(FailedUploads()).size());
}

TEST_F(ZVFSCacheTest, DirtyCopiesLeftByACrashGoToFailedUploadsAndCleanOnesAreDeleted) {
  disk.AddFile("/clean.txt", "clean", 1500);
  ZVFSFile* clean = cache->OpenFile(CStr("/clean.txt"), 0);
  cache->CacheFileIfNeeded(clean, false, nullptr);
  cache->CloseFile(clean);
  ZVFSFile* dirty = cache->OpenFile(CStr("/notes.txt"), 0);
  cache->CacheFileIfNeeded(dirty, true, nullptr);
  WriteAt(dirty, "not yet uploaded", 0);
  ZVFSFile* renamed = cache->OpenFile(CStr("/draft"), 0);
  cache->CacheFileIfNeeded(renamed, true, nullptr);
  WriteAt(renamed, "moved while open", 0);
  cache->RenameFileEntry(CStr("/draft"), CStr("/final.txt"), ZVFSCache::kOpenTable);

  // What the folder holds at the moment of a crash.
  const std::filesystem::path snapshot = folder.Path() / "snapshot";
  std::filesystem::copy(CacheFolder(), snapshot);
  cache.reset();
  std::filesystem::remove_all(FailedUploads());
  std::filesystem::create_directories(CacheFolder());
  std::filesystem::copy(snapshot, CacheFolder());

  now = 3000;
  Start();
  EXPECT_TRUE(FilesIn(CacheFolder()).empty());
  const std::vector<std::string> kept = FilesIn(FailedUploads());
  ASSERT_EQ((std::vector<std::string>{"FAILED3000-final.txt", "FAILED3000-notes.txt"}), kept);
  EXPECT_EQ("moved while open", FileText(FailedUploads() / kept[0]));
  EXPECT_EQ("not yet uploaded", FileText(FailedUploads() / kept[1]));
  EXPECT_EQ(0, disk.writes);
}

TEST_F(ZVFSCacheTest, RenamesKeepTheTablesConsistent) {
  disk.AddFile("/x", "xx", 1500);
  ZVFSFile* file = cache->OpenFile(CStr("/x"), 0);
  cache->CacheFileIfNeeded(file, false, nullptr);
  cache->CloseFile(file);
  disk.CopyMovePath(CStr("/x"), CStr("/y"), false, true, false, 0);
  cache->RenameFileEntry(CStr("/x"), CStr("/y"), ZVFSCache::kClosedTable);
  cache->RenameFileEntry(CStr("/none"), CStr("/z"), ZVFSCache::kClosedTable);  // nothing to move

  file = cache->OpenFile(CStr("/y"), 0);
  bool downloaded = true;
  cache->CacheFileIfNeeded(file, false, &downloaded);
  EXPECT_FALSE(downloaded);  // the renamed closed copy was reused
  EXPECT_EQ("xx", ReadAll(file));
  cache->CloseFile(file);

  // Two paths of one bucket, renamed onto each other's bucket in both
  // directions, stay findable.
  std::string a = "/a0", b;
  for (int i = 1; b.empty(); ++i) {
    const std::string candidate = "/b" + std::to_string(i);
    if (HashString(candidate.c_str(), 25) == HashString(a.c_str(), 25)) b = candidate;
  }
  ZVFSFile* open = cache->OpenFile(CStr(a.c_str()), 0);
  cache->RenameFileEntry(CStr(a.c_str()), CStr(b.c_str()), ZVFSCache::kOpenTable);
  EXPECT_FALSE(cache->GetOpenFileInfo(CStr(a.c_str()), nullptr, nullptr));
  EXPECT_TRUE(cache->GetOpenFileInfo(CStr(b.c_str()), nullptr, nullptr));
  EXPECT_EQ(CStr(b.c_str()), open->GetPath());
  cache->CloseFile(open);
}

}  // namespace
