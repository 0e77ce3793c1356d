// The object names of a backup vault inside an online disk, and the records
// the disk answers when it lists a vault's objects.
//
// A vault lives under "BACKUPS/" of its disk's bucket:
//   BACKUPS/NAMES/<vault>.<config>.<machine>.<computer name in Base64>[.<time stamp>]
//                                                 the name record (no content)
//   BACKUPS/<vault>/DB/<index, 10 digits>          a database archive, part 0
//   BACKUPS/<vault>/DB/<index>/<part, 10 digits>   its further parts
//   BACKUPS/<vault>/GC/...                         the same for cleanup journals
//   BACKUPS/<vault>/CHUNKS/<chunk id, 10+ digits>  one chunk
//   BACKUPS/<vault>.damaged.<time>/DB/<index>...   a damaged database version
//                                                 kept aside, as the vault
//                                                 stores its versions
// The ten-digit padding makes the names' order the numbers' order. The
// computer name's Base64 uses '[' and ']' for '+' and '/' and '_' as padding,
// so the record name holds neither '.' nor '/'.
//
// These names are the backup engine's; they live here, below it, because
// the online disk that stores a vault builds and parses them too. Names read
// from a bucket are data: they are parsed, never joined to local paths.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/CStr.h"
#include "core/ZorvikList.h"

namespace BackupUtil {

// "BACKUPS/<vault>/DB/" or, with journal, "BACKUPS/<vault>/GC/".
CStr GetBackupObjectPrefix(const char* backupGUID, bool journal);
// "BACKUPS/<vault>/DB/<index>/": the further parts of one database.
CStr GetBackupDBDirectoryPrefix(const char* backupGUID, int32_t index);
// Part 0 without a part suffix; 89 "blockIndex > -1" for a negative part.
CStr GetBackupDBObjectName(const char* backupGUID, int32_t index, bool journal, int32_t part);
CStr GetChunkObjectName(const char* backupGUID, int64_t chunkID);
// "BACKUPS/<vault>/CHUNKS" (no trailing separator).
CStr GetChunkPrefix(const char* backupGUID);
CStr GetBackupNamesPrefix();
// The vault id under which a damaged version of the vault is kept (its
// versions' names are made as for a vault of that id): "<vault>.damaged.<time>".
CStr GetDamagedCopyVault(const char* backupGUID, int64_t time);
// "BACKUPS/<vault>.damaged.": the prefix of every kept damaged version.
CStr GetDamagedCopiesPrefix(const char* backupGUID);
// The name record; the time stamp only when above 0.
CStr GetBackupNamesObjectName(const char* backupGUID, const char* configGUID, const char* machineID,
                              const char* computerName, int64_t timeStamp);
// The database index of a database or journal object name (any part): the
// fourth '/'-separated field of a name with three or four separators. 13
// "xInvalidFilename" "Invalid backup db name: %s" otherwise, and for an index
// that does not fit 32 bits.
int32_t GetBackupID(const char* objectName);

}  // namespace BackupUtil

struct BackupVaultInfo;

namespace BackupUtil {

// Reads a name record (a listed object name): the text after the last '/'
// split at '.' into at most six fields. A new record owned by the caller.
// 13 "xInvalidFilename" "Invalid backup name: %s" for a name without '/',
// with fewer than four fields, or whose vault id could not serve as a
// local file name (empty, "." or "..", or holding '/', '\\', NUL or a
// control character): later steps name local files after it.
BackupVaultInfo* ParseBackupNamesObjectName(std::string_view objectName);
// True when a vault id read from a bucket is safe to use (see above).
bool IsUsableVaultGUID(std::string_view backupGUID);

}  // namespace BackupUtil

// A list of vault records that owns (and deletes) its elements.
template <class T>
class VaultRecordList : public ZorvikList<T, ZNullMutex> {
 public:
  ~VaultRecordList() override { this->RemoveAll(true); }
};

// One vault's name record.
struct BackupVaultInfo {
  BackupVaultInfo() = default;
  BackupVaultInfo(const CStr& backupGUID, const CStr& configGUID, const CStr& machineID, const CStr& computerName,
                  int64_t timeStamp)
      : backupGUID(backupGUID),
        configGUID(configGUID),
        machineID(machineID),
        computerName(computerName),
        timeStamp(timeStamp) {}

  CStr backupGUID;
  CStr configGUID;
  CStr machineID;
  CStr computerName;  // decoded
  int64_t timeStamp = 0;
  // Appends the record's element, texts XML-encoded and the time stamp as
  // its low 32 bits, signed:
  //   <backupVaultInfo backupGUID='%s' configGUID='%s' machineID='%s'
  //    computerName='%s' timeStamp='%d' />
  void ToXML(CStr& out) const;

  BackupVaultInfo* prev = nullptr;
  BackupVaultInfo* next = nullptr;
};

// One database archive (all its parts).
struct BackupDatabaseInfo {
  CStr backupGUID;
  int32_t index = 0;
  int64_t size = 0;  // summed over the parts
  int32_t parts = 1;
  bool hasJournal = false;
  BackupDatabaseInfo* prev = nullptr;
  BackupDatabaseInfo* next = nullptr;

  bool CanMerge(const BackupDatabaseInfo& other) const {
    return backupGUID.View() == other.backupGUID.View() && index == other.index;
  }
  // Folds another part in: its size is added, the part count rises by one.
  // 89 "CanMerge(other)" for a record of another vault or index.
  void MergeWith(const BackupDatabaseInfo& other);
};

struct BackupGCJournalInfo {
  CStr backupGUID;
  int32_t index = 0;
  int64_t size = 0;
  BackupGCJournalInfo* prev = nullptr;
  BackupGCJournalInfo* next = nullptr;
};

struct ChunkFileInfo {
  CStr backupGUID;
  int64_t chunkID = 0;
  int64_t size = 0;
  ChunkFileInfo* prev = nullptr;
  ChunkFileInfo* next = nullptr;
};

using BackupVaultInfoList = VaultRecordList<BackupVaultInfo>;
using BackupDatabaseInfoList = VaultRecordList<BackupDatabaseInfo>;
using BackupGCJournalInfoList = VaultRecordList<BackupGCJournalInfo>;
using ChunkFileInfoList = VaultRecordList<ChunkFileInfo>;
