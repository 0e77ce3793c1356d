#include "onlinedisk/BackupUtil.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"

namespace BackupUtil {

CStr GetBackupObjectPrefix(const char* backupGUID, bool journal) {
  return CStrFormat("BACKUPS/%s/%s/", backupGUID, journal ? "GC" : "DB");
}

CStr GetBackupDBDirectoryPrefix(const char* backupGUID, int32_t index) {
  return CStrFormat("BACKUPS/%s/%s/%010d/", backupGUID, "DB", index);
}

CStr GetBackupDBObjectName(const char* backupGUID, int32_t index, bool journal, int32_t part) {
  if (part <= -1) {
    throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xAssertFailed", nullptr,
                      CStr("blockIndex > -1"));
  }
  const char* kind = journal ? "GC" : "DB";
  if (part == 0) return CStrFormat("BACKUPS/%s/%s/%010d", backupGUID, kind, index);
  return CStrFormat("BACKUPS/%s/%s/%010d/%010d", backupGUID, kind, index, part);
}

CStr GetChunkObjectName(const char* backupGUID, int64_t chunkID) {
  return CStrFormat("BACKUPS/%s/CHUNKS/%010lld", backupGUID, static_cast<long long>(chunkID));
}

CStr GetChunkPrefix(const char* backupGUID) { return CStrFormat("BACKUPS/%s/CHUNKS", backupGUID); }

CStr GetBackupNamesPrefix() { return CStr("BACKUPS/NAMES/"); }

CStr GetBackupNamesObjectName(const char* backupGUID, const char* configGUID, const char* machineID,
                              const char* computerName, int64_t timeStamp) {
  const CStr encoded = Base64Encode(computerName, std::strlen(computerName), '_', '[', ']');
  CStr name = CStrFormat("BACKUPS/NAMES/%s.%s.%s.%!", backupGUID, configGUID, machineID, encoded);
  if (timeStamp > 0) name.AppendFormat(".%d", static_cast<int32_t>(timeStamp));
  return name;
}

int32_t GetBackupID(const char* objectName) {
  const std::string_view name(objectName != nullptr ? objectName : "");
  std::string_view fields[5];
  int32_t separators = 0;
  size_t start = 0;
  while (separators < 4) {
    const size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) break;
    fields[separators] = name.substr(start, slash - start);
    ++separators;
    start = slash + 1;
  }
  fields[separators] = name.substr(start);
  if (separators < 3) ZV_THROW(xInvalidFilename, "Invalid backup db name: %s", objectName);
  const std::string digits(fields[3]);
  return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

}  // namespace BackupUtil

void BackupDatabaseInfo::MergeWith(const BackupDatabaseInfo& other) {
  ZV_ASSERT(CanMerge(other));
  size += other.size;
  ++parts;
}
