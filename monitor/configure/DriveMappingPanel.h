// The drive mapping page of an online disk: where the service presents the
// disk as a drive (a mount point on this system; a volume name or a drive
// letter on the service's other platforms), how large its local cache is,
// whether uploads run in the background, and, for a Windows service, the
// drive type of all disks or the localhost option
// (monitor/model/DiskPageTransfers.h). It asks the service for its
// platform, Windows version and free drive letters when it is built, and
// whether a new mount point's folder holds files when it is left; it edits
// the dialog's working copy.
#ifndef ZORVIK_MONITOR_CONFIGURE_DRIVEMAPPINGPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_DRIVEMAPPINGPANEL_H

#include <vector>

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/DiskPageTransfers.h"

class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxRadioButton;
class wxSpinCtrl;
class wxTextCtrl;

class DriveMappingPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kLetterListId = 10177;
  static constexpr wxWindowID kNameTextId = 10178;
  static constexpr wxWindowID kNetworkShareId = 10179;
  static constexpr wxWindowID kRemovableMediaId = 10180;
  static constexpr wxWindowID kWebDavId = 10181;

  DriveMappingPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                    const DiskPageSeams& seams);

  // Asks the service for its platform and version (failures leave).
  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  // False, after a message box, when the name is refused; what the page
  // wrote before the name check stays written.
  bool TransferDataFromWindow() override;

  const DriveMappingForm& GetForm() const { return form_; }
  wxComboBox* GetLetterList() const { return letters_; }
  wxTextCtrl* GetNameText() const { return name_; }
  wxSpinCtrl* GetCacheSpin() const { return cache_; }
  wxCheckBox* GetBackgroundBox() const { return background_; }
  wxCheckBox* GetLocalhostBox() const { return localhost_; }
  wxRadioButton* GetRemovableMediaButton() const { return removable_; }
  wxRadioButton* GetNetworkShareButton() const { return nativeNetworkShareRadio_; }
  wxRadioButton* GetWebDavButton() const { return webDav_; }

 private:
  void OnStopHere(wxCommandEvent& event);
  void CreateOptions();

  DiskPageSeams seams_;
  int32_t platform_ = 2;
  DriveMappingForm form_;
  std::vector<CStr> letterChoices_;
  wxComboBox* letters_ = nullptr;
  wxTextCtrl* name_ = nullptr;
  wxPanel* options_ = nullptr;
  wxSpinCtrl* cache_ = nullptr;
  wxCheckBox* background_ = nullptr;
  wxCheckBox* localhost_ = nullptr;
  wxRadioButton* removable_ = nullptr;
  wxRadioButton* nativeNetworkShareRadio_ = nullptr;
  wxRadioButton* webDav_ = nullptr;
  wxRadioButton* noDriveType_ = nullptr;  // hidden: on when no shown type is
};

#endif  // ZORVIK_MONITOR_CONFIGURE_DRIVEMAPPINGPANEL_H
