// The vault's backup database: its local files, opening a vault, the
// versions in the vault (download, check, upload, pruning), the rollback of
// an interrupted run, the free-space rule and the optimisation run.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include "backup/BlockBackupManager.h"
#include "backup/DiskChunkStorage.h"
#include "backup/ZBz2Archiver.h"
#include "backup/ZGzArchiver.h"
#include "backup/ZZipArchiver.h"
#include "backup/ZorvikArk.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/ZorvikBase.h"

namespace {

constexpr int64_t kWeekSeconds = 604800;
constexpr int64_t kStartReserve = 104857600;  // 100 MiB beyond half the database
constexpr int64_t kWarnReserve = 786432000;   // 750 MiB
// How long an uploaded database version may take to show in the listing,
// and the pause between two looks.
constexpr int32_t kUploadConfirmMs = 2000;
constexpr int32_t kUploadConfirmStepMs = 250;

uint32_t Random32() {
  uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1) {
    ZV_THROW(xAssertFailed, "%s", "RAND_bytes");
  }
  return value;
}

bool FileExists(const CStr& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

int64_t StatFileSize(const CStr& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

int64_t StatFreeSpace(const CStr& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// Makes the data and the name of path durable (the folder is synced too).
void SyncFileAndFolder(const CStr& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  std::string folder(path.View());
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// Runs check on a thread of its own at background priority (a higher nice
// value and the idle I/O class), which ends with the check, so the worker's
// own priority is never changed and needs no restoring.
bool RunInBackground(BackupDB& db, CStr& result) {
  bool ok = false;
  std::exception_ptr failure;
  std::thread checker([&] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    constexpr int kIoprioWhoProcess = 1;
    constexpr int kIoprioClassIdle = 3;
    syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << 13);
    try {
      ok = db.QuickCheck(result);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  checker.join();
  if (failure) std::rethrow_exception(failure);
  return ok;
}

struct DownloadContext {
  FILE* file = nullptr;
  BackupOperationDownloadBackupDB* operation = nullptr;
  std::atomic<int32_t>* progress = nullptr;
};

void OnBackupDatabaseData(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  auto* context = static_cast<DownloadContext*>(progress.context);
  if (context->operation->cancelled.load()) ZV_THROW(xOperationAborted, "%s", "The database download was cancelled");
  if (length > 0 && fwrite(data, 1, length, context->file) != length) {
    ZV_THROW(xFileWriteFailed, "Failed to write the downloaded backup database: %s (%d)", strerror(errno), errno);
  }
  context->operation->receivedBytes.fetch_add(length);
  if (progress.totalSize > 0) context->operation->objectSize.store(progress.totalSize);
  const int64_t total = context->operation->objectSize.load();
  if (total > 0) {
    const int64_t percent = context->operation->receivedBytes.load() * 100 / total;
    context->progress->store(static_cast<int32_t>(percent > 99 ? 99 : percent));
  }
}

struct UploadContext {
  FILE* file = nullptr;
  BackupOperation* operation = nullptr;
  std::atomic<int64_t>* done = nullptr;
};

bool OnReadBackupDatabase(char* buffer, uint32_t& length, uint32_t capacity, void* opaque) {
  auto* context = static_cast<UploadContext*>(opaque);
  if (context->operation != nullptr && context->operation->cancelled.load()) {
    ZV_THROW(xOperationAborted, "%s", "The database upload was cancelled");
  }
  length = static_cast<uint32_t>(fread(buffer, 1, capacity, context->file));
  if (length == 0 && ferror(context->file)) {
    ZV_THROW(xFileReadFailed, "Failed to read the backup database archive: %s (%d)", strerror(errno), errno);
  }
  context->done->fetch_add(length);
  return length > 0;
}

bool IsDecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether name, in the vault's cache folder, is a private copy of the
// database "base" ("<guid>-backup.db") that only a process ended part-way
// leaves behind:
//   base.<n>[.<n>][-journal|-wal|-shm]   a download, its unpacked copy and
//                                        the side files of its check, an
//                                        upload's archive;
//   one of those, or base[-journal|-wal|-shm], + ".<n>-<n>.tmp"
//                                        a file DeleteLocalFile had renamed.
// Copies kept aside for a look ("-bad", "-bad-archive") are none of these.
bool IsLeftDatabaseCopy(std::string_view base, std::string_view name) {
  if (name.substr(0, base.size()) != base) return false;
  std::string_view rest = name.substr(base.size());
  bool deleting = false;
  constexpr std::string_view kDeleting = ".tmp";
  if (rest.size() > kDeleting.size() && rest.substr(rest.size() - kDeleting.size()) == kDeleting) {
    rest.remove_suffix(kDeleting.size());
    const size_t dot = rest.rfind('.');
    const size_t dash = rest.rfind('-');
    if (dot == std::string_view::npos || dash == std::string_view::npos || dash < dot ||
        !IsDecimal(rest.substr(dot + 1, dash - dot - 1)) || !IsDecimal(rest.substr(dash + 1))) {
      return false;
    }
    rest = rest.substr(0, dot);
    deleting = true;
  }
  for (const std::string_view side : {"-journal", "-wal", "-shm"}) {
    if (rest.size() >= side.size() && rest.substr(rest.size() - side.size()) == side) {
      rest.remove_suffix(side.size());
      break;
    }
  }
  if (rest.empty()) return deleting;  // the database's own files only when being deleted
  for (int parts = 0; !rest.empty(); ++parts) {
    if (parts == 2 || rest[0] != '.') return false;
    rest.remove_prefix(1);
    const size_t next = rest.find('.');
    if (!IsDecimal(rest.substr(0, next))) return false;
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
  }
  return true;
}

// Deletes what IsLeftDatabaseCopy names in folder; the number deleted.
int32_t DeleteLeftDatabaseCopies(const CStr& folder, std::string_view base) {
  DIR* listing = opendir(folder.IsEmpty() ? "." : folder.c_str());
  if (listing == nullptr) return 0;
  int32_t deleted = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!IsLeftDatabaseCopy(base, entry->d_name)) continue;
    if (unlinkat(dirfd(listing), entry->d_name, 0) == 0) {
      ++deleted;
    } else {
      ZTRACE(3, "Backup Vault: a left copy of the database, %s, could not be deleted (%d)", entry->d_name, errno);
    }
  }
  closedir(listing);
  return deleted;
}

// Opens path for the mode; new files are made 0600, exclusively and
// without following a link.
FILE* OpenLocal(const CStr& path, bool write) {
  const int flags = write ? (O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC) : (O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    const int error = errno;
    ZV_THROW(xFileOpenFailed, "Failed to open local backup database %s: %s (%d)", path.c_str(), strerror(error), error);
  }
  FILE* file = fdopen(fd, write ? "wb" : "rb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    ZV_THROW(xFileOpenFailed, "Failed to open local backup database %s: %s (%d)", path.c_str(), strerror(error), error);
  }
  return file;
}

}  // namespace

// --- free functions ------------------------------------------------------------------

bool DeleteLocalFile(const CStr& path) {
  const CStr temporary = CStrFormat("%s.%u-%u.tmp", path.c_str(), Random32(), static_cast<uint32_t>(time(nullptr)));
  if (rename(path.c_str(), temporary.c_str()) == 0) return unlink(temporary.c_str()) == 0;
  const int error = errno;
  if (!FileExists(path)) return true;
  ZTRACE(4, "Could not rename before delete from \"%s\" to \"%s\" (%d)", path.c_str(), temporary.c_str(), error);
  return false;
}

FreeSpaceVerdict JudgeFreeDiskSpace(int64_t databaseSize, int64_t freeBytes) {
  FreeSpaceVerdict verdict;
  if (databaseSize <= 0 || freeBytes < 0) return verdict;
  verdict.required = databaseSize / 2 + kStartReserve;
  if (freeBytes < verdict.required) {
    verdict.kind = FreeSpaceVerdict::kTooLow;
  } else if (freeBytes < databaseSize / 2 + kWarnReserve) {
    verdict.kind = FreeSpaceVerdict::kLow;
  } else {
    verdict.kind = FreeSpaceVerdict::kEnough;
  }
  return verdict;
}

// --- environment and names -----------------------------------------------------------

void BlockBackupManager::SetDatabaseEnvironment(VaultDatabaseEnvironment environment) {
  if (!environment.now) environment.now = [] { return static_cast<int64_t>(time(nullptr)); };
  if (!environment.freeSpace) environment.freeSpace = StatFreeSpace;
  if (!environment.fileSize) environment.fileSize = StatFileSize;
  if (!environment.sleep) {
    environment.sleep = [](int32_t milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); };
  }
  if (!environment.isOnline) environment.isOnline = [] { return ZorvikOnlineCheck::GetShared().IsOnline(false, nullptr); };
  if (environment.cacheDirectory.IsEmpty()) environment.cacheDirectory = environment.cacheFolder;
  environment_ = std::move(environment);
}

CStr BlockBackupManager::LocalName(const char* suffix) {
  // The GUID comes from listings and name records: only one that can serve
  // as a file name is joined to the cache folder.
  if (!BackupUtil::IsUsableVaultGUID(vaultGUID.View())) {
    ZV_THROW(xInvalidFilename, "Invalid backup name: %s", vaultGUID.c_str());
  }
  return JoinPathChecked(environment_.cacheFolder, vaultGUID + suffix);
}

CStr BlockBackupManager::GetLocalBackupDBPath() { return LocalName("-backup.db"); }
CStr BlockBackupManager::GetLocalSearchDBPath() { return LocalName("-search.db"); }

int32_t BlockBackupManager::CurrentWeekIndex() {
  return static_cast<int32_t>((environment_.now() + gcOffset) / kWeekSeconds);
}

void BlockBackupManager::DeleteLocalBackupDB() {
  const CStr path = GetLocalBackupDBPath();
  if (!DeleteLocalFile(path)) ZV_THROW(xFileDeleteFailed, "%s", "Could not remove backup DB");
  DeleteLocalFile(path + "-journal");
}

void BlockBackupManager::DeleteBackupSearchDB() {
  const CStr path = GetLocalSearchDBPath();
  if (!DeleteLocalFile(path)) ZV_THROW(xFileDeleteFailed, "%s", "Could not reset backup search DB");
  DeleteLocalFile(path + "-journal");
}

void BlockBackupManager::MoveAsideBadLocalDB() {
  const CStr path = GetLocalBackupDBPath();
  const CStr bad = CStrFormat("%s.%u-bad", path.c_str(), static_cast<uint32_t>(environment_.now()));
  rename(path.c_str(), bad.c_str());
  DeleteLocalFile(path);
}

// --- opening -------------------------------------------------------------------------

void BlockBackupManager::OpenBackup(ZorvikBase* disk, const CStr& backupGUID, VaultOpenMode mode) {
  lastActivity_.store(environment_.now());
  try {
    ZV_ASSERT_TEXT(!backupGUID.IsEmpty(), "!backupGUID.IsEmpty()");
    vaultGUID = backupGUID;
    storage = disk;
    ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
    GetLocalBackupDBPath();  // refuses a GUID that cannot name a local file
    // Only this vault's worker makes the database's private copies, and it
    // has no work before the vault is open: any there now were left by a
    // process killed while it downloaded, checked, uploaded or deleted one.
    const std::string base = std::string(vaultGUID.c_str()) + "-backup.db";
    if (const int32_t left = DeleteLeftDatabaseCopies(environment_.cacheFolder, base)) {
      ZTRACE(3, "Backup Vault: %d copies of the database left by an earlier run were deleted", left);
    }
    // The vault's chunks live on the same disk.
    diskChunks_ = std::make_unique<DiskChunkStorage>(*disk);
    chunkManager_.SetVault(&backupDB_, diskChunks_.get(), vaultGUID, environment_.cacheFolder);
    switch (mode) {
      case vomCreate:
        storage->WriteBackupDatabase(vaultGUID, 0, 0, false, 0, nullptr, nullptr, 0);
        storage->WriteBackupInfo(vaultGUID, environment_.configGUID, environment_.machineKey,
                                 environment_.computerName, environment_.now(), nullptr, nullptr, nullptr);
        DeleteLocalBackupDB();
        OpenLocalBackupDB();
        lastDatabaseVersion.store(0);
        databaseOpenProgress.store(100);
        break;
      case vomTakeOver:
        CheckVaultOwnership(true);
        OpenNewestLocalBackupDB();
        break;
      case vomOwn:
        CheckVaultOwnership(false);
        OpenNewestLocalBackupDB();
        break;
      case vomRestore:
        OpenNewestLocalBackupDB();
        break;
      default:
        ZV_THROW(xAssertFailed, "Unknown vault open mode %d", static_cast<int32_t>(mode));
    }
  } catch (ZVException& e) {
    databaseOpenProgress.store(-1);
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::CheckVaultOwnership(bool takeOwnership) {
  ZV_ASSERT_TEXT(!vaultGUID.IsEmpty(), "!backupGUID.IsEmpty()");
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  std::unique_ptr<BackupVaultInfoList> vaults(storage->GetBackupVaultList());
  const BackupVaultInfo* found = nullptr;
  for (const BackupVaultInfo* v = vaults ? vaults->GetHead() : nullptr; v != nullptr; v = v->next) {
    if (v->backupGUID.View() == vaultGUID.View()) {
      found = v;
      break;
    }
  }
  if (found == nullptr) ZV_THROW(xMissingBackupVault, "%s", "The configured Backup Vault was not found");
  if (found->configGUID.View() == environment_.configGUID.View() &&
      found->machineID.View() == environment_.machineKey.View()) {
    return;
  }
  if (!takeOwnership) {
    ZV_THROW(xBackupVaultMismatch, "%s", "The configured Backup Vault is being used by a different computer");
  }
  storage->WriteBackupInfo(vaultGUID, environment_.configGUID, environment_.machineKey, environment_.computerName,
                           found->timeStamp, &found->configGUID, &found->machineID, &found->computerName);
}

void BlockBackupManager::OpenLocalBackupDB() {
  ZV_ASSERT_TEXT(!backupDB_.IsOpen(), "!backupDB.IsOpen()");
  const CStr path = GetLocalBackupDBPath();
  backupDB_.Open(path);
  backupState.store(bsIdle);
  try {
    int64_t offset = backupDB_.GetIntKeyValue("gcoffset", -1);
    if (offset == -1) {
      offset = Random32() % kWeekSeconds;
      backupDB_.SetIntKeyValue("gcoffset", offset);
    }
    gcOffset = static_cast<int32_t>(offset);
    int32_t interrupted = -1;
    while (backupDB_.CheckIncompleteBackup(interrupted)) RollbackFailedBackup(interrupted);
    int64_t index = backupDB_.GetIntKeyValue("lastgcindex", 0);
    if (index == 0) {
      index = CurrentWeekIndex();
      backupDB_.SetIntKeyValue("lastgcindex", index);
    }
    lastGCIndex = static_cast<int32_t>(index);
    const int64_t stored = backupDB_.GetIntKeyValue("constantsversion", 0);
    const BlockBackupConstantsChoice choice = ChooseBlockBackupConstants(
        static_cast<int32_t>(stored), environment_.fileSize(path), constantsV1, constantsV2, constantsV3);
    if (choice.storeKey) backupDB_.SetIntKeyValue("constantsversion", choice.keyValue);
    constants.store(choice.constants);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::RollbackFailedBackup(int32_t backupID) {
  ZFastMutexLock hold(backupDB_);
  try {
    backupDB_.BeginTransaction();
    try {
      backupDB_.UpdateBackupState(backupID, 2);
      backupDB_.StartFileBlockCleanup();
      backupDB_.UpdateFileLastBackupIDandCleanupIndexForAbortedBackup(backupID);
      backupDB_.FileBlockCleanupForAbortedBackup(backupID);
      backupDB_.DeleteFilesForAbortedBackup(backupID);
      backupDB_.FinishFileBlockCleanup();
      lastGCIndex = CurrentWeekIndex() - 1;
      backupDB_.SetIntKeyValue("lastgcindex", lastGCIndex);
      backupDB_.CommitTransaction();
    } catch (...) {
      backupDB_.RollbackTransaction();
      throw;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::QueueDownload(int32_t version) {
  QueueOperation(new BackupOperationDownloadBackupDB(version), true);
}

void BlockBackupManager::OpenNewestLocalBackupDB() {
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  int32_t newest = -1;
  {
    std::unique_ptr<BackupDatabaseInfoList> databases(storage->GetBackupDatabases(vaultGUID));
    for (const BackupDatabaseInfo* d = databases ? databases->GetHead() : nullptr; d != nullptr; d = d->next) {
      if (d->index > newest) newest = d->index;
    }
  }
  if (newest > lastDatabaseVersion.load()) lastDatabaseVersion.store(newest);
  int32_t highest = 0;
  try {
    if (backupDB_.IsOpen()) backupDB_.Close();
    OpenLocalBackupDB();
    highest = backupDB_.GetLastBackupID();
  } catch (ZVException& e) {
    backupDB_.Close();
    backupState.store(bsNone);
    ZREPORT(3, 1, e, "Failed to open local copy of backup database. Attempting to redownload.");
    MoveAsideBadLocalDB();
    QueueDownload(newest);
    return;
  }
  if (highest < newest) {
    backupDB_.Close();
    backupState.store(bsNone);
    DeleteLocalBackupDB();
    QueueDownload(newest);
    return;
  }
  databaseOpenProgress.store(50);
  QueueOperation(new BackupOperationVerifiyBackupDB(newest), true);
}

// --- operation 30 --------------------------------------------------------------------

void BlockBackupManager::ExecuteVerifyDatabase(BackupOperationVerifiyBackupDB& operation) {
  try {
    operation.database.store(&backupDB_);
    if (operation.cancelled.load()) {
      // Cancelled before it began: the database is used as it is.
      operation.database.store(nullptr);
      databaseOpenProgress.store(100);
      return;
    }
    const int64_t started = environment_.now();
    CStr result;
    bool ok = false;
    try {
      ok = RunInBackground(backupDB_, result);
    } catch (ZVException&) {
      if (!operation.cancelled.load()) throw;
    }
    operation.database.store(nullptr);
    if (ok) {
      ZTRACE(4, "DB verify time: %d", static_cast<int32_t>(environment_.now() - started));
      databaseOpenProgress.store(100);
    } else if (operation.cancelled.load()) {
      databaseOpenProgress.store(100);
    } else {
      ZV_THROW(xBackupDatabaseIntegrityCheck, "Local backup database failed integrity check. Reverting to previous backup database. %s",
               result.c_str());
    }
  } catch (ZVException& e) {
    operation.database.store(nullptr);
    try {
      backupDB_.Close();
      backupState.store(bsNone);
      ZREPORT(3, 1, e, "Failed to open local copy of backup database - downloading previous version");
      MoveAsideBadLocalDB();
      QueueDownload(operation.version);
    } catch (ZVException& inner) {
      databaseOpenProgress.store(-1);
      ZREPORT(3, 2, inner, "Could not download and open the backup vault database");
    }
  }
}

// --- operation 23 --------------------------------------------------------------------

bool BlockBackupManager::CanRevertFromListing(const VaultRecordList<BackupDatabaseInfo>& databases,
                                              const VaultRecordList<BackupGCJournalInfo>& journals,
                                              const CStr& backupGUID, int32_t version) {
  const BackupDatabaseInfo* first = databases.GetHead();
  if (databases.GetCount() == 2 && first->index == 0 && first->size == 0) return true;
  if (journals.GetCount() == 0) return false;
  for (const BackupGCJournalInfo* j = journals.GetHead(); j != nullptr; j = j->next) {
    if (j->backupGUID.View() == backupGUID.View() && j->index == version) return false;
  }
  return true;
}

bool BlockBackupManager::CanRevertBackup(const CStr& backupGUID, int32_t version) {
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  std::unique_ptr<BackupDatabaseInfoList> databases(storage->GetBackupDatabases(backupGUID));
  std::unique_ptr<BackupGCJournalInfoList> journals(storage->GetBackupGCJournals(backupGUID));
  ZV_ASSERT_TEXT(databases != nullptr && journals != nullptr, "NULL != databases");
  return CanRevertFromListing(*databases, *journals, backupGUID, version);
}

int64_t BlockBackupManager::HighestStoredChunkID() {
  std::unique_ptr<ChunkFileInfoList> chunks(storage->GetChunkFileList(vaultGUID, 0));
  int64_t highest = 0;
  for (ChunkFileInfo* c = chunks ? chunks->GetHead() : nullptr; c != nullptr; c = chunks->Next(c)) {
    highest = std::max(highest, c->chunkID);
  }
  return highest;
}

void BlockBackupManager::KeepChunkIDsAboveStoredChunks() {
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  try {
    const int64_t next = backupDB_.ReserveChunkIDsThrough(storedChunkFloor_);
    std::set<int64_t> probe{next};
    if (storage->CheckStorageForChunks(vaultGUID, probe).count(next) != 0) return;  // missing: the ids are free
    const int64_t highest = HighestStoredChunkID();
    storedChunkFloor_ = std::max(storedChunkFloor_, highest);
    ZTRACE(3, "Backup Vault: chunk objects up to %lld are stored that the database does not know; new chunks "
              "start at %lld", static_cast<long long>(highest),
           static_cast<long long>(backupDB_.ReserveChunkIDsThrough(highest)));
  } catch (ZVException& e) {
    if (e.GetCode() == ZVCode::xNotImplemented) return;
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::MoveAsideDamagedVersion(int32_t version, const CStr& archive) {
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  try {
    // The chunks the damaged version refers to stay where they are: the
    // ids handed out from now on start above them.
    storedChunkFloor_ = std::max(storedChunkFloor_, HighestStoredChunkID());
    FILE* file = OpenLocal(archive, false);
    try {
      std::atomic<int64_t> done{0};
      UploadContext context{file, nullptr, &done};
      const CStr kept = BackupUtil::GetDamagedCopyVault(vaultGUID.c_str(), environment_.now());
      storage->WriteBackupDatabase(kept, version, 0, false, StatFileSize(archive), OnReadBackupDatabase, &context, 0);
      ZTRACE(2, "Backup Vault: damaged database version %d kept as version %d of \"%!\"", version, version, kept);
    } catch (...) {
      fclose(file);
      throw;
    }
    fclose(file);
    storage->DeleteBackupDatabase(vaultGUID, version, 0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr BlockBackupManager::DecompressBackupDatabase(const CStr& archive) {
  const CStr unpacked = CStrFormat("%s.%u", archive.c_str(), static_cast<uint32_t>(environment_.now()));
  if (FileExists(unpacked)) ZV_THROW(xFileOpenFailed, "Failed to open local backup database %s: %s (%d)",
                                     unpacked.c_str(), strerror(EEXIST), EEXIST);
  ZorvikArk::UnArchive(archive, unpacked);
  return unpacked;
}

bool BlockBackupManager::CheckDownloadedDatabase(const CStr& unpacked, int32_t version, CStr& result) {
  // A connection of its own on the private name: nothing else opens, moves
  // or deletes that file, so what the check finds is in the downloaded bytes.
  BackupDB check;
  bool ok = false;
  try {
    check.Open(unpacked);
    ok = check.QuickCheck(result);
    if (ok && check.GetLastBackupID() < version && !check.HasBackupHistory() && !check.HasFiles()) {
      ok = false;
      result = CStrFormat("version %d holds no backup", version);
    }
  } catch (ZVException& e) {
    result = e.GetErrorDetails();
    ok = false;
  }
  check.Close();
  return ok;
}

void BlockBackupManager::DeleteDatabaseFiles(const CStr& path) {
  DeleteLocalFile(path);
  DeleteLocalFile(path + "-journal");
  DeleteLocalFile(path + "-wal");
  DeleteLocalFile(path + "-shm");
}

void BlockBackupManager::GiveUpDamagedVersion(int32_t version, const CStr& archive, const ZVException& failure) {
  if (!CanRevertBackup(vaultGUID, version)) {
    ZREPORT(3, 2, failure,
            "Could not open the backup vault. Some of the data in the vault was invalid, and could not be "
            "automatically repaired.");
    databaseOpenProgress.store(-1);
    return;
  }
  ZREPORT(3, 2, failure,
          "Could not open the backup vault. Some of the data in the vault was invalid. Attempting to repair "
          "the data by reverting to a previous vault snapshot.");
  MoveAsideDamagedVersion(version, archive);
  OpenNewestLocalBackupDB();
  databaseOpenProgress.store(-1);
}

void BlockBackupManager::ExecuteDownloadAndOpenDatabase(BackupOperationDownloadBackupDB& operation) {
  if (operation.newestLocal) {
    // A browsing call found the database closed and asked for it: the
    // newest local copy is opened here, on the worker, which queues its
    // check or a download. Another request may have opened it meanwhile.
    if (backupDB_.IsOpen()) return;
    try {
      OpenNewestLocalBackupDB();
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "%s", "The vault database could not be opened for browsing");
    }
    return;
  }
  ZTRACE(4, "Verifying Backup Database as the latest version");
  CStr download;
  CStr unpacked;
  try {
    ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
    const CStr path = GetLocalBackupDBPath();
    download = CStrFormat("%s.%u", path.c_str(), static_cast<uint32_t>(environment_.now()));
    DownloadContext context;
    context.file = OpenLocal(download, true);
    context.operation = &operation;
    context.progress = &databaseOpenProgress;
    try {
      storage->ReadBackupDatabase(vaultGUID, operation.version, false, OnBackupDatabaseData, &context, 0);
    } catch (...) {
      fclose(context.file);
      throw;
    }
    if (fclose(context.file) != 0) {
      ZV_THROW(xFileWriteFailed, "Failed to write the downloaded backup database: %s (%d)", strerror(errno), errno);
    }
    // The download and its unpacked copy keep private names until the
    // unpacked copy has passed its check: whether the version is damaged is
    // decided on the downloaded bytes alone, never on files under the
    // database's own name. A failure to write here (a full disk) is this
    // machine's and leaves the version where it is.
    try {
      unpacked = DecompressBackupDatabase(download);
    } catch (ZVException& e) {
      if (e.GetCode() == ZVCode::xFileWriteFailed) throw;
      const CStr bad = download + "-bad-archive";
      rename(download.c_str(), bad.c_str());
      download.Empty();
      GiveUpDamagedVersion(operation.version, bad, e);
      return;
    }
    SyncFileAndFolder(unpacked);
    CStr result;
    if (!CheckDownloadedDatabase(unpacked, operation.version, result)) {
      DeleteDatabaseFiles(unpacked);
      unpacked.Empty();
      const ZVException failure(ZVCode::xBackupDatabaseIntegrityCheck, __FILE__, __LINE__,
                                "BlockBackupManager::ExecuteDownloadAndOpenDatabase", "xBackupDatabaseIntegrityCheck",
                                nullptr,
                                CStrFormat("The downloaded backup database version %d failed an integrity check. %s",
                                           operation.version, result.c_str()));
      GiveUpDamagedVersion(operation.version, download, failure);
      DeleteLocalFile(download);
      return;
    }
    // The checked copy replaces the old one in one rename, so there is
    // never a moment without a database under the final name; an old
    // copy's journal or write-ahead log must not be applied to it.
    if (backupDB_.IsOpen()) backupDB_.Close();
    backupState.store(bsNone);
    DeleteLocalFile(path + "-journal");
    DeleteLocalFile(path + "-wal");
    DeleteLocalFile(path + "-shm");
    if (rename(unpacked.c_str(), path.c_str()) != 0 || !FileExists(path)) {
      ZV_THROW(xOverwriteFailed, "Failed to rename backup database to final name (file in use?): %s", path.c_str());
    }
    unpacked.Empty();
    SyncFileAndFolder(path);
    DeleteLocalFile(download);
    download.Empty();
    // From here a failure is this machine's: the version stays in the vault.
    OpenLocalBackupDB();
    databaseOpenProgress.store(100);
  } catch (ZVException& e) {
    if (e.FindCode(ZVCode::xOperationAborted) == nullptr) {
      ZREPORT(3, 2, e, "Could not download and open the backup vault database");
    }
    if (!unpacked.IsEmpty()) DeleteDatabaseFiles(unpacked);
    if (!download.IsEmpty()) DeleteLocalFile(download);
    databaseOpenProgress.store(-1);
  }
}

// --- upload and pruning --------------------------------------------------------------

void BlockBackupManager::SwitchActiveOperationType(int32_t type) {
  ZFastMutexLock hold(lock_);
  if (activeOperation_ == nullptr) return;
  activeOperation_->type.store(type);
  activeOperation_->id.store(ActiveOperation::NextOperationID());
  activeOperation_->startTime.store(environment_.now());
}

CStr BlockBackupManager::CompressBackupDatabase(const CStr& source, int64_t& progress) {
  const CStr archive = CStrFormat("%s.%u", source.c_str(), Random32());
  switch (constants.load()->GetVersion()) {
    case 0:
      ZorvikArk::Archive<ZZipArchiver>(source, archive, progress);
      break;
    case 1:
      ZorvikArk::Archive<ZGzArchiver>(source, archive, progress);
      break;
    case 2:
      ZorvikArk::Archive<ZBz2Archiver>(source, archive, progress);
      break;
    default:
      ZV_THROW(xNotImplemented, "%s", "Compression method not recognized");
  }
  return archive;
}

int64_t BlockBackupManager::UploadBackupDatabase(int32_t version, int32_t logID) {
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  // Browsing calls see the database closed from here until it is reopened
  // below; they must not open it under the upload.
  struct UploadingMark {
    BlockBackupManager& self;
    explicit UploadingMark(BlockBackupManager& manager) : self(manager) {
      ZFastMutexLock hold(self.backupDB_);
      self.backupDB_.Close();
      self.databaseUploading_ = true;
    }
    ~UploadingMark() {
      ZFastMutexLock hold(self.backupDB_);
      self.databaseUploading_ = false;
    }
  } uploading(*this);
  backupState.store(bsNone);
  const CStr path = GetLocalBackupDBPath();
  if (!FileExists(path)) {
    OpenNewestLocalBackupDB();
    ZV_THROW(xBackupDatabaseIntegrityCheck, "%s",
             "Local backup database was deleted outside the program. Reverting to previous backup database.");
  }
  OpenLocalBackupDB();
  SwitchActiveOperationType(otVerifyDB);
  CStr result;
  bool ok = false;
  try {
    ok = backupDB_.QuickCheck(result);
  } catch (ZVException& e) {
    result = e.GetErrorDetails();
  }
  if (!ok || !backupDB_.HasBackupHistory()) {
    if (ok) result.Empty();
    backupDB_.Close();
    backupState.store(bsNone);
    DeleteLocalBackupDB();
    OpenNewestLocalBackupDB();
    ZV_THROW(xBackupDatabaseIntegrityCheck,
             "Local backup database failed integrity check. Reverting to previous backup database. %s",
             result.c_str());
  }
  backupDB_.Close();
  backupState.store(bsNone);

  // The running operation's counters point here while the upload runs.
  std::atomic<int64_t> total{environment_.fileSize(path)};
  std::atomic<int64_t> done{0};
  BackupOperation* active = nullptr;
  {
    ZFastMutexLock hold(lock_);
    active = activeOperation_;
  }
  std::atomic<int64_t>* savedTotal = active != nullptr ? active->total : nullptr;
  std::atomic<int64_t>* savedDone = active != nullptr ? active->done : nullptr;
  auto attach = [&](bool on) {
    if (active == nullptr) return;
    ZFastMutexLock hold(lock_);
    active->total = on ? &total : savedTotal;
    active->done = on ? &done : savedDone;
  };
  attach(true);
  SwitchActiveOperationType(otCompressBackupDB);
  CStr archive;
  FILE* file = nullptr;
  int64_t stored = 0;
  try {
    int64_t packed = 0;
    archive = CompressBackupDatabase(path, packed);
    done.store(packed);
    SwitchActiveOperationType(otUploadBackupDB);
    file = OpenLocal(archive, false);
    const int64_t length = StatFileSize(archive);
    total.store(length);
    done.store(0);
    UploadContext context{file, active, &done};
    stored = storage->WriteBackupDatabase(vaultGUID, version, lastDatabaseVersion.load(), false, length,
                                          OnReadBackupDatabase, &context, logID);
    VerifyBackupDatabaseUploaded(version);
    lastDatabaseVersion.store(version);
  } catch (ZVException& e) {
    attach(false);
    if (file != nullptr) fclose(file);
    if (!archive.IsEmpty()) DeleteLocalFile(archive);
    try {
      OpenLocalBackupDB();
    } catch (ZVException& reopen) {
      ZREPORT(3, 2, reopen, "Could not reopen the backup database after its upload failed");
    }
    ZV_RETHROW(e);
  }
  attach(false);
  fclose(file);
  DeleteLocalFile(archive);
  OpenLocalBackupDB();
  return stored;
}

void BlockBackupManager::VerifyBackupDatabaseUploaded(int32_t version) {
  // The listing may show a new object late: it is asked again for up to
  // kUploadConfirmMs, and a version listed at once costs no wait.
  for (int32_t waited = 0;; waited += kUploadConfirmStepMs) {
    std::unique_ptr<BackupDatabaseInfoList> databases(storage->GetBackupDatabases(vaultGUID));
    ZV_ASSERT_TEXT(databases != nullptr, "NULL != databases");
    for (const BackupDatabaseInfo* d = databases->GetHead(); d != nullptr; d = d->next) {
      if (d->index == version) return;
    }
    if (waited >= kUploadConfirmMs) break;
    environment_.sleep(kUploadConfirmStepMs);
  }
  ZV_THROW(xBackupVaultUploadFailed, "%s",
           "Backup vault upload could not be confirmed. It may have been blocked by a network proxy.");
}

void BlockBackupManager::DeleteOldBackupDatabases(int32_t keep, const CStr& backupGUID, int32_t currentVersion,
                                                  int32_t logID) {
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  try {
    std::unique_ptr<BackupDatabaseInfoList> databases(storage->GetBackupDatabases(backupGUID));
    ZV_ASSERT_TEXT(databases != nullptr, "NULL != databases");
    if (databases->GetCount() <= keep) return;
    for (const BackupDatabaseInfo* d = databases->GetHead(); d != nullptr; d = d->next) {
      if (d->index < currentVersion - keep) storage->DeleteBackupDatabase(backupGUID, d->index, logID);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- free space and optimisation -----------------------------------------------------

void BlockBackupManager::VerifyFreeDiskSpace() {
  const int64_t size = environment_.fileSize(GetLocalBackupDBPath());
  const int64_t freeBytes = environment_.freeSpace(environment_.cacheDirectory);
  const FreeSpaceVerdict verdict = JudgeFreeDiskSpace(size, freeBytes);
  switch (verdict.kind) {
    case FreeSpaceVerdict::kUnknown:
      ZTRACE(5, "Backup: Failed to get disk free space for cache dir");
      return;
    case FreeSpaceVerdict::kTooLow:
      ZV_THROW(xLowDiskSpace,
               "The drive containing the Zorvik Server Dazived cache directory does not have enough free disk space. "
               "Zorvik Server Dazived requires at least %s of free space for creating temporary files during the "
               "backup operation.",
               FormatByteSize(verdict.required, false).c_str());
    case FreeSpaceVerdict::kLow:
      ZTRACE(3,
             "Backup: The drive containing the Zorvik Server Dazived cache directory is running low on disk space. "
             "This may cause errors during the backup operation.");
      return;
    case FreeSpaceVerdict::kEnough:
      return;
  }
}

void BlockBackupManager::OptimizeBackupDB(std::atomic<int64_t>& progress) {
  struct Step {
    const char* sql;
    int32_t code;
    const char* codeString;
    const char* text;
    int64_t progress;
  };
  static constexpr Step kSteps[] = {
      {"PRAGMA integrity_check;", ZVCode::xBackupDatabaseIntegrityCheck, "xBackupDatabaseIntegrityCheck",
       "Local backup database failed a full integrity check.", 10},
      {"ANALYZE", ZVCode::xBackupAnalyzeFailed, "xBackupAnalyzeFailed",
       "Local backup database analyze operation failed.", 20},
      {"REINDEX", ZVCode::xBackupAnalyzeFailed, "xBackupAnalyzeFailed",
       "Local backup database reindex operation failed.", 40},
      {"VACUUM", ZVCode::xBackupVacuumFailed, "xBackupVacuumFailed", "Local backup database vacuum operation failed.",
       60},
      {"PRAGMA quick_check;", ZVCode::xBackupDatabaseIntegrityCheck, "xBackupDatabaseIntegrityCheck",
       "Local backup database failed a quick integrity check.", 100},
  };
  progress.store(0);
  for (const Step& step : kSteps) {
    bool ok = backupDB_.IsOpen();
    if (ok) {
      try {
        char** table = nullptr;
        int rows = 0;
        int columns = 0;
        backupDB_.GetTable(step.sql, &table, &rows, &columns);
        // The checks answer "ok" in their one row when the file is sound.
        if (columns > 0 && rows > 0 && table != nullptr && std::strcmp(table[columns] ? table[columns] : "", "ok") != 0) {
          ok = false;
        }
        sqlite3_free_table(table);
      } catch (ZVException&) {
        ok = false;
      }
    }
    if (!ok) {
      throw ZVException(step.code, __FILE__, __LINE__, ZV_FUNCTION_NAME, step.codeString, "%s", step.text);
    }
    progress.store(step.progress);
  }
  backupDB_.SetIntKeyValue("constantsversion", 2);
  constants.store(&constantsV2);
}
