// Asks for an online disk's storage secret key again after the storage
// refused it (BadSecretKeyModel checks and stores it). Results: 5100 after a
// successful verification, 5101 for Cancel, 5110 for "Restart First Time
// Setup". Construction throws 29 for a disk the configuration does not hold,
// before any window exists.
#ifndef ZORVIK_MONITOR_DIALOGS_BADSECRETKEYDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BADSECRETKEYDIALOG_H

#include <memory>

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/BadSecretKeyModel.h"

class wxTextCtrl;

class BadSecretKeyDialog : public RepairDialogBase {
 public:
  // prompter and reporter: null for the toolkit's boxes and ReportErrorToUser.
  BadSecretKeyDialog(const char* text, IZVManager* manager, int32_t bucketID, wxWindow* parent,
                     IUserPrompter* prompter = nullptr, RepairErrorReporter reporter = nullptr);

  wxTextCtrl* GetKeyField() const { return keyField_; }
  void OnVerifyClick(wxCommandEvent& event);

 private:
  // The model exists before the window, so a bad id throws first.
  struct ModelFirst {
    std::unique_ptr<WxUserPrompter> wxPrompter;  // when the caller gave none
    std::unique_ptr<BadSecretKeyModel> model;
  };
  static ModelFirst MakeModel(IZVManager* manager, int32_t bucketID, IUserPrompter* prompter,
                              RepairErrorReporter reporter);
  BadSecretKeyDialog(ModelFirst first, const char* text, wxWindow* parent);

  std::unique_ptr<WxUserPrompter> wxPrompter_;
  std::unique_ptr<BadSecretKeyModel> model_;
  wxTextCtrl* keyField_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BADSECRETKEYDIALOG_H
