// The setup wizard's network drive pages: how the online disks that are to
// be network drives appear on the service's machine, as a drive letter
// (Windows), a volume name (Mac) or a mount point (other systems):
// - NetworkDrivePage (15): the current disk, with its cache size;
// - NetworkDriveSeveralPage (16): one row per disk, rebuilt on each showing.
// The choices go into each disk's driveLetter and maxCacheSizeMB.
// GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_NETWORKDRIVEPAGES_H
#define ZORVIK_MONITOR_WIZARD_NETWORKDRIVEPAGES_H

#include <map>
#include <string>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/SetupWizardFlows.h"
#include "monitor/wizard/ZVMWizardPage.h"

class wxChoice;
class wxTextCtrl;

// What the drive pages offer on the service's platform.
enum class DriveControlKind { Letter, Name, Note };

class NetworkDrivePage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kNetworkDrive;
  NetworkDrivePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Network Drive"; }
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxChoice* GetLetterChoice() const { return letters_; }
  wxTextCtrl* GetNameText() const { return name_; }
  wxChoice* GetCacheChoice() const { return cache_; }

 private:
  std::vector<CStr> letterChoices_;
  wxChoice* letters_ = nullptr;
  wxTextCtrl* name_ = nullptr;
  wxChoice* cache_ = nullptr;
};

class NetworkDriveSeveralPage : public ZVMSetupWizardPage {
 public:
  static constexpr int kPageId = SetupPage::kNetworkDriveSeveral;
  NetworkDriveSeveralPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager);

  int GetPageId() const override { return kPageId; }
  void CreateControls() override;
  wxString GetTitle() override { return "Network Drive"; }
  wxBitmap GetIcon() override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  struct NetworkDriveControls {
    wxChoice* letter = nullptr;
    wxTextCtrl* name = nullptr;
  };
  // The row of a disk (by bucketName), or null.
  const NetworkDriveControls* GetRow(const CStr& bucketName) const;

 private:
  wxWindow* drivesPanel_ = nullptr;
  std::map<std::string, NetworkDriveControls> driveControlsByBucket_;
};

#endif  // ZORVIK_MONITOR_WIZARD_NETWORKDRIVEPAGES_H
