// The base of the start-up repair dialogs: a dialog whose buttons end it
// with a result, modal or not (a window test shows it without a modal loop
// and reads the result), and whose modal run tests can answer.
#ifndef ZORVIK_MONITOR_DIALOGS_REPAIRDIALOGBASE_H
#define ZORVIK_MONITOR_DIALOGS_REPAIRDIALOGBASE_H

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <utility>

#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/RepairDialogResults.h"

class RepairDialogBase : public wxDialog {
 public:
  using wxDialog::wxDialog;

  int ShowModal() override {
    WX_HOOK_MODAL_DIALOG();
    return wxDialog::ShowModal();
  }

  // Ends the modal run with result; a dialog shown without one hides and
  // keeps the result as its return code.
  void Finish(int result) {
    if (IsModal()) {
      EndModal(result);
    } else {
      SetReturnCode(result);
      Hide();
    }
  }
};

// The reporter a dialog uses: the given one, else ReportErrorToUser.
inline RepairErrorReporter ReporterOrErrorDialog(RepairErrorReporter reporter) {
  if (reporter) return reporter;
  return [](int severity, const ZVException& e, const char* text) { ReportErrorToUser(severity, e, text); };
}

#endif  // ZORVIK_MONITOR_DIALOGS_REPAIRDIALOGBASE_H
