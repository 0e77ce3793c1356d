// Backup vaults on an advanced disk of the object-storage peer: database
// archives in parts (a small injected part size), name records, chunks, the
// check for missing chunks in both of its forms, deletion of a whole vault in
// batches (with its kept damaged versions), and the choice of the
// client-side collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "LayerTestSupport.h"
#include "SwiftPeer.h"
#include "backup/DiskChunkStorage.h"
#include "core/ZVException.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"
#include "support/RunCommand.h"

namespace {

constexpr const char* kAdvVault = "0f0e0d0c0b0a09080706050403020100";

class AdvVaultPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    // Beside a managed-storage stand-in when there is one, which must then
    // see only the calls a test asks for.
    SetUpDisk("vault", [this](AdvDiskSettings& settings) {
      if (standIn.Available()) standIn.Use(settings, ManagedStandIn::MachineKey("vault"));
    });
    disk->SetVaultLimits(1000, 50);
  }

  void WriteChunks(int64_t first, int64_t last) {
    for (int64_t id = first; id <= last; ++id) {
      TextWriteSource source{"chunk " + std::to_string(id)};
      disk->WriteChunkFile(CStr(kAdvVault), id, static_cast<int64_t>(source.text.size()), TextWriteSource::Get, &source,
                           0);
    }
  }
  // Bucket listings since the last Clear (their signed resource is the
  // bucket alone).
  int Listings() {
    int count = 0;
    for (const std::string& request : signer->Signed()) {
      const std::string resource = request.substr(request.rfind('\n') + 1);
      if (request.rfind("GET\n", 0) == 0 && (resource == std::string("/") + kBucket || resource == "/")) ++count;
    }
    return count;
  }

  ManagedStandIn standIn;
};

TEST_F(AdvVaultPeerTest, ADatabaseGoesInPartsAndReadsBackWhole) {
  std::string database(2400, '\0');
  for (size_t i = 0; i < database.size(); ++i) database[i] = static_cast<char>(i * 13 + i / 97);
  TextWriteSource source{database};
  EXPECT_EQ(2400, disk->WriteBackupDatabase(CStr(kAdvVault), 3, 0, false, 2400, TextWriteSource::Get, &source, 0));
  TextWriteSource journal{"journal"};
  disk->WriteBackupDatabase(CStr(kAdvVault), 3, 0, true, 7, TextWriteSource::Get, &journal, 0);
  TextWriteSource other{""};
  disk->WriteBackupDatabase(CStr(kAdvVault), 4, 3, false, 0, TextWriteSource::Get, &other, 0);  // one empty part

  const std::string base = std::string("BACKUPS/") + kAdvVault + "/";
  std::vector<std::string> stored = objects->List(base);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(
      (std::vector<std::string>{base + "DB/0000000003", base + "DB/0000000003/0000000001",
                                base + "DB/0000000003/0000000002", base + "DB/0000000004", base + "GC/0000000003"}),
      stored);

  std::unique_ptr<BackupDatabaseInfoList> databases(disk->GetBackupDatabases(CStr(kAdvVault)));
  ASSERT_EQ(2, databases->GetCount());
  const BackupDatabaseInfo* third = databases->GetHead();
  EXPECT_EQ(3, third->index);
  EXPECT_EQ(3, third->parts);
  EXPECT_EQ(2400, third->size);
  EXPECT_TRUE(third->hasJournal);
  EXPECT_FALSE(databases->Next(const_cast<BackupDatabaseInfo*>(third))->hasJournal);

  std::string back;
  disk->ReadBackupDatabase(CStr(kAdvVault), 3, false, CollectRead, &back, 0);
  EXPECT_TRUE(back == database);
  const ZVException missing =
      CaughtFrom([&] { disk->ReadBackupDatabase(CStr(kAdvVault), 9, false, CollectRead, &back, 0); });
  EXPECT_EQ(133, missing.GetCode());
  EXPECT_EQ("Could not find backup vault database object", std::string(missing.GetErrorDetails().c_str()));

  disk->DeleteBackupDatabase(CStr(kAdvVault), 3, 0);
  EXPECT_EQ(std::vector<std::string>{base + "DB/0000000004"}, objects->List(base));
}

TEST_F(AdvVaultPeerTest, NameRecordsRoundTripAndBadOnesAreSkipped) {
  // Standard Base64 of these bytes holds "+" and "/" and needs padding.
  const std::string computer = "srv\xfb\xef\xbe\xff\xff\xff!";
  disk->WriteBackupInfo(CStr(kAdvVault), CStr("cfg1"), CStr("m1"), CStr(computer.c_str()), 0, nullptr, nullptr, nullptr);
  objects->Put({{"BACKUPS/NAMES/only.two.dots", ""}});
  std::vector<std::string> names = objects->List("BACKUPS/NAMES/");
  ASSERT_EQ(2u, names.size());
  const std::string record = names[0] == "BACKUPS/NAMES/only.two.dots" ? names[1] : names[0];
  EXPECT_EQ(std::string::npos, record.find_first_of("+/", std::string("BACKUPS/NAMES/").size())) << record;
  EXPECT_NE(std::string::npos, record.find('[')) << record;
  EXPECT_NE(std::string::npos, record.find(']')) << record;
  EXPECT_EQ('_', record.back()) << record;

  std::unique_ptr<BackupVaultInfoList> vaults(disk->GetBackupVaultList());
  ASSERT_EQ(1, vaults->GetCount());
  EXPECT_STREQ(kAdvVault, vaults->GetHead()->backupGUID.c_str());
  EXPECT_STREQ("cfg1", vaults->GetHead()->configGUID.c_str());
  EXPECT_EQ(computer, vaults->GetHead()->computerName.c_str());
  EXPECT_EQ(0, vaults->GetHead()->timeStamp);

  // Taken over by another computer: the old record goes.
  const CStr oldConfig("cfg1");
  const CStr oldMachine("m1");
  const CStr oldComputer(computer.c_str());
  disk->WriteBackupInfo(CStr(kAdvVault), CStr("cfg2"), CStr("m2"), CStr("other"), 1700000000, &oldConfig, &oldMachine,
                        &oldComputer);
  vaults.reset(disk->GetBackupVaultList());
  ASSERT_EQ(2, vaults->GetCount());  // the old record had no time stamp, so it stays
  bool found = false;
  for (BackupVaultInfo* v = vaults->GetHead(); v != nullptr; v = vaults->Next(v)) {
    if (v->configGUID == CStr("cfg2")) {
      found = true;
      EXPECT_EQ(1700000000, v->timeStamp);
      EXPECT_STREQ("other", v->computerName.c_str());
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(AdvVaultPeerTest, MissingChunksAreTheSameInBothFormsAndAnEmptySetAsksNothing) {
  WriteChunks(1, 20);
  std::string back;
  disk->ReadChunkFile(CStr(kAdvVault), 7, CollectRead, &back, 0);
  EXPECT_EQ("chunk 7", back);

  signer->Clear();
  std::set<int64_t> none;
  EXPECT_TRUE(disk->CheckStorageForChunks(CStr(kAdvVault), none).empty());
  EXPECT_TRUE(signer->Signed().empty());

  struct Case {
    int64_t first;
    int64_t last;
    int heads;     // HEAD requests expected
    int listings;  // listing requests expected
  };
  for (const Case& c : {Case{15, 30, 16, 0}, Case{1, 60, 0, 1}}) {
    std::set<int64_t> asked;
    std::set<int64_t> expected;
    for (int64_t id = c.first; id <= c.last; ++id) {
      asked.insert(id);
      if (id > 20) expected.insert(id);
    }
    signer->Clear();
    EXPECT_EQ(expected, disk->CheckStorageForChunks(CStr(kAdvVault), asked)) << c.first << "-" << c.last;
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(c.heads, signer->Count("HEAD", "/CHUNKS/"));
    EXPECT_EQ(c.listings, Listings());
  }
}

TEST_F(AdvVaultPeerTest, ACancelledChunkTransferEndsWith37AndAMissingChunkReachesTheChunkManagerAs19) {
  // The chunk manager cancels from its own callbacks: a source or consumer
  // that throws 37 after the first piece.
  const std::string body = Content(300000, 5);
  struct CancellingSource {
    TextWriteSource text;
    int pieces = 0;
    static bool Get(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
      auto& source = *static_cast<CancellingSource*>(context);
      if (++source.pieces > 1) ZV_THROW_PLAIN(xOperationAborted);
      return TextWriteSource::Get(buffer, length, capacity, &source.text);
    }
  };
  CancellingSource source{TextWriteSource{body}};
  EXPECT_EQ(37, CaughtFrom([&] {
                  disk->WriteChunkFile(CStr(kAdvVault), 1, static_cast<int64_t>(body.size()), CancellingSource::Get,
                                       &source, 0);
                }).GetCode());
  EXPECT_TRUE(objects->List("BACKUPS/").empty());

  TextWriteSource whole{body};
  disk->WriteChunkFile(CStr(kAdvVault), 1, static_cast<int64_t>(body.size()), TextWriteSource::Get, &whole, 0);
  struct Consumer {
    size_t blocks = 0;
    static void OnData(const char*, uint32_t, const ZorvikReadProgress& progress) {
      if (++static_cast<Consumer*>(progress.context)->blocks > 1) ZV_THROW_PLAIN(xOperationAborted);
    }
  };
  Consumer consumer;
  EXPECT_EQ(37, CaughtFrom([&] { disk->ReadChunkFile(CStr(kAdvVault), 1, Consumer::OnData, &consumer, 0); }).GetCode());
  EXPECT_EQ(2u, consumer.blocks);  // nothing handed on after the cancel

  // A missing chunk reaches the chunk manager as 19; other failures pass.
  DiskChunkStorage storage(*disk);
  std::string back;
  EXPECT_EQ(19, CaughtFrom([&] { storage.ReadChunkFile(CStr(kAdvVault), 2, CollectRead, &back, 0); }).GetCode());
  EXPECT_TRUE(back.empty());
  Consumer again;
  EXPECT_EQ(37, CaughtFrom([&] { storage.ReadChunkFile(CStr(kAdvVault), 1, Consumer::OnData, &again, 0); }).GetCode());
  storage.ReadChunkFile(CStr(kAdvVault), 1, CollectRead, &back, 0);
  EXPECT_EQ(MD5Of(body), MD5Of(back));
}

TEST_F(AdvVaultPeerTest, DeletingAVaultListsChunksInBatches) {
  // 120 chunks in batches of 50: three listings with chunks, one empty.
  WriteChunks(1, 120);
  disk->WriteBackupInfo(CStr(kAdvVault), CStr("cfg"), CStr("m"), CStr("host"), 0, nullptr, nullptr, nullptr);
  TextWriteSource source{"db"};
  disk->WriteBackupDatabase(CStr(kAdvVault), 1, 0, false, 2, TextWriteSource::Get, &source, 0);
  // A damaged version kept aside goes with the vault.
  TextWriteSource damaged{"xx"};
  disk->WriteBackupDatabase(BackupUtil::GetDamagedCopyVault(kAdvVault, 1800000000), 2, 0, false, 2,
                            TextWriteSource::Get, &damaged, 0);
  signer->Clear();
  disk->DeleteEntireBackup(CStr(kAdvVault), 0);
  // databases and journals (2), the one database's parts (1), chunks (4),
  // the kept damaged versions (1), the name record (1)
  EXPECT_EQ(9, Listings());
  EXPECT_EQ(120, signer->Count("DELETE", "/CHUNKS/"));
  EXPECT_TRUE(objects->List("BACKUPS/").empty());
}

// A collector that records what the disk hands it.
class RecordingCollector : public IGarbageCollectionHelper {
 public:
  explicit RecordingCollector(std::vector<std::string>& calls) : calls_(calls) {}
  void SetSessionTarget(ZorvikBase* disk, const CStr& vaultGUID) override {
    calls_.push_back(std::string("target ") + vaultGUID.c_str() + (disk != nullptr ? " disk" : ""));
  }
  CStr GetSessionID() override { return session_; }
  CStr GCStart(CStr& sessionID) override {
    session_ = "ONE_AND_ONLY_SESSION_ID";
    sessionID = session_;
    calls_.push_back("start");
    return session_;
  }
  void GCCreateChunk(const CStr&, int64_t chunkID, int32_t) override {
    calls_.push_back("create " + std::to_string(chunkID));
  }
  bool GCDownloadAndRepackChunk(const CStr&, const CStr&, int64_t, const CStr&, int32_t) override { return true; }
  bool GCUploadChunk(const CStr&, const CStr&, int64_t, int32_t) override { return true; }
  void GCComplete(const CStr&, int32_t, ZorvikBase*) override {
    session_ = CStr();
    calls_.push_back("complete");
  }

 private:
  std::vector<std::string>& calls_;
  CStr session_;
};

TEST_F(AdvVaultPeerTest, WithoutServerSideCollectionTheClientSideCollects) {
  std::vector<std::string> calls;
  disk->SetGarbageCollectionHelper(std::make_unique<RecordingCollector>(calls));
  disk->SetServerSettingSource(
      [](const char* name, const char*) { return CStr(std::string(name) == "serversidegc" ? "0" : "1"); });
  const CStr session = disk->GCStart(CStr(kAdvVault), 0);
  EXPECT_STREQ("ONE_AND_ONLY_SESSION_ID", session.c_str());
  disk->GCCreateChunk(session, 5, 0);
  disk->GCComplete(session, 0);
  EXPECT_EQ((std::vector<std::string>{std::string("target ") + kAdvVault + " disk", "start", "create 5", "complete"}),
            calls);
  if (standIn.Available()) {
    EXPECT_TRUE(standIn.Calls(ManagedStandIn::MachineKey("vault")).empty());
  }
  EXPECT_TRUE(disk->CanRunValidation());
  disk->SetServerSettingSource([](const char*, const char*) { return CStr("0"); });
  EXPECT_FALSE(disk->CanRunValidation());
}

TEST_F(AdvVaultPeerTest, WithServerSideCollectionTheServerHoldsTheSession) {
  if (!standIn.Available()) GTEST_SKIP() << "needs the managed-storage stand-in of the fixture swift_peer";
  std::vector<std::string> calls;
  disk->SetGarbageCollectionHelper(std::make_unique<RecordingCollector>(calls));
  disk->SetServerSettingSource([](const char*, const char*) { return CStr("1"); });
  const CStr session = disk->GCStart(CStr(kAdvVault), 0);
  EXPECT_EQ(12u, session.Length());  // the stand-in's session id
  disk->GCCreateChunk(session, 5, 0);
  disk->GCComplete(session, 0);
  EXPECT_TRUE(calls.empty());
  const auto served = standIn.Calls(ManagedStandIn::MachineKey("vault"));
  ASSERT_EQ(2u, served.size());
  EXPECT_EQ("gcstart", served[0].first);
  EXPECT_EQ("gccomplete", served[1].first);
}

}  // namespace
