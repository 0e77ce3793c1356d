// The previous versions page of an online disk: which earlier versions of
// changed and deleted files the disk keeps, which files it leaves out (by
// size, file type and folder) and how long versions stay
// (monitor/model/DiskPageTransfers.h). It edits the disk of the dialog's
// working copy; its two buttons open the dialogs that edit the excluded
// types and folders, which write their lists themselves on OK.
#ifndef ZORVIK_MONITOR_CONFIGURE_PREVIOUSVERSIONSPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_PREVIOUSVERSIONSPANEL_H

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxSpinCtrl;

class PreviousVersionsPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kKeepChangedId = 10177;
  static constexpr wxWindowID kKeepDeletedId = 10178;
  static constexpr wxWindowID kSelectTypesId = 10098;
  static constexpr wxWindowID kSelectFoldersId = 10099;

  PreviousVersionsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                        const DiskPageSeams& seams);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxCheckBox* GetKeepChangedBox() const { return keepChanged_; }
  wxCheckBox* GetKeepDeletedBox() const { return keepDeleted_; }
  wxPanel* GetOptionsPanel() const { return options_; }
  wxComboBox* GetFilesChoice() const { return files_; }
  wxCheckBox* GetSizeBox() const { return sizeBox_; }
  wxSpinCtrl* GetSizeSpin() const { return sizeSpin_; }
  wxCheckBox* GetTypesBox() const { return typesBox_; }
  wxCheckBox* GetFoldersBox() const { return foldersBox_; }
  wxCheckBox* GetDurationBox() const { return durationBox_; }
  wxSpinCtrl* GetDurationSpin() const { return durationSpin_; }
  wxCheckBox* GetMinBox() const { return minBox_; }
  wxSpinCtrl* GetMinSpin() const { return minSpin_; }
  wxCheckBox* GetMaxBox() const { return maxBox_; }
  wxSpinCtrl* GetMaxSpin() const { return maxSpin_; }

 private:
  void OnKeepOptions(wxCommandEvent& event);
  void OnSelectTypes(wxCommandEvent& event);
  void OnSelectFolders(wxCommandEvent& event);
  void FollowKeepOptions();

  DiskPageSeams seams_;
  wxCheckBox* keepChanged_ = nullptr;
  wxCheckBox* keepDeleted_ = nullptr;
  wxPanel* options_ = nullptr;
  wxComboBox* files_ = nullptr;
  wxCheckBox* sizeBox_ = nullptr;
  wxSpinCtrl* sizeSpin_ = nullptr;
  wxCheckBox* typesBox_ = nullptr;
  wxCheckBox* foldersBox_ = nullptr;
  wxCheckBox* durationBox_ = nullptr;
  wxSpinCtrl* durationSpin_ = nullptr;
  wxCheckBox* minBox_ = nullptr;
  wxSpinCtrl* minSpin_ = nullptr;
  wxCheckBox* maxBox_ = nullptr;
  wxSpinCtrl* maxSpin_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_PREVIOUSVERSIONSPANEL_H
