// What the backup vault statistics dialog shows, without windows: the five
// lines of sizes and counts, the compression each storage figure gives, and
// the two pies (current against old files, current against old data).
#ifndef ZORVIK_MONITOR_MODEL_VAULTSTATSTEXT_H
#define ZORVIK_MONITOR_MODEL_VAULTSTATSTEXT_H

#include <array>
#include <cstdint>

#include "core/CStr.h"

struct BackupStats;

inline constexpr const char* kVaultStatsLoading = "Loading... (this may take several minutes)";
inline constexpr const char* kVaultStatsQueryFailed = "Unable to query backup vault statistics";

// 100 - stored * 100 / total, truncated, with a total of 0 taken as 1, kept
// within 0 to 100.
int32_t CompressionPercent(int64_t total, int64_t stored);

// One pie: the share of current and of old, each truncated (so the two may
// not add up to 100), and how it is drawn.
struct VaultPie {
  int32_t currentPercent = 0;
  int32_t oldPercent = 0;
  const char* currentLabel = "";
  const char* oldLabel = "";
  uint32_t background = 0;  // RGBA
};
// a and b as shares of a + b (of 1 when that is below 1).
VaultPie MakeVaultPie(int64_t current, int64_t old, const char* currentLabel, const char* oldLabel,
                      uint32_t background);
inline constexpr uint32_t kVaultPieCurrentColour = 0x404040;
inline constexpr uint32_t kVaultPieOldColour = 0xcc0000;

struct VaultStatsView {
  std::array<CStr, 2> files;    // the two lines under the files pie
  std::array<CStr, 3> storage;  // the three lines under the data pie
  bool hasPies = false;         // only a vault with stored current data has pies
  VaultPie filesPie;
  VaultPie dataPie;
};
// The dialog's texts (label text: "&&" shows one "&") and pies.
VaultStatsView MakeVaultStatsView(const BackupStats& stats);

#endif  // ZORVIK_MONITOR_MODEL_VAULTSTATSTEXT_H
