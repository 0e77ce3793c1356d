#include "monitor/dialogs/BucketPasswordPanel.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"

BucketPasswordPanel::BucketPasswordPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  showBox_ = new wxCheckBox(this, kShowPasswordId, "Show the password while I type it (helps to avoid mistakes)");
  outer->Add(showBox_, 0, 0);
  outer->AddSpacer(10);
  plainGrid_ = MakeGrid(0, plainPassword_, plainConfirmation_);
  outer->Add(plainGrid_, 0, wxEXPAND);
  maskedGrid_ = MakeGrid(wxTE_PASSWORD, maskedPassword_, maskedConfirmation_);
  outer->Add(maskedGrid_, 0, wxEXPAND);
  SetSizer(outer);
  outer->Hide(maskedGrid_);
  showBox_->SetValue(true);
  currentPassword_ = plainPassword_;
  currentConfirmation_ = plainConfirmation_;
  Bind(wxEVT_CHECKBOX, &BucketPasswordPanel::OnShowPassword, this, kShowPasswordId);
}

wxFlexGridSizer* BucketPasswordPanel::MakeGrid(long style, wxTextCtrl*& password, wxTextCtrl*& confirmation) {
  auto* grid = new wxFlexGridSizer(2, 10, 5);
  grid->AddGrowableCol(1, 100);
  const int labelFlags = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL;
  const int fieldFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL;
  grid->Add(new wxStaticText(this, wxID_ANY, "Online Disk Password:"), 0, labelFlags);
  password = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
  grid->Add(password, 0, fieldFlags, 2);
  grid->Add(new wxStaticText(this, wxID_ANY, "Confirm Password:"), 0, labelFlags);
  confirmation = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
  grid->Add(confirmation, 0, fieldFlags, 2);
  return grid;
}

bool BucketPasswordPanel::GetPassword(CStr& password) const {
  const wxString typed = currentPassword_->GetValue();
  password = WxToUtf8(typed);
  return currentConfirmation_->GetValue() == typed;
}

void BucketPasswordPanel::SetPassword(const char* text) {
  currentPassword_->ChangeValue(Utf8ToWx(text));
  currentConfirmation_->ChangeValue(wxEmptyString);
}

void BucketPasswordPanel::OnShowPassword(wxCommandEvent&) {
  const bool plain = showBox_->GetValue();
  wxTextCtrl* password = plain ? plainPassword_ : maskedPassword_;
  wxTextCtrl* confirmation = plain ? plainConfirmation_ : maskedConfirmation_;
  password->ChangeValue(currentPassword_->GetValue());
  confirmation->ChangeValue(currentConfirmation_->GetValue());
  currentPassword_ = password;
  currentConfirmation_ = confirmation;
  wxSizer* sizer = GetSizer();
  sizer->Show(plainGrid_, plain);
  sizer->Show(maskedGrid_, !plain);
  Layout();
}
