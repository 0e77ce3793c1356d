// The bulk layer's copies over the in-memory layout: the choice between the
// server-side and the slow copy, the slow copy's reader pool and its failure
// paths, and folder copies.
#include <gtest/gtest.h>

#include "LayerTestSupport.h"
#include "config/GlobalConfig.h"
#include "net/S3Request.h"
#include "net/S3ZorvikServerRequest.h"

namespace {

using BulkCopy = LayerFixture;

TEST_F(BulkCopy, AFailedServerSideCopyFallsBackOnlyForFilesOfUnknownSize) {
  layout->AddFile("/src", Pattern(50000));
  layout->failFastCopy = true;
  const ZVException e = CaughtFrom([&] { layout->CopyMovePath(CStr("/src"), CStr("/dst"), false, false, false, 0); });
  EXPECT_EQ(e.GetCode(), ZVCode::xRemoteFileCopyFailed);
  EXPECT_TRUE(layout->IsFastCopyEnabled());
  EXPECT_FALSE(layout->Find("/dst").has_value());

  DirectoryEntry unknownSize("/src", false, -1, 100, 0);
  layout->NetworkCopyMoveFile(unknownSize, CStr("/dst"), false, false, 0);
  EXPECT_FALSE(layout->IsFastCopyEnabled());
  EXPECT_EQ(layout->Find("/dst")->content, Pattern(50000));

  // From now on every copy takes the slow path.
  layout->failFastCopy = false;
  layout->CopyMovePath(CStr("/src"), CStr("/moved"), false, true, false, 0);
  EXPECT_EQ(layout->Calls("FastFileCopy"), 2);
  EXPECT_EQ(layout->Find("/moved")->content, Pattern(50000));
  EXPECT_FALSE(layout->Find("/src").has_value());
}

TEST_F(BulkCopy, SlowCopyRetriesOnlyWhatMayPassAndAtMostFiveTimes) {
  layout->AddFile("/src", Pattern(10000));
  const struct {
    const char* what;
    int32_t code;
    int32_t status;
    int32_t times;
    int32_t expectedCode;  // 0: the copy succeeds
    int32_t expectedReads;
  } cases[] = {
      {"disconnected once", ZVCode::xRecvDisconnected, 0, 1, 0, 2},
      {"server error 500 four times", ZVCode::xHTTPBadResult, 500, 4, 0, 5},
      {"server error 500 five times", ZVCode::xHTTPBadResult, 500, 5, ZVCode::xHTTPBadResult, 5},
      {"server error 503", ZVCode::xHTTPBadResult, 503, 1, ZVCode::xHTTPBadResult, 1},
      {"missing source", ZVCode::xFileNotFound, 0, 1, ZVCode::xFileNotFound, 1},
  };
  for (const auto& c : cases) {
    layout->ResetCalls();
    InMemoryLayout::ScriptedFailure failure;
    failure.code = c.code;
    failure.status = c.status;
    failure.times = c.times;
    layout->FailNext("NetworkReadFile", failure);
    DirectoryEntry source("/src", false, 10000, 100, 0);
    ActiveOperation operation;
    const ZVException e = CaughtOrNone([&] { layout->SlowFileCopy(source, CStr("/dst"), operation, true, 0); });
    EXPECT_EQ(e.GetCode(), c.expectedCode) << c.what;
    EXPECT_EQ(layout->Calls("NetworkReadFile"), c.expectedReads) << c.what;
    // A source that fails on its first block never starts the upload.
    EXPECT_EQ(layout->Calls("NetworkWriteFile"), c.expectedCode == 0 ? 1 : 0) << c.what;
    if (c.expectedCode == 0) {
      EXPECT_EQ(layout->Find("/dst")->content, Pattern(10000)) << c.what;
    }
  }
}

TEST_F(BulkCopy, AReaderFailingMidwayFailsTheUploadAndLeavesNoCacheCopy) {
  layout->AddFile("/src", Pattern(40000));
  InMemoryLayout::ScriptedFailure failure;
  failure.code = ZVCode::xFileReadFailed;
  failure.afterBytes = 8192;
  layout->FailNext("NetworkReadFile", failure);
  DirectoryEntry source("/src", false, 40000, 100, 0);
  ActiveOperation operation;
  const ZVException e = CaughtFrom([&] { layout->SlowFileCopy(source, CStr("/dst"), operation, false, 0); });
  EXPECT_EQ(e.GetCode(), ZVCode::xFileReadFailed);
  EXPECT_EQ(layout->Calls("NetworkWriteFile"), 1);
  EXPECT_FALSE(layout->Find("/dst").has_value());
  EXPECT_EQ(layout->GetFileCache().GetTotalSize(), 0);
}

TEST_F(BulkCopy, FolderCopiesRefuseDestinationsBeyondThePathLimit) {
  layout->AddFolder("/d");
  layout->AddFile("/d/short", "s");
  const std::string longName(1000, 'n');
  layout->AddFile("/d/" + longName, "l");
  const std::string destination = "/" + std::string(40, 'e');
  const ZVException e =
      CaughtFrom([&] { layout->CopyMovePath(CStr("/d"), CStr(destination.c_str()), false, false, false, 0); });
  EXPECT_EQ(e.GetCode(), ZVCode::xInvalidFilename);
  EXPECT_NE(AsString(e.GetErrorDetails()).find("path too long"), std::string::npos);
  for (const auto& [path, node] : layout->Snapshot()) {
    EXPECT_LE(path.size(), ZorvikBulk::kMaxPathLength) << path;
  }
}

TEST_F(BulkCopy, FolderCopiesKeepTheTreeAndMovesRemoveTheSource) {
  layout->AddFolder("/d");
  layout->AddFile("/d/a", "1");
  layout->AddFolder("/d/s");
  layout->AddFile("/d/s/b", "2");
  layout->CopyMovePath(CStr("/d"), CStr("/c"), false, false, false, 0);
  layout->CopyMovePath(CStr("/d"), CStr("/m"), false, true, false, 0);
  EXPECT_EQ(layout->Find("/c/s/b")->content, "2");
  EXPECT_EQ(layout->Find("/m/a")->content, "1");
  EXPECT_FALSE(layout->Find("/d").has_value());
  EXPECT_TRUE(layout->Find("/m/s")->isDirectory);
}

// Changed settings reach the caches, the requests and the keys; settings
// that did not change are left alone.
TEST_F(BulkCopy, ReconfigureForwardsWhatChanged) {
  GlobalConfig global;
  S3Request request;
  S3ZorvikServerRequest server;
  server.SetStorageRequest(&request);
  layout->SetStorageRequests(&request, &server);
  request.SetSocketBufferSizes(1, 1);

  BucketConfig changed;
  changed.globalConfig = &global;
  changed.cacheCheckInterval.SetValue(3);
  changed.maxCacheSize.SetValue(2);
  global.loginTicket.SetValue(CStr("ticket-1"));
  layout->Reconfigure(&changed);
  EXPECT_EQ(layout->GetConfiguration(), &changed);
  EXPECT_EQ(layout->GetDirectoryCache().GetCheckInterval(), 5);
  EXPECT_EQ(layout->GetDirectoryCache().GetFlushInterval(), 10);
  EXPECT_EQ(request.GetHTTP().receiveBufferSize, 1);  // largeWindows did not change
  EXPECT_NE(AsString(server.GetServerURL("/x", "m")).find("ticket-1"), std::string::npos);
  EXPECT_EQ(layout->Calls("SetupKeyManager"), 0);

  BucketConfig again(changed, false);
  again.globalConfig = &global;
  again.cacheCheckInterval.SetValue(-1);
  again.encryptionKey.SetValue(CStr("new key"));
  global.largeWindows.SetValue(true);
  global.useSSL.SetValue(false);
  layout->Reconfigure(&again);
  EXPECT_EQ(layout->GetDirectoryCache().GetCheckInterval(), -1);
  EXPECT_EQ(layout->GetDirectoryCache().GetFlushInterval(), -1);
  EXPECT_EQ(request.GetHTTP().receiveBufferSize, 524288);
  EXPECT_EQ(request.GetHTTP().sendBufferSize, 524288);
  EXPECT_FALSE(request.GetUseSSL());
  EXPECT_EQ(layout->Calls("SetupKeyManager"), 1);
  layout->SetStorageRequests(nullptr, nullptr);
}

}  // namespace
