// Uploads of an advanced disk through the managed-storage stand-in, which
// keeps its objects at the object-storage peer as the real server does:
// the sizes at which block-delta and resumable starts are tried, their
// fall-backs, a resumable upload that resumes, and database parts sent as
// block-delta updates (also one that did not change). The stand-in's calls
// log shows what reached it; the content always reads back through the disk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "LayerTestSupport.h"
#include "SwiftPeer.h"
#include "core/ZVException.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr const char* kVault = "00112233445566778899aabbccddeeff";

class AdvManagedPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    if (!standIn.Available()) GTEST_SKIP() << "needs the managed-storage stand-in of the fixture swift_peer";
    SetUpDisk(std::string("managed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
              [this](AdvDiskSettings& settings) {
                standIn.Use(settings, MachineKey("setup"));
                settings.bucket->deltaUpdates.SetValue(true);
                settings.bucket->uploadResume.SetValue(true);
              });
    disk->GetServerRequest()->GetHTTP().SetRetrySleep(waits.Sleeper());
    disk->GetServerRequest()->SetSleep(waits.Sleeper());
  }

  static std::string MachineKey(const std::string& behaviour) { return ManagedStandIn::MachineKey(behaviour); }
  void UseMachineKey(const std::string& key) { settings->global.configGUID.SetValue(CStr(key.c_str())); }

  // text with a few bytes changed in its first and last block.
  static std::string Edited(std::string text) {
    text[10] = static_cast<char>(text[10] ^ 0x5a);
    text[text.size() - 10] = static_cast<char>(text[text.size() - 10] ^ 0x5a);
    return text;
  }

  ManagedStandIn standIn;
};

TEST_F(AdvManagedPeerTest, DeltaAndResumeStartsAreTriedOnlyFromTheirSizesAndDeltaNeverWhenEncrypting) {
  struct Case {
    const char* name;
    int64_t size;
    bool encrypting;
    bool delta;  // deltaUpdates on (an older version exists), else uploadResume alone
    int startUpdates;
    int startResumes;
  };
  const Case cases[] = {
      {"delta-below", kMiB - 1, false, true, 0, 0},
      {"delta-at", kMiB, false, true, 1, 0},
      {"delta-encrypting", kMiB, true, true, 0, 0},
      {"resume-below", 5 * kMiB - 1, false, false, 0, 0},
      {"resume-at", 5 * kMiB, false, false, 0, 1},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/") + c.name + ".bin";
    const std::string key = MachineKey(c.name);
    disk->GetKeyManager().SetKeys("", c.encrypting ? "a key of this test" : "", nullptr, false, nullptr);
    settings->bucket->deltaUpdates.SetValue(c.delta);
    settings->bucket->uploadResume.SetValue(!c.delta);
    const std::string first = Content(static_cast<size_t>(c.size), seed++);
    if (c.delta) Put(path, first);
    const std::string second = Edited(first);
    UseMachineKey(key);
    Put(path, second);
    UseMachineKey(MachineKey("setup"));
    EXPECT_EQ(c.startUpdates, standIn.Count(key, "startupdate"));
    EXPECT_EQ(c.startUpdates, standIn.Count(key, "updatefile"));
    EXPECT_EQ(c.startResumes, standIn.Count(key, "startresume"));
    EXPECT_EQ(c.startResumes, standIn.Count(key, "resumeupload2"));
    EXPECT_EQ(MD5Of(second), MD5Of(Get(path)));
  }
  // The delta update sent little more than the changed blocks.
  const auto calls = standIn.Calls(MachineKey("delta-at"));
  ASSERT_EQ(2u, calls.size());
  EXPECT_LT(calls[1].second, 64 * 1024);
}

TEST_F(AdvManagedPeerTest, ARefusedOrFailingDeltaStartFallsBackToAWholeUploadOnlyWhereAllowed) {
  struct Case {
    const char* answer;
    bool fallback;
    bool written;
    int startUpdates;  // a 403 is final, a 500 is tried five times
  };
  const Case cases[] = {
      {"403", true, true, 1},
      {"403", false, true, 1},
      {"500", true, true, 5},
      {"500", false, false, 5},
  };
  uint32_t seed = 40;
  for (const Case& c : cases) {
    const std::string name = std::string(c.answer) + (c.fallback ? "-fallback" : "-strict");
    SCOPED_TRACE(name);
    const std::string path = "/" + name + ".bin";
    const std::string key = MachineKey("on:startupdate=" + std::string(c.answer) + ":" + name);
    settings->bucket->plusFallback.SetValue(c.fallback);
    const std::string first = Content(static_cast<size_t>(kMiB), seed++);
    Put(path, first);
    const std::string second = Edited(first);
    UseMachineKey(key);
    signer->Clear();
    if (c.written) {
      Put(path, second);
    } else {
      EXPECT_EQ(9, CaughtFrom([&] { Put(path, second); }).GetCode());
    }
    UseMachineKey(MachineKey("setup"));
    EXPECT_EQ(c.startUpdates, standIn.Count(key, "startupdate"));
    EXPECT_EQ(0, standIn.Count(key, "updatefile"));
    // The whole upload went straight to the storage.
    EXPECT_EQ(c.written ? 1 : 0, signer->Count("PUT", "/FILES/"));
    EXPECT_EQ(MD5Of(c.written ? second : first), MD5Of(Get(path)));
  }
}

TEST_F(AdvManagedPeerTest, AnInterruptedResumableUploadGoesOnWhereTheServerStopped) {
  settings->bucket->deltaUpdates.SetValue(false);
  const std::string key = MachineKey("seq:ok,cut1000000,ok");
  UseMachineKey(key);
  const std::string content = Content(static_cast<size_t>(5 * kMiB + 1000), 77);
  EXPECT_NE(0, CaughtFrom([&] { Put("/resumed.bin", content); }).GetCode());
  const auto failed = standIn.Calls(key);
  Put("/resumed.bin", content);
  const auto calls = standIn.Calls(key);
  ASSERT_GE(calls.size(), failed.size() + 2);
  EXPECT_EQ("startresume", calls[failed.size()].first);
  EXPECT_EQ("resumeupload2", calls.back().first);
  // Only what the server did not hold went again (plus the frame; the body
  // may be compressed).
  EXPECT_LT(calls.back().second, static_cast<int64_t>(content.size()) - 1000000 + 4096);
  EXPECT_EQ(MD5Of(content), MD5Of(Get("/resumed.bin")));
}

TEST_F(AdvManagedPeerTest, DatabasePartsGoAsDeltaUpdatesAndAnUnchangedPartIsStoredFromThePreviousOne) {
  disk->SetVaultLimits(kMiB, 50);
  const std::string key = MachineKey("db");
  UseMachineKey(key);
  const std::string first = Content(static_cast<size_t>(kMiB + kMiB / 2), 91);
  const std::string third = Edited(first);
  const auto write = [&](int32_t index, int32_t previous, const std::string& content) {
    TextWriteSource source{content};
    EXPECT_EQ(static_cast<int64_t>(content.size()),
              disk->WriteBackupDatabase(CStr(kVault), index, previous, false, static_cast<int64_t>(content.size()),
                                        TextWriteSource::Get, &source, 0));
  };
  write(1, 0, first);
  EXPECT_EQ(0, standIn.Count(key, "startupdate"));  // no previous version
  write(2, 1, first);                                 // the server answers 304 for the first part
  write(3, 2, third);
  // Only the first part of each is large enough for a delta update.
  EXPECT_EQ(2, standIn.Count(key, "startupdate"));
  EXPECT_EQ(2, standIn.Count(key, "updatefile"));
  for (const auto& [index, content] : {std::pair<int32_t, const std::string*>{2, &first}, {3, &third}}) {
    std::string back;
    disk->ReadBackupDatabase(CStr(kVault), index, false, CollectRead, &back, 0);
    EXPECT_EQ(MD5Of(*content), MD5Of(back)) << index;
  }
}

}  // namespace
