// The dialog in which a person chooses how a 1.0 online disk becomes a 2.0
// disk: the new disk's name, standard or high security (a password and
// optionally encrypted file names), and whether the old disk goes once the
// conversion is done. It checks the entries (monitor/model/DiskPageRules.h)
// and hands them to its caller; it calls nothing in the service.
#ifndef ZORVIK_MONITOR_DIALOGS_BUCKETUPGRADEDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BUCKETUPGRADEDIALOG_H

#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/DiskPageRules.h"

class BucketPasswordPanel;
class IUserPrompter;
class wxCheckBox;
class wxPanel;
class wxRadioButton;
class wxTextCtrl;

// RepairDialogBase brings the modal hook tests answer through and the end
// of a run shown without a modal loop.
class BucketUpgradeDialog : public RepairDialogBase {
 public:
  static constexpr wxWindowID kStandardId = 10177;
  static constexpr wxWindowID kHighId = 10178;

  // prompter: where refused entries are explained; null: message boxes.
  BucketUpgradeDialog(wxWindow* parent, const wxString& title, const wxString& name,
                      IUserPrompter* prompter = nullptr);

  // The name field's initial text (UTF-8); the name filter acts on typing
  // only, so this text is taken as it is.
  void SetDiskName(const CStr& name);
  // Valid after ShowModal answered wxID_OK: the password is empty unless
  // High was chosen.
  const UpgradeEntries& GetResults() const { return results_; }

  wxTextCtrl* GetNameField() const { return name_; }
  wxRadioButton* GetStandardButton() const { return standard_; }
  wxRadioButton* GetHighButton() const { return high_; }
  wxPanel* GetSecurityPanel() const { return security_; }
  wxCheckBox* GetEncryptNamesBox() const { return encryptNames_; }
  BucketPasswordPanel* GetPasswordPanel() const { return password_; }
  wxCheckBox* GetDeleteOldBox() const { return deleteOld_; }

  void OnOK(wxCommandEvent& event);
  void OnSecurityChoice(wxCommandEvent& event);

 private:
  IUserPrompter* prompter_;
  wxTextCtrl* name_ = nullptr;
  wxRadioButton* standard_ = nullptr;
  wxRadioButton* high_ = nullptr;
  wxPanel* security_ = nullptr;
  wxCheckBox* encryptNames_ = nullptr;
  BucketPasswordPanel* password_ = nullptr;
  wxCheckBox* deleteOld_ = nullptr;
  UpgradeEntries results_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BUCKETUPGRADEDIALOG_H
