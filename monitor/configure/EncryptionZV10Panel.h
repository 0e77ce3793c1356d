// The encryption page of a 1.0 online disk: whether new files are encrypted,
// the personal key and the previous keys, as settings of the disk that the
// dialog's OK sends (monitor/model/EncryptionPageRules.h). The settings show
// once the person re-entered the secret key of the disk's storage account;
// a page built anew starts locked again. Keys the service holds are never
// shown: the page says they are stored, and empty fields keep them.
#ifndef ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV10PANEL_H
#define ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV10PANEL_H

#include <memory>

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/EncryptionPageRules.h"

class IMonitorTimer;
class IMonitorTimerSource;
class wxCheckBox;
class wxCommandEvent;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class EncryptionZV10Panel : public SettingsPanel {
 public:
  static constexpr wxWindowID kVerifyId = 10035;
  static constexpr wxWindowID kEncryptId = 10177;
  static constexpr wxWindowID kNoEncryptionId = 10178;

  EncryptionZV10Panel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                      const DiskPageSeams& seams);
  ~EncryptionZV10Panel() override;

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  bool IsUnlocked() const { return unlock_.IsUnlocked(); }
  wxTextCtrl* GetSecretKeyField() const { return secret_; }
  wxButton* GetVerifyButton() const { return verify_; }
  wxRadioButton* GetEncryptButton() const { return encrypt_; }
  wxRadioButton* GetNoEncryptionButton() const { return noEncryption_; }
  wxPanel* GetKeyPanel() const { return keyPanel_; }
  // The key field shown (masked or plain).
  wxTextCtrl* GetKeyField() const;
  wxCheckBox* GetShowKeyBox() const { return showKey_; }
  wxTextCtrl* GetPreviousKeysField() const { return previous_; }
  wxCheckBox* GetRemovePreviousBox() const { return removePrevious_; }

  void OnVerify(wxCommandEvent& event);

 private:
  void OnEncryptChoice(wxCommandEvent& event);
  void OnShowKey(wxCommandEvent& event);
  void FollowEncryptChoice();
  void ShowSettings();
  IUserPrompter& Prompter();

  const DiskPageSeams& seams_;
  IMonitorTimerSource& time_;
  SecretKeyUnlock unlock_;
  ZV10EncryptionFields loaded_;
  std::unique_ptr<IUserPrompter> ownPrompter_;
  std::unique_ptr<IMonitorTimer> pauseTimer_;

  wxBoxSizer* verifyGroup_ = nullptr;
  wxBoxSizer* settingsGroup_ = nullptr;
  wxTextCtrl* secret_ = nullptr;
  wxButton* verify_ = nullptr;
  wxRadioButton* noEncryption_ = nullptr;
  wxRadioButton* encrypt_ = nullptr;
  wxPanel* keyPanel_ = nullptr;
  wxTextCtrl* maskedKey_ = nullptr;
  wxTextCtrl* plainKey_ = nullptr;
  wxCheckBox* showKey_ = nullptr;
  wxStaticText* keyStoredNote_ = nullptr;
  wxStaticText* previousStoredNote_ = nullptr;
  wxCheckBox* removePrevious_ = nullptr;
  wxTextCtrl* previous_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV10PANEL_H
