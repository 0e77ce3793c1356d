// Restoring files and folders from a vault, and browsing it, against vaults
// made by the test writer: a real backup database, chunk records in the
// in-memory chunk storage, streams read from real source files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MemoryChunkStorage.h"
#include "RestoreTestSupport.h"
#include "TestVaultWriter.h"
#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "backup/RestoreDestination.h"
#include "backup/RestoreFileList.h"
#include "core/ZorvikLogger.h"
#include "onlinedisk/DirectoryList.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/TestTimeScale.h"

namespace fs = std::filesystem;

namespace {

// Calls back before reading a chosen chunk (to cancel during a file).
class HookedStorage : public MemoryChunkStorage {
 public:
  void ReadChunkFile(const CStr& guid, int64_t chunkID, ZorvikReadDataCallback consumer, void* context,
                     int32_t stall) override {
    if (onRead) onRead(chunkID);
    MemoryChunkStorage::ReadChunkFile(guid, chunkID, consumer, context, stall);
  }
  std::function<void(int64_t)> onRead;
};

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 97) & 0xff);
  return s;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class VaultRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
    fs::create_directories(Source());
    fs::create_directories(Destination());
    manager.GetBackupDB().Open(C(folder / "vault-backup.db"));
    manager.searchDBPath = C(folder / "vault-search.db");
    fs::create_directories(folder / "cache");
    manager.GetChunkManager().SetVault(&manager.GetBackupDB(), &storage, "vault-guid", C(folder / "cache"));
    writer.AddBackup(6, 1700000000);
    writer.AddBackup(7, 1700086400);
    fs::create_directories(folder / "logs");
    logger.SetLogDirectory(C(folder / "logs/"));
    manager.logger = &logger;
  }
  void TearDown() override {
    manager.Shutdown();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
  }

  fs::path Source() const { return folder.Path() / "src"; }
  fs::path Destination() const { return folder.Path() / "out" / "dest"; }

  // Queues the list and waits (bounded) until the worker deleted the run.
  RestoreOutcome Run(std::unique_ptr<RestoreFileList> list) {
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::move(list);
    manager.QueueRestore(std::move(op));
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, ScaledLimit(std::chrono::seconds(20)), [&] { return outcome.done; }));
    return outcome;
  }

  static std::unique_ptr<RestoreFileList> FolderEntry(const std::string& remote, const fs::path& local,
                                                      int64_t backupID, int32_t options = 0) {
    auto list = std::make_unique<RestoreFileList>();
    list->SetRestoreOptions(options);
    list->AddFile(remote.c_str(), local.string().c_str(), true, false, backupID, true, 0);
    return list;
  }

  // Every line of the runs' operation logs ("backup-<id>.csv").
  std::string RunLogs() {
    logger.Flush();
    std::string text;
    for (const auto& e : fs::directory_iterator(folder.Path() / "logs")) {
      if (e.path().filename().string().rfind("backup-", 0) == 0) text += ReadAll(e.path());
    }
    return text;
  }

  ScopedTempFolder folder;
  HookedStorage storage;
  ZorvikLogger logger{30};
  BlockBackupManager manager;
  TestVaultWriter writer{manager.GetBackupDB(), &storage};
};

TEST_F(VaultRestore, FolderEntryRestoresItsTreeAsOfTheChosenBackup) {
  const fs::path docs = Source() / "docs";
  WriteFile(docs / "big.bin", Pattern(3 * TestVaultWriter::kBlockSize + 123, 1));
  WriteFile(docs / "tiny.txt", "hi");
  WriteFile(docs / "empty", "");
  WriteFile(docs / "a" / "deep.txt", Pattern(5000, 2));
  chmod((docs / "big.bin").c_str(), 0640);
  const bool xattrs = setxattr((docs / "big.bin").c_str(), "user.zv", "value", 5, 0) == 0;
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  utimensat(AT_FDCWD, (docs / "tiny.txt").c_str(), times, 0);

  auto add = [&](const fs::path& path, const std::string& remoteFolder, const std::string& name, bool isFolder,
                 int64_t added, int64_t last) {
    TestVaultWriter::Version v = TestVaultWriter::FromSource(path.string(), remoteFolder, name, isFolder);
    v.added = added;
    v.last = last;
    writer.Add(v);
  };
  add(docs, "/", "docs", true, 6, BackupDB::kCurrent);
  add(docs / "big.bin", "/docs", "big.bin", false, 7, BackupDB::kCurrent);
  add(docs / "tiny.txt", "/docs", "tiny.txt", false, 6, BackupDB::kCurrent);
  add(docs / "empty", "/docs", "empty", false, 6, BackupDB::kCurrent);
  add(docs / "a", "/docs", "a", true, 6, BackupDB::kCurrent);
  add(docs / "a" / "deep.txt", "/docs/a", "deep.txt", false, 6, BackupDB::kCurrent);
  // Versions outside backup 7: an older big.bin and a file deleted before 7.
  WriteFile(Source() / "old", "old content of big.bin");
  add(Source() / "old", "/docs", "big.bin", false, 5, 6);
  add(Source() / "old", "/docs", "gone.txt", false, 6, 6);
  writer.Flush();

  // Trailing separators name the same folders.
  const RestoreOutcome outcome = Run(FolderEntry("/docs/", Destination() / "docs" / "", 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.errorCount, 0);
  const fs::path out = Destination() / "docs";
  EXPECT_EQ(Names(out), (std::set<std::string>{"a", "big.bin", "empty", "tiny.txt"}));
  EXPECT_EQ(ReadAll(out / "big.bin"), ReadAll(docs / "big.bin"));
  EXPECT_EQ(ReadAll(out / "tiny.txt"), "hi");
  EXPECT_EQ(fs::file_size(out / "empty"), 0u);
  EXPECT_EQ(ReadAll(out / "a" / "deep.txt"), ReadAll(docs / "a" / "deep.txt"));
  struct stat restored, original;
  ASSERT_EQ(stat((out / "big.bin").c_str(), &restored), 0);
  ASSERT_EQ(stat((docs / "big.bin").c_str(), &original), 0);
  EXPECT_EQ(restored.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((out / "tiny.txt").c_str(), &restored), 0);
  EXPECT_EQ(restored.st_mtim.tv_sec, 1600000000);
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(getxattr((out / "big.bin").c_str(), "user.zv", value, sizeof value), 5);
    EXPECT_STREQ(value, "value");
  }
  EXPECT_EQ(outcome.itemsRestored, 6);  // docs, big.bin, tiny.txt, empty, a, deep.txt
}

TEST_F(VaultRestore, HostileNamesAreRefusedAndNothingLandsOutside) {
  WriteFile(Source() / "f", "payload");
  TestVaultWriter::Version ok = TestVaultWriter::FromSource((Source() / "f").string(), "/docs", "fine.txt", false);
  writer.Add(ok);
  writer.AddRawFile("/docs", "..", "dots");
  writer.AddRawFile("/docs", "a/../../x", "escape");
  writer.AddRawFile("/docs", std::string("nul\0name", 8), "nul");
  writer.AddRawFile("/docs", "", "empty name");
  const int64_t docsID = manager.GetBackupDB().GetDirectoryID(CStr("/docs"), false);
  writer.AddRawDirectory(900, docsID, "/etc");              // absolute, elsewhere
  writer.AddRawDirectory(901, docsID, "/docs/../../evil");  // climbs out
  writer.AddRawFile("/etc", "passwd", "root");
  writer.Flush();
  const std::set<std::string> above = Names(Destination().parent_path());

  const RestoreOutcome outcome = Run(FolderEntry("/docs", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE WITH ERRORS");
  EXPECT_EQ(outcome.errorCount, 6);
  EXPECT_EQ(outcome.itemsRestored, 1);
  EXPECT_EQ(Names(Destination()), (std::set<std::string>{"fine.txt"}));
  EXPECT_EQ(Names(Destination().parent_path()), above);
  EXPECT_FALSE(fs::exists(folder.Path() / "evil"));
  EXPECT_FALSE(fs::exists(folder.Path() / "x"));
  // The log names the refused target with the separator in its place.
  EXPECT_NE(RunLogs().find((Destination() / "..").string()), std::string::npos);
}

TEST_F(VaultRestore, HardLinksKeepExistingAndEmptyFiles) {
  WriteFile(Source() / "data", Pattern(9000, 3));
  for (const char* name : {"one", "two"}) {
    TestVaultWriter::Version v = TestVaultWriter::FromSource((Source() / "data").string(), "/h", name, false);
    v.deviceid = 42;
    v.devicefileid = 4242;
    writer.Add(v);
  }
  WriteFile(Source() / "k", "new content");
  writer.Add(TestVaultWriter::FromSource((Source() / "k").string(), "/h", "kept", false));
  writer.Flush();
  WriteFile(Destination() / "kept", "old content");

  const RestoreOutcome outcome = Run(FolderEntry("/h", Destination(), 7, RestoreFileList::kKeepExisting));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.itemsRestored, 1);  // the link and the kept file are not counted
  struct stat one, two;
  ASSERT_EQ(stat((Destination() / "one").c_str(), &one), 0);
  ASSERT_EQ(stat((Destination() / "two").c_str(), &two), 0);
  EXPECT_EQ(one.st_ino, two.st_ino);
  EXPECT_EQ(one.st_nlink, 2u);
  EXPECT_EQ(ReadAll(Destination() / "two"), Pattern(9000, 3));
  EXPECT_EQ(ReadAll(Destination() / "kept"), "old content");
}

TEST_F(VaultRestore, NestingLimit) {
  // A chain of folders below /n: 99 levels restore, 100 fail the run.
  for (int levels : {99, 100}) {
    SCOPED_TRACE(levels);
    const std::string root = "/n" + std::to_string(levels);
    std::string path = root;
    for (int i = 0; i < levels; ++i) path += "/d";
    WriteFile(Source() / "leaf", "leaf");
    writer.Add(TestVaultWriter::FromSource((Source() / "leaf").string(), path, "leaf", false));
    writer.Flush();
    const fs::path out = Destination() / std::to_string(levels);
    const RestoreOutcome outcome = Run(FolderEntry(root, out, 7));
    fs::path leaf = out;
    for (int i = 0; i < levels; ++i) leaf /= "d";
    if (levels == 99) {
      EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
      EXPECT_EQ(ReadAll(leaf / "leaf"), "leaf");
    } else {
      EXPECT_EQ(outcome.resultText, "RESTORE FAILED");
      EXPECT_FALSE(fs::exists(leaf / "leaf"));
    }
  }
}

TEST_F(VaultRestore, CancelDuringAFileKeepsTheOldFileAndLeavesNoTemporary) {
  WriteFile(Source() / "big", Pattern(5 * TestVaultWriter::kBlockSize, 4));
  TestVaultWriter::Version v = TestVaultWriter::FromSource((Source() / "big").string(), "/c", "big", false);
  v.chunkOfBlock = {1, 1, 2};
  writer.Add(v);
  writer.Flush();
  WriteFile(Destination() / "big", "the old file");
  storage.onRead = [this](int64_t chunkID) {
    if (chunkID == 2) manager.CancelActiveOperation();
  };
  auto list = std::make_unique<RestoreFileList>();
  list->AddFile("/c/big", (Destination() / "big").string().c_str(), false, false, 7, true, 0);
  const RestoreOutcome outcome = Run(std::move(list));
  EXPECT_EQ(outcome.resultText, "RESTORE CANCELED");
  EXPECT_EQ(ReadAll(Destination() / "big"), "the old file");
  EXPECT_EQ(Names(Destination()), (std::set<std::string>{"big"}));
}

TEST_F(VaultRestore, ReplacedFileAndMetadataFailureRetriesWithoutMetadata) {
  // Stream parts the writer cannot take: every file of the run after the
  // first failure is written without metadata.
  for (const char* name : {"m1", "m2"}) {
    TestVaultWriter::Version v;
    v.folder = "/m";
    v.name = name;
    v.stream = std::string("\x02\x00", 2) + std::string(30, '\xff') + Pattern(300, 5);
    v.dataoffset = 32;
    writer.Add(v);
  }
  writer.Flush();
  WriteFile(Destination() / "m1", "previous");
  const RestoreOutcome outcome = Run(FolderEntry("/m", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.itemsRestored, 2);
  EXPECT_EQ(ReadAll(Destination() / "m1"), Pattern(300, 5));
  EXPECT_EQ(ReadAll(Destination() / "m2"), Pattern(300, 5));
  EXPECT_EQ(Names(Destination()), (std::set<std::string>{"m1", "m2"}));
}

TEST_F(VaultRestore, ListingsShowEveryFolderButOnlyTheBackupsFiles) {
  WriteFile(Source() / "f", "12345");
  auto add = [&](const std::string& folderPath, const std::string& name, int64_t added, int64_t last) {
    TestVaultWriter::Version v = TestVaultWriter::FromSource((Source() / "f").string(), folderPath, name, false);
    v.added = added;
    v.last = last;
    writer.Add(v);
  };
  add("/l", "b.txt", 6, BackupDB::kCurrent);
  add("/l", "A.txt", 7, BackupDB::kCurrent);
  add("/l", "old.txt", 6, 6);  // not in backup 7
  add("/l/Zeta", "z", 6, 6);   // the folder stays listed even so
  add("/l/alpha/deeper", "d", 7, BackupDB::kCurrent);
  writer.Flush();

  const auto list = manager.GetBackupDirectoryListing(7, CStr("/l"), true, true);
  std::vector<std::string> names;
  for (const DirectoryEntry* e = list->GetHead(); e != nullptr; e = e->next) names.push_back(e->fileName);
  // Folders are listed by their whole path; the order ignores case.
  EXPECT_EQ(names, (std::vector<std::string>{"/l/alpha", "/l/Zeta", "A.txt", "b.txt"}));
  EXPECT_EQ(list->GetTail()->fileSize, 5);
  EXPECT_EQ(manager.GetBackupDirectoryListing(7, CStr("/nowhere"), true, true)->GetCount(), 0);

  int32_t count = 0;
  int64_t bytes = 0;
  manager.GetBackupDirectorySize(7, CStr("/l"), false, count, bytes);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bytes, 10);
  manager.GetBackupDirectorySize(7, CStr("/l"), true, count, bytes);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(bytes, 15);

  const auto backups = manager.GetBackupList();
  ASSERT_EQ(backups->GetCount(), 2);
  EXPECT_EQ(backups->GetHead()->backupID, 7);
  manager.GetBackupDB().Close();
  EXPECT_EQ(CaughtFrom([&] { manager.GetBackupList(); }).GetCode(), ZVCode::xBackupDatabaseUnavailable);
  EXPECT_EQ(CaughtFrom([&] { manager.GetBackupDirectoryListing(7, CStr("/l"), true, true); }).GetCode(),
            ZVCode::xBackupDatabaseUnavailable);
  EXPECT_EQ(CaughtFrom([&] { manager.GetBackupDirectorySize(7, CStr("/l"), true, count, bytes); }).GetCode(),
            ZVCode::xBackupDatabaseUnavailable);
}

TEST_F(VaultRestore, BlocksAlternatingBetweenChunksLoadEachChunkFileOnce) {
  WriteFile(Source() / "mixed", Pattern(8 * TestVaultWriter::kBlockSize, 6));
  TestVaultWriter::Version v = TestVaultWriter::FromSource((Source() / "mixed").string(), "/x", "mixed", false);
  v.chunkOfBlock = {1, 2, 1, 2, 1, 2, 1, 2};
  writer.Add(v);
  writer.Flush();
  std::vector<int64_t> loads;  // the worker's only, read after the run
  ChunkManager::Hooks hooks;
  hooks.chunkFileLoaded = [&loads](int64_t chunkID) { loads.push_back(chunkID); };
  manager.GetChunkManager().SetHooks(hooks);

  const RestoreOutcome outcome = Run(FolderEntry("/x", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(ReadAll(Destination() / "mixed"), ReadAll(Source() / "mixed"));
  EXPECT_EQ(loads, (std::vector<int64_t>{1, 2}));
}

std::string RandomBytesOf(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xff);
  return s;
}

// Every regular file below folder with its content (links not followed).
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) {
      tree[fs::relative(it->path(), folder).string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      tree[fs::relative(it->path(), folder).string()] = ReadAll(it->path());
    }
  }
  return tree;
}

TEST_F(VaultRestore, DamagedStoredDataFailsItsFileAndNothingElse) {
  // Each damaged file has a chunk of its own (ids in the order added).
  struct Case {
    const char* name;
    std::string content;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
      // Random bytes do not deflate: the records are stored as they are.
      {"raw", RandomBytesOf(3 * TestVaultWriter::kBlockSize, 1),
       [](std::string& body) { body[body.size() / 2] ^= 0x10; }},
      {"deflated", Pattern(3 * TestVaultWriter::kBlockSize, 2),
       [](std::string& body) { body[body.size() / 2] ^= 0x10; }},
      {"truncated", RandomBytesOf(3 * TestVaultWriter::kBlockSize, 3),
       [](std::string& body) { body.resize(body.size() - 100); }},
  };
  for (const Case& c : cases) {
    WriteFile(Source() / c.name, c.content);
    writer.Add(TestVaultWriter::FromSource((Source() / c.name).string(), "/d", c.name, false));
  }
  WriteFile(Source() / "good", Pattern(2 * TestVaultWriter::kBlockSize, 9));
  writer.Add(TestVaultWriter::FromSource((Source() / "good").string(), "/d", "good", false));
  writer.Flush();
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string body = storage.Objects().at(static_cast<int64_t>(i + 1));
    const std::string before = body;
    cases[i].damage(body);
    ASSERT_NE(body, before);
    storage.PutObject(static_cast<int64_t>(i + 1), body);
  }
  // One damaged file replaces an existing one: that one must stay as it was.
  WriteFile(Destination() / "raw", "the old raw");

  const RestoreOutcome outcome = Run(FolderEntry("/d", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE WITH ERRORS");
  EXPECT_EQ(outcome.errorCount, 3);
  EXPECT_EQ(outcome.itemsRestored, 1);
  EXPECT_EQ(TreeOf(Destination()), (std::map<std::string, std::string>{{"good", ReadAll(Source() / "good")},
                                                                        {"raw", "the old raw"}}));
  const std::string log = RunLogs();
  for (const Case& c : cases) {
    EXPECT_NE(log.find((Destination() / c.name).string()), std::string::npos) << c.name;
  }
  EXPECT_NE(log.find("xInvalidBlockData"), std::string::npos);
}

TEST_F(VaultRestore, AMissingChunkFailsItsFilesAtOnceAndNothingElse) {
  // Chunk 2 is gone from storage; three files need it, two do not.
  const std::map<std::string, std::vector<int64_t>> files = {
      {"a", {1, 2}}, {"b", {2}}, {"c", {3}}, {"d", {1, 3, 1}}, {"e", {3, 2, 3}}};
  uint32_t seed = 20;
  for (const auto& [name, chunks] : files) {
    WriteFile(Source() / name, Pattern(chunks.size() * TestVaultWriter::kBlockSize - 10, seed++));
    TestVaultWriter::Version v = TestVaultWriter::FromSource((Source() / name).string(), "/m", name, false);
    v.chunkOfBlock = chunks;
    writer.Add(v);
  }
  writer.Flush();
  storage.RemoveObject(2);
  std::vector<uint32_t> sleeps;  // the worker's and read-ahead's: read after the run
  std::mutex sleepLock;
  ChunkManager::Hooks hooks;
  hooks.sleepMs = [&](uint32_t ms) {
    std::lock_guard<std::mutex> hold(sleepLock);
    sleeps.push_back(ms);
  };
  manager.GetChunkManager().SetHooks(hooks);

  const RestoreOutcome outcome = Run(FolderEntry("/m", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE WITH ERRORS");
  EXPECT_EQ(outcome.errorCount, 3);
  EXPECT_EQ(outcome.itemsRestored, 2);
  EXPECT_EQ(TreeOf(Destination()), (std::map<std::string, std::string>{{"c", ReadAll(Source() / "c")},
                                                                        {"d", ReadAll(Source() / "d")}}));
  // The chunk was asked for once, with no pause, for all three files.
  EXPECT_EQ(storage.ReadAttempts(2), 1);
  EXPECT_EQ(storage.ReadAttempts(1), 1);
  EXPECT_EQ(storage.ReadAttempts(3), 1);
  EXPECT_TRUE(sleeps.empty());
  const std::string log = RunLogs();
  for (const char* name : {"a", "b", "e"}) {
    EXPECT_NE(log.find((Destination() / name).string()), std::string::npos) << name;
  }
  EXPECT_NE(log.find("Chunk 2 of the vault is missing from its storage"), std::string::npos);
}

TEST_F(VaultRestore, LinksInTheDestinationAreNeverFollowed) {
  const fs::path outside = folder.Path() / "outside";
  fs::create_directories(outside / "deep");
  WriteFile(outside / "target.txt", "not to be touched");
  const auto outsideBefore = TreeOf(outside);

  WriteFile(Source() / "f", Pattern(5000, 7));
  fs::create_directories(Source() / "folder");
  const auto addFile = [&](const std::string& folderPath, const std::string& name) {
    writer.Add(TestVaultWriter::FromSource((Source() / "f").string(), folderPath, name, false));
  };
  const auto addFolder = [&](const std::string& folderPath, const std::string& name) {
    writer.Add(TestVaultWriter::FromSource((Source() / "folder").string(), folderPath, name, true));
  };
  addFolder("/t", "sub");
  addFile("/t/sub", "b.bin");
  addFolder("/t/sub", "inner");
  addFile("/t/sub/inner", "c.bin");
  addFile("/t", "file.txt");
  addFolder("/t", "x");
  addFolder("/t/x", "y");
  addFile("/t/x/y", "z.bin");
  addFolder("/t", "ok");
  addFile("/t/ok", "fine.bin");
  writer.Flush();
  fs::create_directories(Destination() / "x");
  fs::create_directory_symlink(outside, Destination() / "sub");           // a folder link
  fs::create_symlink(outside / "target.txt", Destination() / "file.txt");  // a file link
  fs::create_directory_symlink(outside / "deep", Destination() / "x" / "y");  // deeper down

  const RestoreOutcome outcome = Run(FolderEntry("/t", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE WITH ERRORS");
  EXPECT_EQ(TreeOf(outside), outsideBefore);
  // The file link is replaced by the file; the folder links stay and
  // nothing below them is restored.
  EXPECT_FALSE(fs::is_symlink(Destination() / "file.txt"));
  EXPECT_EQ(ReadAll(Destination() / "file.txt"), Pattern(5000, 7));
  EXPECT_EQ(ReadAll(Destination() / "ok" / "fine.bin"), Pattern(5000, 7));
  EXPECT_TRUE(fs::is_symlink(Destination() / "sub"));
  EXPECT_TRUE(fs::is_symlink(Destination() / "x" / "y"));
  // Two planted links, two error reports: each refused folder once, with
  // the entries below it that were skipped (b.bin, inner, c.bin; z.bin).
  EXPECT_EQ(outcome.errorCount, 2);
  std::vector<std::string> refusals;
  std::istringstream lines(RunLogs());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("xInvalidPath") != std::string::npos) refusals.push_back(line);
  }
  ASSERT_EQ(refusals.size(), 2u) << RunLogs();
  const std::string both = refusals[0] + "\n" + refusals[1];
  for (const auto& [link, skipped] : {std::pair<fs::path, int>{Destination() / "sub", 3}, {Destination() / "x" / "y", 1}}) {
    EXPECT_NE(both.find(link.string() + " of the restore is a link or no folder: nothing is restored below it (" +
                        std::to_string(skipped) + " entries skipped)"),
              std::string::npos)
        << both;
  }
}

TEST_F(VaultRestore, ALinkSwappedInDuringTheRunIsNeverFollowed) {
  const fs::path outside = folder.Path() / "outside";
  fs::create_directories(outside);
  // Folder s holds files in chunks 1..6 and a folder below; the second
  // thread swaps s for a link to outside while the worker fetches chunks.
  for (int i = 0; i < 6; ++i) {
    WriteFile(Source() / "f", Pattern(1000 + static_cast<size_t>(i), static_cast<uint32_t>(i)));
    const std::string folderPath = i < 3 ? "/r/s" : "/r/s/below";
    writer.Add(TestVaultWriter::FromSource((Source() / "f").string(), folderPath, "f" + std::to_string(i), false));
  }
  writer.Flush();
  for (int64_t swapAt : {1, 2, 5}) {
    SCOPED_TRACE(swapAt);
    const fs::path dest = Destination() / std::to_string(swapAt);
    fs::create_directories(dest / "s");
    std::mutex lock;
    std::condition_variable changed;
    int step = 0;  // 1: swap asked, 2: swapped
    std::thread swapper([&] {
      std::unique_lock<std::mutex> hold(lock);
      if (!changed.wait_for(hold, std::chrono::seconds(20), [&] { return step == 1; })) return;
      // One atomic exchange: the restore's other threads may make "s" again
      // in any gap between a move and a new link.
      fs::create_directory_symlink(outside, dest / "s.link");
      if (renameat2(AT_FDCWD, (dest / "s.link").c_str(), AT_FDCWD, (dest / "s").c_str(), RENAME_EXCHANGE) != 0) {
        ADD_FAILURE() << "exchange failed: " << std::strerror(errno);
      }
      step = 2;
      changed.notify_all();
    });
    storage.onRead = [&](int64_t chunkID) {
      if (chunkID != swapAt) return;
      std::unique_lock<std::mutex> hold(lock);
      step = 1;
      changed.notify_all();
      changed.wait_for(hold, std::chrono::seconds(20), [&] { return step == 2; });
    };
    const RestoreOutcome outcome = Run(FolderEntry("/r", dest, 7));
    swapper.join();
    storage.onRead = nullptr;
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(outcome.done);
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

TEST_F(VaultRestore, FolderTimesAndModesAreThoseOfTheBackup) {
  const fs::path tree = Source() / "tree";
  WriteFile(tree / "a" / "b" / "c" / "leaf.txt", "leaf");
  WriteFile(tree / "a" / "top.txt", "top");
  WriteFile(tree / "ro" / "inside.txt", "inside");
  const std::vector<std::pair<std::string, int64_t>> folders = {
      {"", 1500000000}, {"a", 1500000100}, {"a/b", 1500000200}, {"a/b/c", 1500000300}, {"ro", 1500000400}};
  chmod((tree / "a" / "b").c_str(), 0750);
  chmod((tree / "ro").c_str(), 0555);
  for (const auto& [relative, seconds] : folders) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tree / relative).c_str(), times, 0), 0);
  }
  const auto add = [&](const fs::path& path, const std::string& folderPath, const std::string& name, bool isFolder) {
    writer.Add(TestVaultWriter::FromSource(path.string(), folderPath, name, isFolder));
  };
  add(tree, "/", "tree", true);
  add(tree / "a", "/tree", "a", true);
  add(tree / "a" / "top.txt", "/tree/a", "top.txt", false);
  add(tree / "a" / "b", "/tree/a", "b", true);
  add(tree / "a" / "b" / "c", "/tree/a/b", "c", true);
  add(tree / "a" / "b" / "c" / "leaf.txt", "/tree/a/b/c", "leaf.txt", false);
  add(tree / "ro", "/tree", "ro", true);
  add(tree / "ro" / "inside.txt", "/tree/ro", "inside.txt", false);
  writer.Flush();

  const fs::path out = Destination() / "tree";
  // Into an empty folder, then over the restored tree with its files
  // changed: the old files' deletions must not leave their folders' times.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 1) {
      WriteFile(out / "a" / "top.txt", "changed top");
      WriteFile(out / "a" / "b" / "c" / "leaf.txt", "changed leaf");
    }
    const RestoreOutcome outcome = Run(FolderEntry("/tree", out, 7));
    EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
    EXPECT_EQ(ReadAll(out / "ro" / "inside.txt"), "inside");
    EXPECT_EQ(ReadAll(out / "a" / "top.txt"), "top");
    EXPECT_EQ(ReadAll(out / "a" / "b" / "c" / "leaf.txt"), "leaf");
    for (const auto& [relative, seconds] : folders) {
      SCOPED_TRACE(relative);
      struct stat restored, original;
      ASSERT_EQ(stat((out / relative).c_str(), &restored), 0);
      ASSERT_EQ(stat((tree / relative).c_str(), &original), 0);
      EXPECT_EQ(restored.st_mtim.tv_sec, seconds);
      EXPECT_EQ(restored.st_mode & 07777, original.st_mode & 07777);
    }
  }
  chmod((tree / "ro").c_str(), 0755);
  chmod((out / "ro").c_str(), 0755);
}

TEST_F(VaultRestore, TemporariesOfAnInterruptedRunAreRemovedByTheNext) {
  WriteFile(Source() / "f", Pattern(6000, 8));
  writer.Add(TestVaultWriter::FromSource((Source() / "f").string(), "/i/sub", "f", false));
  writer.Flush();
  // What a run killed while it replaced sub/f left: its temporary, listed in
  // the journal. A look-alike name that is not listed is the user's.
  WriteFile(Destination() / "sub" / "f", "old");
  WriteFile(Destination() / "sub" / "f.123456", "partial");
  WriteFile(Destination() / "sub" / "f.777", "the user's own");
  const std::string record = RestoreDestination::JournalRecord(C(Destination()), "sub/f.123456");
  std::ofstream(folder.Path() / "vault-search.db.temporaries", std::ios::binary) << record;

  const RestoreOutcome outcome = Run(FolderEntry("/i", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(TreeOf(Destination()), (std::map<std::string, std::string>{{"sub/f", Pattern(6000, 8)},
                                                                        {"sub/f.777", "the user's own"}}));
  EXPECT_FALSE(fs::exists(folder.Path() / "vault-search.db.temporaries"));
}

// A run killed after replacing 100,000 files of another folder left a
// journal of their old files aside, each followed by its "replaced" record:
// the next restore reads it in time linear in its size (it used to compare
// each "replaced" record with every record before it, minutes before the
// first file was written) and settles it.
TEST_F(VaultRestore, AJournalOfManyReplacedFilesIsSettledWithoutDelay) {
  WriteFile(Source() / "f", Pattern(3000, 10));
  writer.Add(TestVaultWriter::FromSource((Source() / "f").string(), "/n", "f", false));
  writer.Flush();
  const fs::path other = folder.Path() / "other";
  WriteFile(other / "f7.4242", "an old file the run moved aside");
  WriteFile(other / "f7", "its new file");
  const std::string root = other.string();
  std::string journal;
  for (int i = 0; i < 100000; ++i) {
    const std::string relative = "f" + std::to_string(i) + ".4242";
    const std::string path = root + std::string(1, '\0') + relative + std::string(1, '\0');
    journal += RestoreDestination::kAsideMark + path + "f" + std::to_string(i) + std::string(2, '\0');
    journal += RestoreDestination::kReplacedMark + path;
  }
  std::ofstream(folder.Path() / "vault-search.db.temporaries", std::ios::binary) << journal;

  const RestoreOutcome outcome = Run(FolderEntry("/n", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(ReadAll(Destination() / "f"), Pattern(3000, 10));
  EXPECT_EQ(TreeOf(other), (std::map<std::string, std::string>{{"f7", "its new file"}}));
  EXPECT_FALSE(fs::exists(folder.Path() / "vault-search.db.temporaries"));
}

// Records of a killed run on a disk that is away (not mounted) at the next
// run stay in the journal; the run after the disk is back settles them: a
// file moved aside and not replaced goes back, the copy of a replaced one
// is deleted, and a file the user saved under a journaled name since (the
// copy there was already deleted) is kept.
TEST_F(VaultRestore, RecordsOfADestinationThatIsAwayWaitForItAndTouchOnlyTheirOwnFiles) {
  WriteFile(Source() / "f", Pattern(3000, 11));
  writer.Add(TestVaultWriter::FromSource((Source() / "f").string(), "/w", "f", false));
  writer.Flush();
  const fs::path disk = folder.Path() / "removable";
  const fs::path dest = disk / "dest";
  WriteFile(dest / "a.111", "old a");
  WriteFile(dest / "b.222", "old b");
  WriteFile(dest / "b", "new b");
  WriteFile(dest / "c.333", "old c");
  WriteFile(dest / "c", "new c");
  const CStr root = C(dest);
  auto identity = [&](const char* name) { return RestoreDestination::FileIdentity(C(dest / name)); };
  auto replaced = [&](const char* relative) {
    return RestoreDestination::kReplacedMark + RestoreDestination::JournalRecord(root, relative);
  };
  const std::string journal = RestoreDestination::AsideRecord(root, "a.111", C("a"), "", identity("a.111")) +
                              RestoreDestination::AsideRecord(root, "b.222", C("b"), "", identity("b.222")) +
                              replaced("b.222") +
                              RestoreDestination::AsideRecord(root, "c.333", C("c"), "", identity("c.333")) +
                              replaced("c.333");
  // The old c was deleted before the kill; the user then saved a file of
  // their own under its temporary name (the old one held by another name,
  // so that its inode number cannot come back).
  fs::create_hard_link(dest / "c.333", folder.Path() / "old-c");
  WriteFile(dest / "c.333.saving", "the user's own");
  fs::rename(dest / "c.333.saving", dest / "c.333");
  const fs::path journalPath = folder.Path() / "vault-search.db.temporaries";
  std::ofstream(journalPath, std::ios::binary) << journal;
  const std::map<std::string, std::string> left = TreeOf(dest);

  fs::rename(disk, folder.Path() / "unmounted");
  RestoreOutcome outcome = Run(FolderEntry("/w", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(ReadAll(journalPath), journal);  // every record kept, as it was
  fs::rename(folder.Path() / "unmounted", disk);
  EXPECT_EQ(TreeOf(dest), left);

  outcome = Run(FolderEntry("/w", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(TreeOf(dest), (std::map<std::string, std::string>{
                              {"a", "old a"}, {"b", "new b"}, {"c", "new c"}, {"c.333", "the user's own"}}));
  EXPECT_FALSE(fs::exists(journalPath));
}

}  // namespace

namespace {

struct stat StatOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

}  // namespace

TEST_F(VaultRestore, OverAnExistingTreeEqualFilesStayAndTheOthersAreReplacedWhole) {
  // Names and contents: several blocks, one block, empty.
  const std::map<std::string, std::string> tree = {{"same", Pattern(3 * TestVaultWriter::kBlockSize + 17, 1)},
                                                   {"sametime", Pattern(2 * TestVaultWriter::kBlockSize, 2)},
                                                   {"grown", Pattern(700, 3)},
                                                   {"gone", Pattern(5000, 4)},
                                                   {"link", Pattern(90, 5)},
                                                   {"empty", ""}};
  for (const auto& [name, content] : tree) {
    WriteFile(Source() / name, content);
    writer.Add(TestVaultWriter::FromSource((Source() / name).string(), "/o", name, false));
  }
  writer.Flush();
  RestoreOutcome outcome = Run(FolderEntry("/o", Destination(), 7));
  ASSERT_EQ(outcome.resultText, "RESTORE COMPLETE");
  std::map<std::string, struct stat> before;
  for (const auto& entry : tree) before[entry.first] = StatOf(Destination() / entry.first);

  // Changed since: the same size and time with other bytes (only the
  // content tells), another size, deleted, a link in place of the file.
  std::string changed = tree.at("sametime");
  changed[TestVaultWriter::kBlockSize + 5] ^= 0x40;
  WriteFile(Destination() / "sametime", changed);
  const timespec times[2] = {before["sametime"].st_atim, before["sametime"].st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (Destination() / "sametime").c_str(), times, 0), 0);
  WriteFile(Destination() / "grown", Pattern(900, 3));
  fs::remove(Destination() / "gone");
  fs::remove(Destination() / "link");
  fs::create_symlink(Source() / "same", Destination() / "link");

  outcome = Run(FolderEntry("/o", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.itemsRestored, static_cast<int32_t>(tree.size()));
  EXPECT_EQ(outcome.errorCount, 0);
  std::set<std::string> names;
  for (const auto& [name, content] : tree) {
    names.insert(name);
    EXPECT_EQ(ReadAll(Destination() / name), content) << name;
    const struct stat after = StatOf(Destination() / name);
    EXPECT_TRUE(S_ISREG(after.st_mode)) << name;
    EXPECT_EQ(after.st_mtim.tv_sec, before[name].st_mtim.tv_sec) << name;
    EXPECT_EQ(after.st_mtim.tv_nsec, before[name].st_mtim.tv_nsec) << name;
    // A file left alone keeps its inode; a replaced one is a new file (the
    // number of a file deleted before may come back).
    if (name == "gone" || name == "link") continue;
    const bool leftAlone = name == "same" || name == "empty";
    EXPECT_EQ(after.st_ino == before[name].st_ino, leftAlone) << name;
  }
  EXPECT_EQ(Names(Destination()), names);  // no temporary, no file moved aside
  EXPECT_EQ(ReadAll(Source() / "same"), tree.at("same"));  // the link was replaced, not followed
}

TEST_F(VaultRestore, AnEqualFileWithAnotherNameIsReplacedAndNothingOutsideChanges) {
  // p.txt and q.txt: the same bytes and time, each its own file with its own
  // owner and mode; r.txt: other bytes, the same owner and mode as p.txt.
  const struct timespec stored[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
  const std::string shared = Pattern(9000, 11);
  const std::string own = Pattern(5000, 12);
  const struct {
    const char* name;
    const std::string& content;
    mode_t mode;
    uid_t owner;
  } files[] = {{"p.txt", shared, 0644, 65534}, {"q.txt", shared, 0600, 0}, {"r.txt", own, 0644, 65534}};
  const bool root = geteuid() == 0;
  for (const auto& f : files) {
    const fs::path source = Source() / f.name;
    WriteFile(source, f.content);
    ASSERT_EQ(chmod(source.c_str(), f.mode), 0);
    if (root) {
      ASSERT_EQ(chown(source.c_str(), f.owner, f.owner), 0);
    }
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), stored, 0), 0);
    writer.Add(TestVaultWriter::FromSource(source.string(), "/l", f.name, false));
  }
  writer.Flush();

  // In the destination: p.txt and q.txt one file; r.txt another name of a
  // file outside, with the backup's bytes and time but its own owner, mode
  // and access time.
  WriteFile(Destination() / "p.txt", shared);
  ASSERT_EQ(chmod((Destination() / "p.txt").c_str(), 0600), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (Destination() / "p.txt").c_str(), stored, 0), 0);
  fs::create_hard_link(Destination() / "p.txt", Destination() / "q.txt");
  const fs::path outside = folder.Path() / "elsewhere" / "r.txt";
  WriteFile(outside, own);
  ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
  const struct timespec outsideTimes[2] = {{1500000000, 5}, stored[1]};
  ASSERT_EQ(utimensat(AT_FDCWD, outside.c_str(), outsideTimes, 0), 0);
  fs::create_hard_link(outside, Destination() / "r.txt");
  const struct stat outsideBefore = StatOf(outside);

  const RestoreOutcome outcome = Run(FolderEntry("/l", Destination(), 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.errorCount, 0);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const struct stat after = StatOf(Destination() / f.name);
    EXPECT_EQ(ReadAll(Destination() / f.name), f.content);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_mode & 07777, f.mode);
    if (root) {
      EXPECT_EQ(after.st_uid, f.owner);
    }
    EXPECT_EQ(after.st_mtim.tv_sec, stored[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, stored[1].tv_nsec);
  }
  EXPECT_NE(StatOf(Destination() / "p.txt").st_ino, StatOf(Destination() / "q.txt").st_ino);
  const struct stat outsideAfter = StatOf(outside);
  EXPECT_NE(StatOf(Destination() / "r.txt").st_ino, outsideAfter.st_ino);
  EXPECT_EQ(ReadAll(outside), own);
  EXPECT_EQ(outsideAfter.st_nlink, 1u);
  EXPECT_EQ(outsideAfter.st_uid, outsideBefore.st_uid);
  EXPECT_EQ(outsideAfter.st_gid, outsideBefore.st_gid);
  EXPECT_EQ(outsideAfter.st_mode, outsideBefore.st_mode);
  EXPECT_EQ(outsideAfter.st_atim.tv_sec, outsideBefore.st_atim.tv_sec);
  EXPECT_EQ(outsideAfter.st_atim.tv_nsec, outsideBefore.st_atim.tv_nsec);
  EXPECT_EQ(outsideAfter.st_mtim.tv_nsec, outsideBefore.st_mtim.tv_nsec);
  EXPECT_EQ(Names(Destination()), (std::set<std::string>{"p.txt", "q.txt", "r.txt"}));
}
