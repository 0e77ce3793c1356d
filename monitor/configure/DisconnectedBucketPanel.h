// The page of an online disk found in one of the storage accounts but not
// configured on this computer: connects it (asking for its password until
// the service opens it, or the person cancels) or deletes it with its files
// after the typed word CONFIRM. The disk's configuration is the dialog's
// own record of the found disk; a typed password stays in it for the next
// attempt and goes to the service only.
#ifndef ZORVIK_MONITOR_CONFIGURE_DISCONNECTEDBUCKETPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_DISCONNECTEDBUCKETPANEL_H

#include <memory>

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"

class wxTextCtrl;

class DisconnectedBucketPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kConnectId = 10132;
  static constexpr wxWindowID kDeleteId = 10088;

  DisconnectedBucketPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                          const DiskPageSeams& seams)
      : SettingsPanel(parent, dialog, config, bucket, nullptr), seams_(seams) {}

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  bool TransferDataToWindow() override;

  wxTextCtrl* GetConfirmationField() const { return confirmation_; }

  void OnConnectBucket(wxCommandEvent& event);
  // Asks the service to delete the disk, then rebuilds the dialog from the
  // service's configuration (also after a failure).
  void OnDeleteBucket(wxCommandEvent& event);

 private:
  DiskPageSeams seams_;
  std::unique_ptr<IUserPrompter> fallbackPrompter_;
  wxTextCtrl* confirmation_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_DISCONNECTEDBUCKETPANEL_H
