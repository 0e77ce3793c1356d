// The encryption page of a 2.0 online disk whose files are encrypted: change
// the disk's password, or switch encryption off for new files. Both go to
// the service at once (monitor/model/EncryptionPageRules.h); the refreshed
// dialog then shows the page that matches the disk's password.
#ifndef ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV20PANEL_H
#define ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV20PANEL_H

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/EncryptionPageRules.h"

class wxCommandEvent;
class wxHyperlinkEvent;
class wxTextCtrl;

class EncryptionZV20Panel : public SettingsPanel {
 public:
  static constexpr wxWindowID kOldPasswordId = 10125;
  static constexpr wxWindowID kNewPasswordId = 10072;
  static constexpr wxWindowID kConfirmationId = 10124;
  static constexpr wxWindowID kChangeId = 10122;
  static constexpr wxWindowID kDisableId = 10130;
  static constexpr wxWindowID kLegacyKeysId = 10123;

  EncryptionZV20Panel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                      const DiskPageSeams& seams);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  // Nothing moves: the page acts at once.
  bool TransferDataToWindow() override { return true; }
  bool TransferDataFromWindow() override { return true; }

  wxTextCtrl* GetOldPasswordField() const { return old_; }
  wxTextCtrl* GetNewPasswordField() const { return new_; }
  wxTextCtrl* GetConfirmationField() const { return confirmation_; }
  wxButton* GetChangeButton() const { return change_; }

  void OnChangePassword(wxCommandEvent& event);
  void OnDisableEncryption(wxCommandEvent& event);

 private:
  void OnPasswordText(wxCommandEvent& event);
  void OnLegacyKeys(wxHyperlinkEvent& event);

  const DiskPageSeams& seams_;
  wxTextCtrl* old_ = nullptr;
  wxTextCtrl* new_ = nullptr;
  wxTextCtrl* confirmation_ = nullptr;
  wxButton* change_ = nullptr;
};

// The hooks the 2.0 pages act with: the dialog's manager, persisting and
// ending, and the seams' prompter and reporter (fallback: the toolkit's).
EncryptionActionHooks MakeEncryptionActionHooks(ZVMConfigureDialog& dialog, const DiskPageSeams& seams,
                                                IUserPrompter& fallback);

#endif  // ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONZV20PANEL_H
