// A small modal dialog to pick a folder of an online disk: a prompt, the
// folder tree (BucketBrowserTreeCtrl) and OK / Cancel. The caller builds it,
// calls Init on its tree with the manager and the disk, centres and shows it;
// wxID_OK means a folder was chosen (GetSelectedPath: "" when none was).
#ifndef ZORVIK_MONITOR_DIALOGS_BUCKETBROWSERDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BUCKETBROWSERDIALOG_H

#include <wx/dialog.h>

#include "monitor/dialogs/BucketBrowserTreeCtrl.h"

class BucketBrowserDialog : public wxDialog {
 public:
  // name: callers pass "dialogBox". reporter null: ReportErrorToUser.
  BucketBrowserDialog(wxWindow* parent, const wxString& title, const wxString& prompt, const wxString& name,
                      RepairErrorReporter reporter = nullptr);

  BucketBrowserTreeCtrl* GetTree() const { return tree_; }
  wxString GetSelectedPath() const { return tree_->GetSelectedPath(); }

 private:
  BucketBrowserTreeCtrl* tree_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BUCKETBROWSERDIALOG_H
