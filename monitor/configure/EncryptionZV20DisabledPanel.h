// The encryption page of a 2.0 online disk whose new files are not
// encrypted: the person chooses a password and the service switches
// encryption on at once (monitor/model/EncryptionPageRules.h); the refreshed
// dialog then shows the page that changes the password.
#ifndef ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV20DISABLEDPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV20DISABLEDPANEL_H

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"

class BucketPasswordPanel;
class wxCommandEvent;
class wxHyperlinkEvent;

class EncryptionZV20DisabledPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kEnableId = 10119;
  static constexpr wxWindowID kLegacyKeysId = 10123;

  EncryptionZV20DisabledPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                              BucketConfig* bucket, const DiskPageSeams& seams);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  BucketPasswordPanel* GetPasswordPanel() const { return password_; }

  void OnEnableEncryption(wxCommandEvent& event);

 private:
  void OnLegacyKeys(wxHyperlinkEvent& event);

  const DiskPageSeams& seams_;
  BucketPasswordPanel* password_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV20DISABLEDPANEL_H
