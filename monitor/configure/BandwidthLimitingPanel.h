// The bandwidth limiting page: for uploads and for downloads, whether the
// service throttles its transfers, the rate in kbit/s, and whether the
// limit holds all the time or between two whole hours of the local day
// (monitor/model/NetworkPageForms.h). It edits the dialog's working copy
// and makes no service call. A direction's rate and schedule are usable
// only while its box is ticked, its hours only while "between" is chosen;
// switching a direction off keeps what it holds.
#ifndef ZORVIK_MONITOR_CONFIGURE_BANDWIDTHLIMITINGPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BANDWIDTHLIMITINGPANEL_H

#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/NetworkPageForms.h"

class ConfigRateLimit;
class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxRadioButton;
class wxSpinCtrl;

class BandwidthLimitingPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kUploadBoxId = 10177;
  static constexpr wxWindowID kDownloadBoxId = 10178;
  static constexpr wxWindowID kScheduleId = 10179;

  // One direction's controls.
  struct Direction {
    wxCheckBox* limit = nullptr;
    wxSpinCtrl* rate = nullptr;
    wxPanel* schedule = nullptr;  // picture, both choices and the hours
    wxRadioButton* allTheTime = nullptr;
    wxRadioButton* between = nullptr;
    wxPanel* hours = nullptr;  // inside schedule
    wxComboBox* start = nullptr;
    wxComboBox* end = nullptr;
  };

  BandwidthLimitingPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  const Direction& GetUpload() const { return upload_; }
  const Direction& GetDownload() const { return download_; }

 private:
  wxSizer* CreateDirection(const char* title, const char* label, wxWindowID boxId, const char* picture,
                           Direction& direction);
  static void ShowLimit(const ConfigRateLimit& limit, Direction& direction);
  static void TakeLimit(const Direction& direction, ConfigRateLimit& limit);
  void UpdateEnables();
  void OnControl(wxCommandEvent& event);

  wxArrayString hourTexts_;
  Direction upload_;
  Direction download_;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_BANDWIDTHLIMITINGPANEL_H
