// Shown when an online disk of the service's configuration no longer exists
// in the storage account: offers the account's unused disks and four ways
// out (BucketNotFoundModel decides what is offered and what each button
// answers). Results: 5101 Exit, 5110 Restart Configuration, 5103 Remove
// Online Disk, 5111 Apply to Online Disk (GetSelectedDisk then names the
// disk), 5006 at once when the missing disk has no configuration.
#ifndef ZORVIK_MONITOR_DIALOGS_BUCKETNOTFOUNDDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BUCKETNOTFOUNDDIALOG_H

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/BucketNotFoundModel.h"

class wxListBox;

class BucketNotFoundDialog : public RepairDialogBase {
 public:
  // prompter and reporter: null for the toolkit's boxes and ReportErrorToUser.
  BucketNotFoundDialog(wxWindow* parent, const char* name, IZVManager* manager, IUserPrompter* prompter = nullptr,
                       RepairErrorReporter reporter = nullptr);

  // Builds the contents; called by the owner before the modal run.
  virtual void Init();
  int ShowModal() override;

  wxListBox* GetListBox() const { return listBox_; }
  // The disk of the selected line, or null.
  const FoundBucketInfo* GetSelectedDisk() const;
  void OnButton(wxCommandEvent& event);

 private:
  WxUserPrompter wxPrompter_{nullptr};
  BucketNotFoundModel model_;
  wxListBox* listBox_ = nullptr;
  bool ready_ = false;
};

// The form the monitor application opens; it changes nothing.
class DesktopBucketNotFoundDialog : public BucketNotFoundDialog {
 public:
  using BucketNotFoundDialog::BucketNotFoundDialog;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BUCKETNOTFOUNDDIALOG_H
