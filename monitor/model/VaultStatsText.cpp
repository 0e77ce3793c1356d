#include "monitor/model/VaultStatsText.h"

#include <algorithm>

#include "backup/BackupStats.h"
#include "core/ZorvikUtil.h"

int32_t CompressionPercent(int64_t total, int64_t stored) {
  if (total == 0) total = 1;
  const int64_t percent = 100 - stored * 100 / total;
  return static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100));
}

VaultPie MakeVaultPie(int64_t current, int64_t old, const char* currentLabel, const char* oldLabel,
                      uint32_t background) {
  int64_t sum = current + old;
  if (sum < 1) sum = 1;
  VaultPie pie{static_cast<int32_t>(current * 100 / sum), static_cast<int32_t>(old * 100 / sum), currentLabel,
               oldLabel, background};
  return pie;
}

VaultStatsView MakeVaultStatsView(const BackupStats& stats) {
  VaultStatsView view;
  view.files[0] = CStrFormat("Total size of current files: %s (%s files)",
                             FormatByteSize(stats.currentBackupTotalSize, false),
                             FormatNumberWithCommas(stats.currentBackupFiles));
  view.files[1] = CStrFormat("Total size of deleted && updated files: %s (%s files)",
                             FormatByteSize(stats.oldBackupTotalSize, false),
                             FormatNumberWithCommas(stats.oldBackupFiles));
  view.storage[0] = CStrFormat("Total storage used for current files: %s (%d%% compression)",
                               FormatByteSize(stats.currentBackupBlockSize, false),
                               CompressionPercent(stats.currentBackupTotalSize, stats.currentBackupBlockSize));
  view.storage[1] = CStrFormat("Total storage used for deleted && updated files: %s (%d%% compression)",
                               FormatByteSize(stats.oldBackupBlockSize, false),
                               CompressionPercent(stats.oldBackupTotalSize, stats.oldBackupBlockSize));
  const int64_t stored = stats.oldBackupBlockSize + stats.garbageSize + stats.currentBackupBlockSize;
  view.storage[2] = CStrFormat("Total storage used by Backup Vault: %s (%d%% compression)", FormatByteSize(stored, false),
                               CompressionPercent(stats.oldBackupTotalSize + stats.currentBackupTotalSize, stored));
  view.hasPies = stats.currentBackupBlockSize > 0;
  view.filesPie = MakeVaultPie(stats.currentBackupTotalSize, stats.oldBackupTotalSize, "Current Files", "Old Files",
                               0xCCCCCC00);
  view.dataPie = MakeVaultPie(stats.currentBackupBlockSize, stats.oldBackupBlockSize, "Current Data", "Old Data",
                              0xFFFFFF00);
  return view;
}
