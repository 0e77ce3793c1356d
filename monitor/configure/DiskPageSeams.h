// What the pages of an online disk (its settings, encryption, drive mapping
// and previous versions) need of the application besides the configuration dialog; every
// member may stay as it is and then takes the production form.
#ifndef ZORVIK_MONITOR_CONFIGURE_DISKPAGESEAMS_H
#define ZORVIK_MONITOR_CONFIGURE_DISKPAGESEAMS_H

#include <cstdint>

#include "monitor/model/RepairDialogResults.h"

class IMonitorTimerSource;
class IUserPrompter;
class ZVMConfigureDialog;

struct DiskPageSeams {
  IUserPrompter* prompter = nullptr;  // null: the toolkit's message boxes
  RepairErrorReporter reporter;       // failed folder listings; null: ReportErrorToUser
  IMonitorTimerSource* time = nullptr;  // the secret-key check's pause; null: the toolkit's
  // The monitor's own machine, as the drive mapping page sees it. This
  // system has no drive letters and no drive kit driver of that kind; the
  // version code is the newest the program knows.
  bool driverInstalled = false;
  int32_t windowsVersion = -1;  // -1: GetWindowsVersion()
  uint32_t lettersInUse = 0;
};

// Makes the dialog build the settings, encryption, drive mapping and
// previous versions pages of its online disks with these seams.
void AddDiskPageCreators(ZVMConfigureDialog& dialog, DiskPageSeams seams);

#endif  // ZORVIK_MONITOR_CONFIGURE_DISKPAGESEAMS_H
