// The options of the folder selected in the backup selection dialog's tree:
// "Do not backup this folder" or "Backup:" with which files, "Backup files in
// sub-folders", and "Advanced Options..." (remote path, unchanged files,
// wildcards). The panel keeps no selection of its own: it shows what the
// controller reports (SetIncludeType) and lets its change events go on to
// the dialog, which sends them; the advanced options it sends itself.
// The enabling rules are SelectionPanelState's (monitor/model).
#ifndef ZORVIK_MONITOR_SELECTION_BACKUPSELECTIONPANEL_H
#define ZORVIK_MONITOR_SELECTION_BACKUPSELECTIONPANEL_H

#include <cstdint>

#include "monitor/model/BackupSelectionRules.h"
#include "monitor/selection/SelectionPanelBase.h"

class IZVManager;
class ZVMBackupSelectionDialog;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxRadioButton;

class BackupSelectionPanel : public SelectionPanelBase {
 public:
  static constexpr wxWindowID kRadioId = 10115;
  static constexpr wxWindowID kChoiceId = 10116;
  static constexpr wxWindowID kSubdirsId = 10040;

  // host: the dialog whose selected folder the panel edits (parent or above it).
  BackupSelectionPanel(wxWindow* parent, ZVMBackupSelectionDialog* host, IBackupSelectionController* controller,
                       IZVManager* manager,
                       int32_t bucketID, int32_t backupJobType);

  // Shows a folder the controller reported; sends nothing.
  void SetIncludeType(int32_t includeType, bool includeSubdirs);
  int32_t GetIncludeType() const;
  bool GetIncludeSubdirs() const;

  void OnChange(wxCommandEvent& event);
  void OnAdvancedOptions(wxCommandEvent& event);

  wxRadioButton* NotBackedUpRadio() const { return notBackedUp_; }
  wxRadioButton* BackupRadio() const { return backup_; }
  wxComboBox* Choice() const { return choice_; }
  wxCheckBox* SubdirsBox() const { return subdirs_; }
  wxButton* AdvancedButton() const { return advanced_; }

 private:
  SelectionPanelState ReadState() const;
  void ShowState(const SelectionPanelState& state);

  ZVMBackupSelectionDialog* host_;
  IZVManager* manager_;
  int32_t bucketID_;
  int32_t backupJobType_;
  wxRadioButton* notBackedUp_ = nullptr;
  wxRadioButton* backup_ = nullptr;
  wxComboBox* choice_ = nullptr;
  wxCheckBox* subdirs_ = nullptr;
  wxButton* advanced_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_BACKUPSELECTIONPANEL_H
