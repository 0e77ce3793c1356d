// What the welcome, application settings and account pages need of the
// application besides the configuration dialog; every member may stay as it
// is and then takes the production form.
#ifndef ZORVIK_MONITOR_CONFIGURE_APPPAGESEAMS_H
#define ZORVIK_MONITOR_CONFIGURE_APPPAGESEAMS_H

#include <functional>

#include "monitor/model/AmazonAccountModel.h"
#include "monitor/model/RepairDialogResults.h"

class IUrlOpener;
class IUserPrompter;
class ZVMConfigureDialog;

struct AppPageSeams {
  IUserPrompter* prompter = nullptr;  // null: the toolkit's message boxes
  RepairErrorReporter reporter;       // a failed send of an account change; null: ReportErrorToUser
  IUrlOpener* urlOpener = nullptr;    // the welcome page's links; null: the desktop's browser
  // The monitor's ticket and proxy for the account dialog; empty: none
  // (web access cannot be changed).
  std::function<AmazonAccountWebAccess()> accountWeb;
};

// Makes the dialog build its welcome, application settings and account
// pages with these seams.
void AddAppPageCreators(ZVMConfigureDialog& dialog, AppPageSeams seams);

#endif  // ZORVIK_MONITOR_CONFIGURE_APPPAGESEAMS_H
