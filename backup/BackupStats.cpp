#include "backup/BackupStats.h"

#include "core/ZXRValue.h"

void BackupStats::SerializeTo(CStr& out) const {
  out.AppendFormat(
      "<backupStats currentBackupFiles='%d' oldBackupFiles='%d' currentBackupTotalSize='%lld' "
      "oldBackupTotalSize='%lld' currentBackupBlockSize='%lld' oldBackupBlockSize='%lld' garbageSize='%lld'  />",
      currentBackupFiles, oldBackupFiles, static_cast<long long>(currentBackupTotalSize),
      static_cast<long long>(oldBackupTotalSize), static_cast<long long>(currentBackupBlockSize),
      static_cast<long long>(oldBackupBlockSize), static_cast<long long>(garbageSize));
}

void BackupStats::DeserializeFrom(const ZXMLElement* element) {
  const ZXMLElement* stats = element != nullptr ? element->FindChild("backupStats") : nullptr;
  if (stats == nullptr) return;
  const auto count = [stats](const char* name) { return ZXRValue::ParseInt32(stats->GetAttribute(name, "0")); };
  const auto size = [stats](const char* name) { return ZXRValue::ParseInt64(stats->GetAttribute(name, "0")); };
  currentBackupFiles = count("currentBackupFiles");
  oldBackupFiles = count("oldBackupFiles");
  currentBackupTotalSize = size("currentBackupTotalSize");
  oldBackupTotalSize = size("oldBackupTotalSize");
  currentBackupBlockSize = size("currentBackupBlockSize");
  oldBackupBlockSize = size("oldBackupBlockSize");
  garbageSize = size("garbageSize");
}
