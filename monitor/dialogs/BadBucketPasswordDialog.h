// "Incorrect online disk password": shown when the password stored for an
// online disk no longer opens it. The person types the right one, the
// service checks it, and the configuration is saved (BadBucketPasswordModel).
// Results: wxID_OK after a verified and saved password, wxID_SETUP for
// "Restart First Time Setup", wxID_CANCEL for "Exit" or the close box.
// Construction throws 29 for a disk the configuration does not hold, before
// any window exists.
#ifndef ZORVIK_MONITOR_DIALOGS_BADBUCKETPASSWORDDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BADBUCKETPASSWORDDIALOG_H

#include <memory>

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/BadBucketPasswordModel.h"

class wxTextCtrl;

class BadBucketPasswordDialog : public RepairDialogBase {
 public:
  static constexpr int kVerifyId = 10080;

  // prompter and reporter: null for the toolkit's boxes and ReportErrorToUser.
  BadBucketPasswordDialog(wxWindow* parent, IZVManager* manager, int32_t bucketID, IUserPrompter* prompter = nullptr,
                          RepairErrorReporter reporter = nullptr);

  wxTextCtrl* GetPasswordField() const { return passwordField_; }
  void OnVerifyClick(wxCommandEvent& event);
  void OnRestartSetup(wxCommandEvent& event);

 private:
  // The model exists before the window, so a bad id throws first.
  struct ModelFirst {
    std::unique_ptr<WxUserPrompter> wxPrompter;  // when the caller gave none
    std::unique_ptr<BadBucketPasswordModel> model;
  };
  static ModelFirst MakeModel(IZVManager* manager, int32_t bucketID, IUserPrompter* prompter,
                              RepairErrorReporter reporter);
  BadBucketPasswordDialog(ModelFirst first, wxWindow* parent);

  std::unique_ptr<WxUserPrompter> wxPrompter_;
  std::unique_ptr<BadBucketPasswordModel> model_;
  wxTextCtrl* passwordField_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BADBUCKETPASSWORDDIALOG_H
