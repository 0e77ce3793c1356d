// The modal results of the start-up repair dialogs (the toolkit's ids) and
// how they report a caught manager failure.
#ifndef ZORVIK_MONITOR_MODEL_REPAIRDIALOGRESULTS_H
#define ZORVIK_MONITOR_MODEL_REPAIRDIALOGRESULTS_H

#include <functional>

class ZVException;

inline constexpr int kRepairOk = 5100;                   // wxID_OK
inline constexpr int kRepairCancel = 5101;               // wxID_CANCEL ("Exit", "Cancel")
inline constexpr int kRepairRemoveDisk = 5103;           // "Remove Online Disk"
inline constexpr int kRepairExitNow = 5006;              // wxID_EXIT: nothing to repair with
inline constexpr int kRepairRestartSetup = 5110;         // "Restart First Time Setup" / "Restart Configuration"
inline constexpr int kRepairApplyToDisk = 5111;          // "Apply to Online Disk"


// Shows a caught failure: severity, exception, headline (the windows pass
// ReportErrorToUser).
using RepairErrorReporter = std::function<void(int severity, const ZVException& e, const char* text)>;

// Adds the frame of origin to e, traces it with text above trace level 2,
// then shows it as an error through reporter (when there is one).
void ReportRepairFailure(ZVException& e, const char* origin, const char* text, const RepairErrorReporter& reporter);

#endif  // ZORVIK_MONITOR_MODEL_REPAIRDIALOGRESULTS_H
