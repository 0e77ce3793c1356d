// The consistency check of advanced disks on the object-storage peer: a disk
// written through zvdisk and damaged with boto3 (one case of each kind),
// healthy disks, the missing root, objects being written, a failed rename,
// several entries of one marker, unusable names and a cancel. (Names with
// control characters cannot be seeded: the peer's listing XML refuses them.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "SimpleDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "config/ZorvikConfigFile.h"
#include "onlinedisk/ZorvikAsync.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/RecordingManagerEvents.h"
#include "support/RunCommand.h"

namespace {

const std::string kCheckM1 = "00000001aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kCheckM2 = "00000002bbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kCheckM3 = "00000003cccccccccccccccccccccccc";

struct Counts {
  int32_t issues = -1, fixed = -1, files = -1, directories = -1;
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The names that begin with start.
std::vector<std::string> Starting(const std::vector<std::string>& names, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name.rfind(start, 0) == 0) found.push_back(name);
  }
  return found;
}

std::vector<std::string> Summaries(const RecordingManagerEvents& events) {
  std::vector<std::string> found;
  for (const auto& report : events.Reports()) {
    if (report.message.find("Consistency Check Complete") != std::string::npos) found.push_back(report.message);
  }
  return found;
}

// Cancels every operation of the disk when the first listing of the bucket
// is signed, so the scan sees the cancel at its first object.
class CancellingSigner : public PeerRequestSigner {
 public:
  CancellingSigner(const SwiftPeer& peer, std::string listing) : PeerRequestSigner(peer), listing_(std::move(listing)) {}
  void SignRequest(int32_t bucketID, const char* accessKey, const char* stringToSign, const char* requestText,
                   char output[kSignatureSize]) override {
    const std::string text(stringToSign);
    if (text.rfind("GET\n", 0) == 0 && text.substr(text.rfind('\n') + 1) == listing_) {
      if (ZorvikBase* layer = disk.exchange(nullptr)) {
        std::unique_ptr<OperationReport> report(layer->GetOperationReport(nullptr));
        for (OperationReportEntry* e = report->GetHead(); e != nullptr; e = report->Next(e)) {
          reported.push_back(std::to_string(e->opType) + " " + e->path);
        }
        layer->CancelOperation(-1);
      }
    }
    PeerRequestSigner::SignRequest(bucketID, accessKey, stringToSign, requestText, output);
  }
  std::atomic<ZorvikBase*> disk{nullptr};
  std::vector<std::string> reported;  // the disk's operations at the cancel

 private:
  std::string listing_;
};

class AdvConsistencyPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    SetUpDisk("consist");
    Settle(*disk);
  }
  // No grace period, and a clock a minute ahead: listing times are whole
  // seconds (rounded up), so objects written just now are not "being written".
  static void Settle(ZorvikAdvS3& layer) {
    layer.SetConsistencyGracePeriod(0);
    ZorvikBaseTiming ahead;
    ahead.now = [] { return static_cast<int64_t>(std::time(nullptr)) + 60; };
    layer.SetTiming(ahead);
  }
  Counts Check() {
    Counts c;
    disk->RunConsistencyCheck(c.issues, c.fixed, c.files, c.directories);
    return c;
  }
  // Entry writes (copies included) and deletes since the last Clear.
  int Changes() { return signer->Count("PUT", "/") + signer->Count("DELETE", "/"); }
};

TEST_F(AdvConsistencyPeerTest, HealthyDiskReportsNothingAndChangesNothing) {
  disk->CreateDirectoryW(CStr("/docs"), 0);
  WriteWhole(*disk, "/docs/a.txt", "hello");
  WriteWhole(*disk, "/b.txt", "world!");
  objects->Put({{"0.key", "key file"}, {"BACKUPS/vault1/CHUNKS/0000000012", "chunk"}});
  signer->Clear();

  ScopedRecordingEvents events(3);
  const Counts c = Check();
  EXPECT_EQ(0, c.issues);
  EXPECT_EQ(0, c.fixed);
  EXPECT_EQ(2, c.files);
  EXPECT_EQ(2, c.directories);  // the root and /docs
  EXPECT_EQ(0, Changes()) << signer->Signed().size();
  EXPECT_EQ(std::vector<std::string>{"Consistency Check Complete (0 issues found, 0 fixed)"},
            Summaries(events.events()));
  // The totals: 11 bytes of files, 5 of vault chunks.
  bool totals = false;
  for (const auto& report : events.events().Reports()) {
    totals = totals || report.details == "2 dirs, 2 files, 11 bytes [Network Drive], 5 bytes [Backup Vaults]";
  }
  EXPECT_TRUE(totals);
}

TEST_F(AdvConsistencyPeerTest, MissingRootIsWrittenAgainAndMovesNothing) {
  WriteWhole(*disk, "/top.txt", "top");
  objects->Delete("0.dir");
  const Counts c = Check();
  EXPECT_EQ(0, c.issues);
  EXPECT_EQ(1, c.fixed);
  const std::vector<std::string> names = objects->List();
  EXPECT_TRUE(Has(names, "0.dir"));
  EXPECT_TRUE(Starting(names, "ROOT/").size() == 1u);  // /top.txt stays at the top
  disk->ClearDirectoryCache();
  EXPECT_EQ(nullptr, DirectoryEntryPtr(disk->GetDirectoryEntry(CStr("/lost and found"))));
}

TEST_F(AdvConsistencyPeerTest, DataBeingWrittenIsLeftAloneUntilTheGracePeriodIsOver) {
  disk->SetConsistencyGracePeriod(ZorvikAdv::kDefaultConsistencyGracePeriod);
  objects->Put({{"0.dir", "0123456789abcdef"}, {"FILES/" + kCheckM1 + "/0", "data"}});
  Counts c = Check();
  EXPECT_EQ(0, c.issues + c.fixed);
  EXPECT_TRUE(Starting(objects->List(), "ROOT/").empty());

  ZorvikBaseTiming later;
  later.now = [] { return static_cast<int64_t>(std::time(nullptr)) + 3700; };
  disk->SetTiming(later);
  c = Check();
  EXPECT_EQ(0, c.issues);
  EXPECT_EQ(1, c.fixed);
  DirectoryEntryPtr restored(disk->GetDirectoryEntry(CStr(("/lost and found/" + kCheckM1).c_str())));
  ASSERT_NE(nullptr, restored);
  EXPECT_EQ(4, restored->fileSize);
  EXPECT_EQ(kCheckM1, restored->marker);
}

TEST_F(AdvConsistencyPeerTest, AFailedRenameKeepsTheOldEntryAndCountsAsNotFixed) {
  // Two entries of one name whose renamed form is over the storage's key
  // limit (1024 bytes with the disk's prefix): the new entry cannot be
  // written, so the old one must stay.
  const size_t nameLength = 1010 - (prefix.size() + 1) - std::string("ROOT//file//4/0").size() - kCheckM1.size();
  const std::string name(nameLength, 'n');
  const std::string first = "ROOT/" + kCheckM1 + "/file/" + name + "/4/0";
  const std::string second = "ROOT/" + kCheckM2 + "/file/" + name + "/4/0";
  objects->Put({{"0.dir", "0123456789abcdef"}, {first, "0123456789abcdef"}, {second, "0123456789abcdef"},
                {"FILES/" + kCheckM1 + "/0", "data"}, {"FILES/" + kCheckM2 + "/0", "data"}});
  const Counts c = Check();
  EXPECT_EQ(1, c.issues);
  EXPECT_EQ(0, c.fixed);
  const std::vector<std::string> names = objects->List();
  EXPECT_TRUE(Has(names, first));
  EXPECT_TRUE(Has(names, second));
}

TEST_F(AdvConsistencyPeerTest, OneMarkerThreeTimesAndUnusableNames) {
  const std::string accented = "\xc3\xa9t\xc3\xa9.txt";
  objects->Put({{"0.dir", "0123456789abcdef"},
                {"ROOT/" + kCheckM1 + "/file/one.txt/4/0", "0123456789abcdef"},
                {"ROOT/" + kCheckM1 + "/file/" + accented + "/4/0", "0123456789abcdef"},
                {"ROOT/" + kCheckM1 + "/file/three.txt/4/0", "0123456789abcdef"},
                {"FILES/" + kCheckM1 + "/0", "data"},
                {"ROOT/" + kCheckM2 + "/dir/..", "0123456789abcdef"},
                {"ROOT/" + kCheckM3 + "/dir/./mtime-5", "0123456789abcdef"},
                {"ROOT/" + kCheckM1 + "x/dir/badmarker", "0123456789abcdef"}});
  ScopedRecordingEvents events(3);
  Counts c = Check();
  EXPECT_EQ(1, c.issues);  // the marker that is no marker
  EXPECT_EQ(4, c.fixed);
  const std::vector<std::string> names = objects->List();
  EXPECT_EQ(std::vector<std::string>{"ROOT/" + kCheckM1 + "/file/" + accented + "/4/0"}, Starting(names, "ROOT/" + kCheckM1 + "/"));
  EXPECT_EQ(std::vector<std::string>{"ROOT/" + kCheckM2 + "/dir/" + kCheckM2}, Starting(names, "ROOT/" + kCheckM2 + "/"));
  // The attributes stay with the renamed entry.
  EXPECT_EQ(std::vector<std::string>{"ROOT/" + kCheckM3 + "/dir/" + kCheckM3 + "/mtime-5"},
            Starting(names, "ROOT/" + kCheckM3 + "/"));
  bool oldNameReported = false;
  for (const auto& report : events.events().Reports()) {
    oldNameReported = oldNameReported || report.message == "Object " + kCheckM2 + " [..] filename is not usable (renamed to " +
                                                                kCheckM2 + ")";
  }
  EXPECT_TRUE(oldNameReported);
  disk->ClearDirectoryCache();
  EXPECT_NE(nullptr, DirectoryEntryPtr(disk->GetDirectoryEntry(CStr(("/" + kCheckM2).c_str()))));

  c = Check();
  EXPECT_EQ(1, c.issues);
  EXPECT_EQ(0, c.fixed);
}

TEST_F(AdvConsistencyPeerTest, CancelDuringTheScanRepairsNothingAndReportsNoSummary) {
  auto cancelling = std::make_unique<CancellingSigner>(peer, "/" + std::string(kBucket));
  disk.reset();
  signer = std::move(cancelling);
  disk = std::make_unique<ZorvikAdvS3>();
  disk->SetInitialConfiguration(settings->bucket, signer.get(), nullptr);
  Settle(*disk);
  objects->Put({{"0.dir", "0123456789abcdef"}, {"FILES/" + kCheckM1 + "/0", "data"}});

  static_cast<CancellingSigner*>(signer.get())->disk.store(disk.get());
  ScopedRecordingEvents events(3);
  const Counts c = Check();
  EXPECT_EQ(0, c.issues + c.fixed);
  EXPECT_TRUE(Summaries(events.events()).empty());
  EXPECT_EQ(std::vector<std::string>{"9 Online Disk: " + std::string(settings->bucket->GetDisplayName().c_str())},
            static_cast<CancellingSigner*>(signer.get())->reported);
  EXPECT_TRUE(Starting(objects->List(), "ROOT/").empty());
  EXPECT_FALSE(disk->HasActiveOperations());
}

// The check as the write-back layer's queued operation 9, run by one pass of
// its worker on the test's thread.
TEST_F(AdvConsistencyPeerTest, RunsAsTheWriteBackLayersQueuedOperation) {
  objects->Put({{"0.dir", "0123456789abcdef"}, {"FILES/" + kCheckM1 + "/0", "data"}});
  ZorvikAsync async(disk.get());
  ZorvikAsyncTiming timing;
  timing.isOnline = [](bool) { return true; };
  timing.sleepMs = [](uint32_t) {};
  async.SetTiming(timing);
  async.StartConsistencyCheck();
  EXPECT_EQ(1, async.GetQueuedCount());
  EXPECT_TRUE(Starting(objects->List(), "ROOT/").empty());
  EXPECT_TRUE(async.RunNextQueuedOperation());
  EXPECT_EQ(0, async.GetQueuedCount());
  disk->ClearDirectoryCache();
  EXPECT_NE(nullptr, DirectoryEntryPtr(disk->GetDirectoryEntry(CStr(("/lost and found/" + kCheckM1).c_str()))));
}

// zvdisk on a disk it wrote itself, damaged by tests/support/consistency_damage.py.
class ZvdiskCheckPeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + Key("chk"));
    objects = std::make_unique<AdvDiskObjects>(peer, peer.Value("BUCKET"), Key("chk") + "/");
    settingsFile = settings->cache / "settings.xml";
    ZorvikConfigFile::SaveConfigToFile(settingsFile.c_str(), settings->global);
  }
  std::string Zvdisk(std::vector<std::string> words) {
    std::vector<std::string> argv = {ZVDISK_PROGRAM, "--settings", settingsFile, "--s3-endpoint",
                                     peer.Endpoint().c_str(), "--ca", peer.CAFile(), "--layout", "adv",
                                     "--grace", "0"};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunCommand(argv);
  }

  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::string settingsFile;
};

TEST_F(ZvdiskCheckPeerTest, RepairsOneCaseOfEachKindOfDamage) {
  const std::string local = settings->cache / "content";
  auto put = [&](const std::string& text, const std::string& path) {
    FILE* file = std::fopen(local.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    EXPECT_EQ("", Zvdisk({"put", local, path})) << path;
  };
  EXPECT_EQ("", Zvdisk({"mkdir", "/d1"}));
  put("in d1", "/d1/f1.txt");
  for (const char* name : {"/a.txt", "/z.txt", "/b.txt", "/c.txt", "/h.txt", "/e.txt"}) put(name, name);
  put(std::string(90, 's'), "/s.txt");

  const std::string out =
      RunCommand({"/usr/bin/python3", std::string(ZORVIK_SOURCE_DIR) + "/tests/support/consistency_damage.py",
                  peer.Value("PROXY"), peer.CAFile(), peer.Value("BUCKET"), Key("chk")});
  std::map<std::string, std::string> markers;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.find('=') != std::string::npos) markers[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  ASSERT_EQ(7u, markers.size()) << out;

  const std::string first = Zvdisk({"chkdsk"});
  EXPECT_EQ(0u, first.rfind("Consistency Check Complete (8 issues found, 7 fixed)\n", 0)) << first;
  const std::vector<std::string> names = objects->List();
  // Duplicate name: the newer keeps "a.txt", the older is named after its marker.
  EXPECT_EQ(1u, Starting(names, "ROOT/" + markers["a"] + "/file/a-" + markers["a"] + ".txt/").size());
  size_t newer = 0;
  for (const std::string& name : Starting(names, "ROOT/")) {
    newer += name.find("/file/a.txt/") != std::string::npos && name.find(markers["a"]) == std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(1u, newer);
  // Size corrected from 100 to 90, nothing else in the name changed.
  const std::vector<std::string> sized = Starting(names, "ROOT/" + markers["s"] + "/file/s.txt/");
  ASSERT_EQ(1u, sized.size());
  EXPECT_EQ(0u, sized[0].rfind("ROOT/" + markers["s"] + "/file/s.txt/90/", 0)) << sized[0];
  // Doubly linked: one entry of b's marker left. Hanging: h's entry gone.
  EXPECT_EQ(1u, Starting(names, "ROOT/" + markers["b"]).size());
  EXPECT_TRUE(Starting(names, "ROOT/" + markers["h"]).empty());
  // Empty name: named after the marker.
  EXPECT_EQ(1u, Starting(names, "ROOT/" + markers["e"] + "/file/" + markers["e"] + "/").size());

  const std::string lost = Zvdisk({"ls", "/lost and found"});
  EXPECT_NE(std::string::npos, lost.find("d 0 ")) << lost;
  EXPECT_NE(std::string::npos, lost.find(" " + markers["d1"] + "\n")) << lost;
  EXPECT_NE(std::string::npos, lost.find("- 6 ")) << lost;  // c's data, named after its marker
  EXPECT_NE(std::string::npos, lost.find(" " + markers["c"] + "\n")) << lost;
  EXPECT_NE(std::string::npos, Zvdisk({"ls", "/lost and found/" + markers["d1"]}).find(" f1.txt\n"));
  EXPECT_EQ("/c.txt", Zvdisk({"get", "/lost and found/" + markers["c"]}));

  const std::string second = Zvdisk({"chkdsk"});
  EXPECT_EQ(0u, second.rfind("Consistency Check Complete (1 issues found, 0 fixed)\n", 0)) << second;
}

}  // namespace
