// The monitor's own settings file, "zorvikmonitor-settings.xml": window
// geometry, list column widths, update and gateway-login preferences. The
// application loads it once at start and saves it once when it ends; every
// window reads and writes its keys in between (keys and formats: "%s.size"
// (the window's client size) and "%s.position" (its top-left corner) hold
// "%d,%d", "%s.cwidths" the widths joined by ",").
//
// Location, resolved anew by every load and save: the program's folder when
// the file exists there (a portable installation), otherwise the user's
// folder ($XDG_CONFIG_HOME/zorvik/).
//
// Invariants:
//   1. A load that finds no readable file with the root element
//      "MonitorConfiguration" leaves the store unchanged.
//   2. A save replaces the file whole (temporary file, fsync, rename; 0600),
//      so a crash leaves the old file or the new one, never a part; a
//      symbolic link at the path is replaced, never followed. A failed save
//      leaves the old file and writes one trace line.
// The window operations (placement, column widths) live with the windows
// (monitor/ZVMConfigurationWindows.cpp); the arithmetic they follow is here.
#ifndef ZORVIK_MONITOR_MODEL_ZVMCONFIGURATION_H
#define ZORVIK_MONITOR_MODEL_ZVMCONFIGURATION_H

#include <vector>

#include "monitor/model/GenericConfiguration.h"

class wxTopLevelWindow;
class wxListCtrl;
class BackupJobConfig;

inline constexpr const char* kMonitorSettingsFileName = "zorvikmonitor-settings.xml";

class ZVMConfiguration : public GenericConfiguration {
 public:
  // The program's folder and the user's folder of the running program.
  ZVMConfiguration();
  // Other folders (tests); each with or without a trailing separator.
  ZVMConfiguration(const CStr& programFolder, const CStr& userFolder);

  // The file's path by the location rule.
  CStr GetFilePath() const;
  void Load();
  // True when the file was replaced.
  bool Save() const;

  // Defined with the windows (zorvik_monitor).
  void SaveWindowPlacement(const char* name, wxTopLevelWindow* window);
  void RestoreWindowPlacement(const char* name, wxTopLevelWindow* window);
  void SaveColumnWidths(const char* name, wxListCtrl* list);
  void RestoreColumnWidths(const char* name, wxListCtrl* list);

 private:
  CStr programFolder_;
  CStr userFolder_;
};

// "%d,%d" read as two numbers; both 0 when the text is empty or holds no
// comma.
struct ZVMNumberPair {
  int32_t first = 0;
  int32_t second = 0;
};
ZVMNumberPair ParseNumberPair(const CStr& text);

// The widths a stored "%s.cwidths" text gives the first columnCount
// columns: a positive number for a column to set, 0 for one to leave. The
// walk stops at the first empty piece.
std::vector<int32_t> ColumnWidthsToApply(const CStr& text, int32_t columnCount);

// The top-left corner that centres a window of that size in the area, with
// integer division toward zero.
struct ZVMRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
ZVMNumberPair CenteredPosition(const ZVMRect& area, int32_t width, int32_t height);

// Moves the backup folders and network shares of source to target: the
// target's own lists are emptied first (marked modified when they held
// anything); each moved folder belongs to the target and gets the next folder
// number; shares keep theirs. The source ends with both lists empty.
void MoveConfigListItems(BackupJobConfig& target, BackupJobConfig& source);

#endif  // ZORVIK_MONITOR_MODEL_ZVMCONFIGURATION_H
