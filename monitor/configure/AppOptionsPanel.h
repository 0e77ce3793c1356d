// The application settings page: the computer's name, how long activity
// logs are kept, the service's cache folder (a folder of the service's
// machine, browsed and checked there: monitor/model/AppPageRules.h) and the
// update check; "Remove Configuration" erases the configuration through the
// dialog. Like every page it edits the dialog's working copy only; a cache
// folder the rule refuses keeps the page and stores nothing of it.
//
// "Download and install updates automatically" exists only for a Windows
// service; otherwise the page never touches that setting.
#ifndef ZORVIK_MONITOR_CONFIGURE_APPOPTIONSPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_APPOPTIONSPANEL_H

#include <memory>

#include "monitor/configure/AppPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"

class IUserPrompter;
class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxTextCtrl;

class AppOptionsPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kBrowseId = 10066;
  static constexpr wxWindowID kRemoveConfigurationId = 10133;

  AppOptionsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, AppPageSeams seams);
  ~AppOptionsPanel() override;

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxComboBox* GetLogDurationChoice() const { return logDuration_; }
  wxTextCtrl* GetCacheField() const { return cacheDirectory_; }
  wxCheckBox* GetUpdateCheckBox() const { return updateCheck_; }
  wxCheckBox* GetUpdateInstallBox() const { return updateInstall_; }  // null unless a Windows service
  wxTextCtrl* GetComputerNameField() const { return computerName_; }

  void OnBrowse(wxCommandEvent& event);
  void OnRemoveConfiguration(wxCommandEvent& event);

 private:
  IUserPrompter& Prompter();

  AppPageSeams seams_;
  std::unique_ptr<IUserPrompter> ownPrompter_;
  wxComboBox* logDuration_ = nullptr;
  wxTextCtrl* cacheDirectory_ = nullptr;
  wxCheckBox* updateCheck_ = nullptr;
  wxCheckBox* updateInstall_ = nullptr;
  wxTextCtrl* computerName_ = nullptr;
};

// The "Remove Configuration" row both application pages show: the label and,
// in a column, the button (id 10133) and its explanation.
void AddRemoveConfigurationRow(wxWindow* parent, wxFlexGridSizer* grid);

#endif  // ZORVIK_MONITOR_CONFIGURE_APPOPTIONSPANEL_H
