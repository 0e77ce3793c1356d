// What the pages of an online disk (its settings, drive mapping and previous
// versions) need of the application besides the configuration dialog; every
// member may stay as it is and then takes the production form.
#ifndef ZORVIK_MONITOR_CONFIGURE_DISKPAGESEAMS_H
#define ZORVIK_MONITOR_CONFIGURE_DISKPAGESEAMS_H

#include <cstdint>
#include <memory>

#include "monitor/model/RepairDialogResults.h"

class IUserPrompter;
class ZVMConfigureDialog;
class wxWindow;

struct DiskPageSeams {
  IUserPrompter* prompter = nullptr;  // null: the toolkit's message boxes
  RepairErrorReporter reporter;       // failed folder listings; null: ReportErrorToUser
  // The monitor's own machine, as the drive mapping page sees it. This
  // system has no drive letters and no drive kit driver of that kind; the
  // version code is the newest the program knows.
  bool driverInstalled = false;
  int32_t windowsVersion = -1;  // -1: GetWindowsVersion()
  uint32_t lettersInUse = 0;
};

// The seams' prompter, else message boxes of page, made once into fallback.
IUserPrompter& DiskPagePrompter(const DiskPageSeams& seams, wxWindow* page, std::unique_ptr<IUserPrompter>& fallback);

// Rebuilds the dialog from the service's configuration after an action of a
// page (function): the page is replaced, though only hidden until later, so
// its handler may return. A lost service ends the dialog as cancelled; any
// other failure is traced and the dialog stays as it was.
void RefreshAfterPageAction(ZVMConfigureDialog& dialog, const char* function);

// Makes the dialog build the pages of its online disks (the disk itself,
// its settings, drive mapping and previous versions), of the disks found in
// the accounts and of other computers' vaults with these seams.
void AddDiskPageCreators(ZVMConfigureDialog& dialog, DiskPageSeams seams);

#endif  // ZORVIK_MONITOR_CONFIGURE_DISKPAGESEAMS_H
