// The page of one connected online disk: which account it belongs to and
// which layout it has, and the three actions on the whole disk: upgrade a
// 1.0 disk (BucketUpgradeDialog), disconnect it (its stored data stays), and
// delete it with its files after the typed word CONFIRM. It edits no
// setting; the actions reach the service at once through the dialog.
#ifndef ZORVIK_MONITOR_CONFIGURE_BUCKETPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BUCKETPANEL_H

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"

#include <memory>

class IUserPrompter;
class wxStaticBoxSizer;
class wxTextCtrl;

class BucketPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kUpgradeId = 10081;
  static constexpr wxWindowID kDisconnectId = 10087;
  static constexpr wxWindowID kDeleteId = 10088;

  // bucket is required: without it 89 "xAssertFailed" is thrown before a
  // window is made.
  BucketPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
              const DiskPageSeams& seams);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  // Shows the upgrade group only for a 1.0 disk; the header names the disk,
  // its account and its layout.
  bool TransferDataToWindow() override;

  virtual void OnDisconnectBucket();
  virtual void OnDeleteBucket();
  virtual void OnUpgradeBucket();

  wxStaticBoxSizer* GetUpgradeGroup() const { return upgradeGroup_; }
  wxStaticBoxSizer* GetDisconnectGroup() const { return disconnectGroup_; }
  wxTextCtrl* GetConfirmationField() const { return confirmation_; }

 private:
  IUserPrompter& Prompter();

  DiskPageSeams seams_;
  std::unique_ptr<IUserPrompter> fallbackPrompter_;
  wxStaticBoxSizer* upgradeGroup_ = nullptr;
  wxStaticBoxSizer* disconnectGroup_ = nullptr;
  wxTextCtrl* confirmation_ = nullptr;
};

// The delete group's text of both disk pages.
inline constexpr const char* kDiskDeleteText =
    "You can delete this online disk and remove all of the files it contains. Note that this may take some time for "
    "large disks. Once deleted you cannot recover the disk or its contents. To confirm that you want to delete this "
    "disk, type the word CONFIRM in the box below.";

#endif  // ZORVIK_MONITOR_CONFIGURE_BUCKETPANEL_H
