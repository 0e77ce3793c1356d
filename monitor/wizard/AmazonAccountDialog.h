// The "Select Amazon Account" dialog of the create-online-disk page: a choice
// of the managed account, the service's Amazon S3 accounts, the accounts added
// here, and "Add an S3 Account..." which opens the account dialog in add mode
// (AmazonAccountChoices.h holds the entries). After wxID_OK the caller takes
// the chosen account and moves the added ones into a configuration; a dialog
// closed otherwise drops what was added. OK is disabled while no entry is
// selected.
#ifndef ZORVIK_MONITOR_WIZARD_AMAZONACCOUNTDIALOG_H
#define ZORVIK_MONITOR_WIZARD_AMAZONACCOUNTDIALOG_H

#include <wx/dialog.h>

#include "monitor/model/AmazonAccountChoices.h"

class ConfigAmazonAccount;
class GlobalConfig;
class IZVManager;
class wxComboBox;

class AmazonAccountDialog : public wxDialog {
 public:
  // nickname: the entry to select (ignoring case); reporter null:
  // ReportErrorToUser.
  AmazonAccountDialog(wxWindow* parent, const wxString& title, const wxString& nickname, IZVManager* manager,
                      RepairErrorReporter reporter = nullptr);
  ~AmazonAccountDialog() override;

  // The selected entry's account; null for the managed account or no entry.
  const ConfigAmazonAccount* GetChosenAccount() const;
  // Hands the added accounts to configuration (end of amazonAccounts).
  void MoveAddedAccounts(GlobalConfig& configuration) { choices_.MoveAddedAccounts(configuration); }
  AmazonAccountChoices& GetChoices() { return choices_; }

  wxComboBox* GetAccountChoice() const { return choice_; }
  void OnAccountSelected(wxCommandEvent& event);

 private:
  void PopulateComboxBox(const CStr& nickname);
  void UpdateOkButton();

  IZVManager* manager_;
  AmazonAccountChoices choices_;
  wxComboBox* choice_ = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_AMAZONACCOUNTDIALOG_H
