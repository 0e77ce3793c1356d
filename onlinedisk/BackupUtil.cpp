#include "onlinedisk/BackupUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

// Cuts text at up to maxCuts separators into fields (the last field keeps
// the rest, separators included); answers the number of cuts made.
int32_t SplitFields(std::string_view text, char separator, int32_t maxCuts, std::string_view* fields) {
  int32_t cuts = 0;
  size_t start = 0;
  while (cuts < maxCuts) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    fields[cuts++] = text.substr(start, at - start);
    start = at + 1;
  }
  fields[cuts] = text.substr(start);
  return cuts;
}

}  // namespace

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

CStr GetDamagedCopyVault(const char* backupGUID, int64_t time) {
  return CStrFormat("%s.damaged.%lld", backupGUID, static_cast<long long>(time));
}

CStr GetDamagedCopiesPrefix(const char* backupGUID) { return CStrFormat("BACKUPS/%s.damaged.", backupGUID); }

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
  const int32_t separators = SplitFields(name, kRemotePathSeparator, 4, fields);
  if (separators < 3) ZV_THROW(xInvalidFilename, "Invalid backup db name: %s", objectName);
  // Names come from a listing: an index that does not fit is a bad name,
  // not one to wrap onto another database.
  const std::string digits(fields[3]);
  errno = 0;
  const long long value = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    ZV_THROW(xInvalidFilename, "Invalid backup db name: %s", objectName);
  }
  return static_cast<int32_t>(value);
}

bool IsUsableVaultGUID(std::string_view backupGUID) {
  if (backupGUID.empty() || backupGUID == "." || backupGUID == "..") return false;
  for (const char c : backupGUID) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsAnyPathSeparator(c) || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

BackupVaultInfo* ParseBackupNamesObjectName(std::string_view objectName) {
  const std::string whole(objectName);
  const size_t slash = objectName.rfind(kRemotePathSeparator);
  if (slash == std::string_view::npos) ZV_THROW(xInvalidFilename, "Invalid backup name: %s", whole.c_str());
  const std::string_view text = objectName.substr(slash + 1);
  std::string_view parts[6];
  const int32_t count = SplitFields(text, '.', 5, parts);
  if (count < 3 || !IsUsableVaultGUID(parts[0])) {
    ZV_THROW(xInvalidFilename, "Invalid backup name: %s", whole.c_str());
  }
  auto info = std::make_unique<BackupVaultInfo>();
  info->backupGUID = CStr(parts[0].data(), static_cast<uint32_t>(parts[0].size()), 0);
  info->configGUID = CStr(parts[1].data(), static_cast<uint32_t>(parts[1].size()), 0);
  info->machineID = CStr(parts[2].data(), static_cast<uint32_t>(parts[2].size()), 0);
  info->computerName = Base64Decode(std::string(parts[3]).c_str());
  if (count >= 4) info->timeStamp = std::strtoll(std::string(parts[4]).c_str(), nullptr, 10);
  return info.release();
}

}  // namespace BackupUtil

void BackupDatabaseInfo::MergeWith(const BackupDatabaseInfo& other) {
  ZV_ASSERT(CanMerge(other));
  size += other.size;
  ++parts;
}

void BackupVaultInfo::ToXML(CStr& out) const {
  out.AppendFormat(
      "<backupVaultInfo backupGUID='%!' configGUID='%!' machineID='%!' computerName='%!' timeStamp='%d' />",
      XMLEncode(backupGUID.c_str()), XMLEncode(configGUID.c_str()), XMLEncode(machineID.c_str()),
      XMLEncode(computerName.c_str()), static_cast<int32_t>(static_cast<uint32_t>(timeStamp)));
}
