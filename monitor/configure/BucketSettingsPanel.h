// The settings page of an online disk: whether the disk is used on this
// computer only or checked for changes made elsewhere (and how often), how
// often a failed upload is retried, and the two large-file upload switches
// (monitor/model/DiskPageTransfers.h). It edits the disk of the dialog's
// working copy and calls nothing in the service. A disk with sync folders
// is always checked for changes: the choice is then locked.
#ifndef ZORVIK_MONITOR_CONFIGURE_BUCKETSETTINGSPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BUCKETSETTINGSPANEL_H

#include "monitor/configure/ZVMConfigurePanel.h"

class wxCheckBox;
class wxCommandEvent;
class wxRadioButton;
class wxSpinCtrl;

class BucketSettingsPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kCacheModeId = 10177;

  using SettingsPanel::SettingsPanel;

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxWindow* GetExplanation() const { return explanation_; }
  wxRadioButton* GetSingleComputerButton() const { return single_; }
  wxRadioButton* GetMultipleComputersButton() const { return multiple_; }
  wxPanel* GetIntervalPanel() const { return intervalPanel_; }
  wxSpinCtrl* GetIntervalSpin() const { return interval_; }
  wxSpinCtrl* GetRetrySpin() const { return retry_; }
  wxCheckBox* GetUploadResumeBox() const { return resume_; }
  wxCheckBox* GetDeltaUpdatesBox() const { return delta_; }

 private:
  void OnCacheMode(wxCommandEvent& event);
  void FollowCacheMode();

  wxWindow* explanation_ = nullptr;
  wxRadioButton* single_ = nullptr;
  wxRadioButton* multiple_ = nullptr;
  wxPanel* intervalPanel_ = nullptr;
  wxSpinCtrl* interval_ = nullptr;
  wxSpinCtrl* retry_ = nullptr;
  wxCheckBox* resume_ = nullptr;
  wxCheckBox* delta_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_BUCKETSETTINGSPANEL_H
