// The client-side garbage-collection session: opened once, named by every
// later call, closed by GCComplete; the repacking calls are not built yet.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backup/GarbageCollectionHelper.h"
#include "core/ZVException.h"
#include "onlinedisk/InMemoryLayout.h"
#include "support/CaughtException.h"

namespace {

const CStr kVault("0f0e0d0c0b0a09080706050403020100");

TEST(GarbageCollectionHelper, ASessionOpensOnceForADiskAndClosesWithItsOwnID) {
  GarbageCollectionHelper helper;
  CStr session;
  const ZVException noDisk = CaughtFrom([&] { helper.GCStart(session); });
  EXPECT_EQ(89, noDisk.GetCode());
  EXPECT_STREQ("zorvikDisk != NULL", noDisk.GetErrorDetails().c_str());
  EXPECT_TRUE(helper.GetSessionID().IsEmpty());

  InMemoryLayout disk;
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

  helper.GCComplete(session, 0, &disk);
  EXPECT_TRUE(helper.GetSessionID().IsEmpty());
  helper.GCStart(session);  // a new session after the last one closed
  helper.GCComplete(session, 0, &disk);
}

TEST(GarbageCollectionHelper, RepackingCallsCheckTheSessionAndAreNotBuiltYet) {
  InMemoryLayout disk;
  GarbageCollectionHelper helper;
  helper.SetSessionTarget(&disk, kVault);
  CStr session;
  helper.GCStart(session);
  const std::function<void(const CStr&)> calls[] = {
      [&](const CStr& id) { helper.GCCreateChunk(id, 7, 0); },
      [&](const CStr& id) { helper.GCDownloadAndRepackChunk(kVault, id, 3, CStr("0\t10\t7\n"), 0); },
      [&](const CStr& id) { helper.GCUploadChunk(kVault, id, 7, 0); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(89, CaughtFrom([&] { calls[i](CStr("another")); }).GetCode());
    EXPECT_EQ(114, CaughtFrom([&] { calls[i](session); }).GetCode());
  }
  EXPECT_STREQ("ONE_AND_ONLY_SESSION_ID", helper.GetSessionID().c_str());
}

}  // namespace
