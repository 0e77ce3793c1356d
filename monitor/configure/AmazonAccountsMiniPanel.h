// The storage accounts of the configuration dialog's account page: a list
// of the working copy's accounts and "Add...", "Change..." and "Remove".
// Unlike the settings pages it does not wait for the dialog's OK: each add,
// change or removal is written into the working copy and sent to the
// service at once (the dialog's PersistConfigChanges, returning to the
// account page). Removing an account removes the online disks that use it,
// with their backup jobs. The rows change when the dialog rebuilds after
// the service reported the new configuration.
//
// A send that fails because the service cannot be reached ends the dialog
// as cancelled (5101); any other failure is shown. Either way the working
// copy keeps the change. GUI thread only.
#ifndef ZORVIK_MONITOR_CONFIGURE_AMAZONACCOUNTSMINIPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_AMAZONACCOUNTSMINIPANEL_H

#include <wx/panel.h>

#include <memory>

#include "monitor/configure/AppPageSeams.h"

class AmazonAccountsListCtrl;
class GlobalConfig;
class IUserPrompter;
class ZVMConfigureDialog;
class wxButton;
class wxCommandEvent;
class wxListEvent;

class AmazonAccountsMiniPanel : public wxPanel {
 public:
  static constexpr wxWindowID kAddId = 10138;
  static constexpr wxWindowID kChangeId = 10139;
  static constexpr wxWindowID kRemoveId = 10140;

  // dialog, config: not owned; config is the dialog's working copy.
  AmazonAccountsMiniPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, AppPageSeams seams);
  ~AmazonAccountsMiniPanel() override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  AmazonAccountsListCtrl* GetList() const { return list_; }
  wxButton* GetAddButton() const { return add_; }
  wxButton* GetChangeButton() const { return change_; }
  wxButton* GetRemoveButton() const { return remove_; }

  void OnAdd(wxCommandEvent& event);
  void OnChange(wxCommandEvent& event);
  void OnRemove(wxCommandEvent& event);

 private:
  void OnSelection(wxListEvent& event);
  void UpdateButtons();
  void Persist();
  IUserPrompter& Prompter();
  AmazonAccountWebAccess Web() const;

  GlobalConfig* config_;
  ZVMConfigureDialog* dialog_;
  AppPageSeams seams_;
  std::unique_ptr<IUserPrompter> ownPrompter_;
  AmazonAccountsListCtrl* list_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* change_ = nullptr;
  wxButton* remove_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_AMAZONACCOUNTSMINIPANEL_H
