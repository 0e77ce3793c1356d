// The client-side garbage-collection session: opened once, named by every
// later call, closed by GCComplete; old chunks repacked byte for byte into
// new chunks held in memory, uploads retried with injected pauses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RepackingVaultDisk.h"
#include "backup/GarbageCollectionHelper.h"
#include "core/ZVException.h"
#include "support/CaughtException.h"

namespace {

const CStr kVault("0f0e0d0c0b0a09080706050403020100");

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 13 + i / 251) & 0xff);
  return s;
}

TEST(GarbageCollectionHelper, ASessionOpensOnceForADiskAndClosesWithItsOwnID) {
  GarbageCollectionHelper helper;
  CStr session;
  const ZVException noDisk = CaughtFrom([&] { helper.GCStart(session); });
  EXPECT_EQ(89, noDisk.GetCode());
  EXPECT_STREQ("zorvikDisk != NULL", noDisk.GetErrorDetails().c_str());
  EXPECT_TRUE(helper.GetSessionID().IsEmpty());

  RepackingVaultDisk disk;
  helper.SetSessionTarget(&disk, kVault);
  EXPECT_STREQ("ONE_AND_ONLY_SESSION_ID", helper.GCStart(session).c_str());
  EXPECT_STREQ("ONE_AND_ONLY_SESSION_ID", session.c_str());
  EXPECT_STREQ("ONE_AND_ONLY_SESSION_ID", helper.GetSessionID().c_str());
  CStr second;
  const ZVException twice = CaughtFrom([&] { helper.GCStart(second); });
  EXPECT_EQ(89, twice.GetCode());
  EXPECT_STREQ("gcSessionID.IsEmpty()", twice.GetErrorDetails().c_str());

  const ZVException stranger = CaughtFrom([&] { helper.GCComplete(CStr("another"), 0, &disk); });
  EXPECT_EQ(89, stranger.GetCode());
  EXPECT_STREQ("session_check == gcSessionID", stranger.GetErrorDetails().c_str());
  EXPECT_STREQ("ONE_AND_ONLY_SESSION_ID", helper.GetSessionID().c_str());  // still open

  const std::function<void(const CStr&)> calls[] = {
      [&](const CStr& id) { helper.GCCreateChunk(id, 7, 0); },
      [&](const CStr& id) { helper.GCDownloadAndRepackChunk(kVault, id, 3, CStr("0\t10\t7\n"), 0); },
      [&](const CStr& id) { helper.GCUploadChunk(kVault, id, 7, 0); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    const ZVException e = CaughtFrom([&] { calls[i](CStr("another")); });
    EXPECT_EQ(89, e.GetCode());
    EXPECT_STREQ("session_check == gcSessionID", e.GetErrorDetails().c_str());
  }
  EXPECT_EQ(helper.OpenChunkCount(), 0);

  helper.GCComplete(session, 0, &disk);
  EXPECT_TRUE(helper.GetSessionID().IsEmpty());
  helper.GCStart(session);  // a new session after the last one closed
  helper.GCComplete(session, 0, &disk);
}

class GarbageCollectionHelperSession : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.chunks[1] = Pattern(1000, 1);
    disk.chunks[2] = Pattern(600, 2);
    helper.SetSessionTarget(&disk, kVault);
    helper.GCStart(session);
  }
  void TearDown() override {
    if (!helper.GetSessionID().IsEmpty()) helper.GCComplete(session, 0, &disk);
  }

  RepackingVaultDisk disk;
  GarbageCollectionHelper& helper = disk.helper;
  CStr session;
};

TEST_F(GarbageCollectionHelperSession, RangesOfOldChunksAreCopiedInMapOrderAndUploadedOnce) {
  helper.GCCreateChunk(session, 10, 0);
  helper.GCCreateChunk(session, 11, 0);
  // A line without three fields is skipped.
  EXPECT_TRUE(helper.GCDownloadAndRepackChunk(kVault, session, 1, CStr("0\t300\t10\nnot a line\n500\t100\t11\n"), 0));
  EXPECT_TRUE(helper.GCDownloadAndRepackChunk(kVault, session, 2, CStr("100\t50\t10\n"), 0));
  EXPECT_EQ(helper.OpenChunkCount(), 2);
  EXPECT_TRUE(helper.GCUploadChunk(kVault, session, 10, 0));
  EXPECT_TRUE(helper.GCUploadChunk(kVault, session, 11, 0));
  EXPECT_EQ(disk.chunks[10], disk.chunks[1].substr(0, 300) + disk.chunks[2].substr(100, 50));
  EXPECT_EQ(disk.chunks[11], disk.chunks[1].substr(500, 100));
  EXPECT_EQ(helper.OpenChunkCount(), 0);
  EXPECT_EQ(helper.PeakOpenChunkCount(), 2);
  // An uploaded chunk is forgotten.
  EXPECT_EQ(89, CaughtFrom([&] { helper.GCUploadChunk(kVault, session, 10, 0); }).GetCode());
}

TEST_F(GarbageCollectionHelperSession, ABadMapMovesNothing) {
  helper.GCCreateChunk(session, 10, 0);
  struct Case {
    const char* map;
    const char* details;
  };
  const Case cases[] = {
      {"0\t100\t10\n900\t101\t10\n", "range inside the downloaded chunk"},
      {"0\t100\t10\n-1\t10\t10\n", "range inside the downloaded chunk"},
      {"0\t100\t10\n0\t100\t12\n", "destinationChunk != NULL"},
  };
  for (const Case& c : cases) {
    const ZVException e = CaughtFrom([&] { helper.GCDownloadAndRepackChunk(kVault, session, 1, CStr(c.map), 0); });
    EXPECT_EQ(89, e.GetCode()) << c.map;
    EXPECT_STREQ(c.details, e.GetErrorDetails().c_str()) << c.map;
  }
  EXPECT_TRUE(helper.GCUploadChunk(kVault, session, 10, 0));
  EXPECT_EQ(disk.chunks[10], "");
}

TEST_F(GarbageCollectionHelperSession, TransfersAreTriedFiftyOneTimesUnlessTheyCannotSucceed) {
  struct Case {
    int32_t code;
    int32_t pauses;
  };
  const Case cases[] = {{ZVCode::xFileWriteFailed, 50}, {ZVCode::xOperationAborted, 0},
                        {ZVCode::xUnknownEncryptionKey, 0}};
  for (const Case& c : cases) {
    disk.pauses = 0;
    helper.GCCreateChunk(session, 10, 0);
    helper.GCDownloadAndRepackChunk(kVault, session, 1, CStr("0\t10\t10\n"), 0);
    disk.failingWrites[10] = c.code;
    EXPECT_EQ(c.code, CaughtFrom([&] { helper.GCUploadChunk(kVault, session, 10, 0); }).GetCode());
    EXPECT_EQ(disk.pauses, c.pauses) << c.code;
    EXPECT_EQ(helper.OpenChunkCount(), 0) << c.code;  // a failed chunk is dropped
  }
  EXPECT_EQ(disk.chunks.count(10), 0u);
  // A missing old chunk is tried as often.
  disk.pauses = 0;
  EXPECT_EQ(ZVCode::xFileNotFound,
            CaughtFrom([&] { helper.GCDownloadAndRepackChunk(kVault, session, 3, CStr(""), 0); }).GetCode());
  EXPECT_EQ(disk.pauses, 50);
}

TEST_F(GarbageCollectionHelperSession, ANetworkFailureWhileOfflineWaitsForTheConnection) {
  int32_t onlineAnswers = 0;
  int32_t pauses = 0;
  GarbageCollectionHelper::Hooks hooks;
  hooks.isOnline = [&] { return ++onlineAnswers > 3; };  // offline for the first three questions
  hooks.sleepMs = [&](uint32_t ms) {
    EXPECT_EQ(ms, 1000u);
    ++pauses;
    disk.failingWrites.clear();  // the connection is back
  };
  helper.SetHooks(hooks);
  helper.GCCreateChunk(session, 10, 0);
  helper.GCDownloadAndRepackChunk(kVault, session, 1, CStr("0\t10\t10\n"), 0);
  disk.failingWrites[10] = ZVCode::xConnectFailed;
  EXPECT_TRUE(helper.GCUploadChunk(kVault, session, 10, 0));
  EXPECT_EQ(onlineAnswers, 4);  // asked until it answered online
  EXPECT_EQ(pauses, 2);         // one step per offline answer while waiting
  EXPECT_EQ(disk.chunks[10], disk.chunks[1].substr(0, 10));
}

TEST_F(GarbageCollectionHelperSession, ACancelStopsTransfersAndANewSessionStartsEmpty) {
  helper.GCCreateChunk(session, 10, 0);
  helper.cancelled.store(true);
  EXPECT_EQ(37, CaughtFrom([&] { helper.GCDownloadAndRepackChunk(kVault, session, 1, CStr("0\t10\t10\n"), 0); })
                    .GetCode());
  EXPECT_EQ(37, CaughtFrom([&] { helper.GCUploadChunk(kVault, session, 10, 0); }).GetCode());
  helper.cancelled.store(false);
  helper.GCCreateChunk(session, 11, 0);
  helper.GCComplete(session, 0, &disk);
  EXPECT_EQ(helper.OpenChunkCount(), 1);  // never uploaded
  // The next session may plan the same id again.
  helper.GCStart(session);
  EXPECT_EQ(helper.OpenChunkCount(), 0);
  helper.GCCreateChunk(session, 11, 0);
  EXPECT_EQ(helper.OpenChunkCount(), 1);
}

}  // namespace
