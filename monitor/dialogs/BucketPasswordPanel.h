// The pair of fields in which a person chooses the password of an online
// disk: the password and its confirmation, with a check box that shows the
// typed text in the clear or masked. The configuration dialog's upgrade and
// encryption pages and the setup wizard's password page embed it; they
// refuse an empty password or differing entries with their own messages.
//
// Two complete sets of fields, one plain and one masked, of which one is
// shown; switching copies the texts across, so nothing typed is lost. A new
// panel shows the clear set. The texts leave the panel only through
// GetPassword.
#ifndef ZORVIK_MONITOR_DIALOGS_BUCKETPASSWORDPANEL_H
#define ZORVIK_MONITOR_DIALOGS_BUCKETPASSWORDPANEL_H

#include <wx/panel.h>

#include "core/CStr.h"

class wxCheckBox;
class wxFlexGridSizer;
class wxTextCtrl;

class BucketPasswordPanel : public wxPanel {
 public:
  static constexpr wxWindowID kShowPasswordId = 10077;

  explicit BucketPasswordPanel(wxWindow* parent);

  // The shown password field's whole text as UTF-8 into password (in every
  // case); true when the confirmation holds exactly the same text.
  bool GetPassword(CStr& password) const;
  // Puts text (UTF-8) into the shown password field and empties the
  // confirmation, so a preset password must be confirmed again.
  void SetPassword(const char* text);

  wxCheckBox* GetShowBox() const { return showBox_; }
  wxTextCtrl* GetPasswordField() const { return currentPassword_; }
  wxTextCtrl* GetConfirmationField() const { return currentConfirmation_; }

  void OnShowPassword(wxCommandEvent& event);

 private:
  // A grid of the two labelled fields; style adds wxTE_PASSWORD for the masked set.
  wxFlexGridSizer* MakeGrid(long style, wxTextCtrl*& password, wxTextCtrl*& confirmation);

  wxCheckBox* showBox_ = nullptr;
  wxFlexGridSizer* plainGrid_ = nullptr;
  wxFlexGridSizer* maskedGrid_ = nullptr;
  wxTextCtrl* currentPassword_ = nullptr;
  wxTextCtrl* currentConfirmation_ = nullptr;
  wxTextCtrl* plainPassword_ = nullptr;
  wxTextCtrl* plainConfirmation_ = nullptr;
  wxTextCtrl* maskedPassword_ = nullptr;
  wxTextCtrl* maskedConfirmation_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BUCKETPASSWORDPANEL_H
