// The dialog that edits an online disk's excluded file types for previous
// versions: one pattern a line ("*.bak"), written into the disk's
// archiveExcludeTypes on OK only (trimmed, empty lines skipped, otherwise as
// typed). The previous versions page opens it.
#ifndef ZORVIK_MONITOR_CONFIGURE_PREVVERIGNORETYPESDIALOG_H
#define ZORVIK_MONITOR_CONFIGURE_PREVVERIGNORETYPESDIALOG_H

#include <wx/dialog.h>

class BucketConfig;
class IZVManager;
class wxTextCtrl;

class PrevVerIgnoreTypesDialog : public wxDialog {
 public:
  static constexpr wxWindowID kTypesTextId = 10102;

  explicit PrevVerIgnoreTypesDialog(wxWindow* parent);

  // Builds the controls. The manager and the disk (not owned) must be
  // given: a missing one throws 89 "xAssertFailed".
  void Init(IZVManager* manager, BucketConfig* bucket);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxTextCtrl* GetTypesText() const { return text_; }

 private:
  IZVManager* manager_ = nullptr;
  BucketConfig* bucket_ = nullptr;
  wxTextCtrl* text_ = nullptr;
};

// The checks both exclusion dialogs make in Init: 89 "xAssertFailed" from
// function for a missing manager, then for a missing disk.
void CheckPrevVerDialogInputs(const IZVManager* manager, const BucketConfig* bucket, const char* function);
// Their bottom row: "OK" (the default) and "Cancel", to be right-aligned.
wxSizer* PrevVerDialogButtons(wxDialog* dialog);

#endif  // ZORVIK_MONITOR_CONFIGURE_PREVVERIGNORETYPESDIALOG_H
