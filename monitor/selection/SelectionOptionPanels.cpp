#include "monitor/selection/SelectionOptionPanels.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/BackupSelectionRules.h"
#include "monitor/model/NetworkShareConnection.h"

namespace {

ZVStaticText* WrappedText(wxWindow* parent, const char* label) {
  return CreateStaticText(parent, wxID_ANY, label, 0, 0, kSelectionPanelWrap);
}

void SetWrappedText(ZVStaticText* text, const char* label) {
  text->SetLabel(Utf8ToWx(label));
  text->Wrap(kSelectionPanelWrap);
}

CStr FieldText(const wxTextCtrl* field) { return TrimTrailingBlanks(WxToUtf8(field->GetValue())); }

wxTextCtrl* ShareField(wxWindow* parent, long style, const wxSize& size = wxDefaultSize) {
  return new wxTextCtrl(parent, kShareFieldId, wxEmptyString, wxDefaultPosition, size, style | wxTE_PROCESS_ENTER);
}

}  // namespace

InformationPanel::InformationPanel(wxWindow* parent, IBackupSelectionController* controller)
    : SelectionPanelBase(parent, controller) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  text_ = WrappedText(this, "");
  sizer->Add(text_, 0, wxEXPAND);
  SetMinSize(wxSize(250, -1));
  SetSizer(sizer);
}

void InformationPanel::SetText(const char* text) {
  SetWrappedText(text_, text);
  Layout();
}

wxString InformationPanel::GetText() const { return text_->GetLabel(); }

ChildFolderPanel::ChildFolderPanel(wxWindow* parent, IBackupSelectionController* controller)
    : SelectionPanelBase(parent, controller) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(WrappedText(this, "This folder will be backed up based on the settings for the parent folder."), 0,
             wxEXPAND);
  sizer->AddSpacer(10);
  exclude_ = new wxCheckBox(this, kExcludeId, "Do not backup this folder");
  sizer->Add(exclude_);
  sizer->AddSpacer(10);
  sizer->Add(WrappedText(this, "You can also exclude individual files by un-checking them in the files list."), 0,
             wxEXPAND);
  SetSizer(sizer);
}

ExcludedFolderPanel::ExcludedFolderPanel(wxWindow* parent, IBackupSelectionController* controller)
    : SelectionPanelBase(parent, controller) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  text_ = WrappedText(this, "");
  sizer->Add(text_, 0, wxEXPAND);
  SetMinSize(wxSize(250, 100));
  SetSizer(sizer);
}

void ExcludedFolderPanel::SetExcludedReason(int32_t reason) {
  SetWrappedText(text_, ExcludedReasonText(reason));
  Layout();
}

wxString ExcludedFolderPanel::GetText() const { return text_->GetLabel(); }

AddNetworkSharePanel::AddNetworkSharePanel(wxWindow* parent, IBackupSelectionController* controller)
    : SelectionPanelBase(parent, controller) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(WrappedText(this,
                         "Add any network shares you would like to back up. Simply provide the UNC path "
                         "(\\\\server\\share) along with your network username and password.\n\nIf the file share "
                         "does not require a username and password, you can leave those fields blank."),
             0, wxEXPAND | wxBOTTOM, 10);
  auto* grid = new wxFlexGridSizer(2, 10, 5);
  grid->AddGrowableCol(1);
  path_ = ShareField(this, 0, wxSize(300, -1));
  user_ = ShareField(this, 0);
  password_ = ShareField(this, wxTE_PASSWORD);
  grid->Add(new wxStaticText(this, wxID_ANY, "Network UNC Path:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(path_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Username (Optional):"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(user_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Password (Optional):"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(password_, 1, wxEXPAND);
  grid->Add(new wxButton(this, kAddId, "Add Network Share"));
  grid->AddSpacer(0);
  sizer->Add(grid, 0, wxEXPAND);
  SetSizer(sizer);
}

CStr AddNetworkSharePanel::GetPath() const { return FieldText(path_); }
CStr AddNetworkSharePanel::GetUserName() const { return FieldText(user_); }
CStr AddNetworkSharePanel::GetPassword() const { return FieldText(password_); }

void AddNetworkSharePanel::Clear() {
  path_->Clear();
  user_->Clear();
  password_->Clear();
}

UpdateNetworkSharePanel::UpdateNetworkSharePanel(wxWindow* parent, IBackupSelectionController* controller)
    : SelectionPanelBase(parent, controller) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Network Share Login");
  wxWindow* inside = box->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 10, 5);
  grid->AddGrowableCol(1);
  user_ = ShareField(inside, 0, wxSize(322, -1));
  password_ = ShareField(inside, wxTE_PASSWORD);
  stored_ = new wxStaticText(inside, wxID_ANY, "(stored)");
  stored_->Hide();
  auto* passwordRow = new wxBoxSizer(wxHORIZONTAL);
  passwordRow->Add(password_, 1, wxEXPAND);
  passwordRow->Add(stored_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  grid->Add(new wxStaticText(inside, wxID_ANY, "Username:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(user_, 1, wxEXPAND);
  grid->Add(new wxStaticText(inside, wxID_ANY, "Password:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(passwordRow, 1, wxEXPAND);
  grid->Add(new wxButton(inside, kTestLoginId, "Test Login"));
  grid->AddSpacer(0);
  box->Add(grid, 1, wxEXPAND | wxALL, 5);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(box, 1, wxEXPAND);
  SetSizer(sizer);
}

void UpdateNetworkSharePanel::SetLogin(const char* userName, bool passwordStored) {
  user_->ChangeValue(Utf8ToWx(userName));
  password_->ChangeValue(wxEmptyString);
  user_->DiscardEdits();
  password_->DiscardEdits();
  stored_->Show(passwordStored);
  Layout();
}

CStr UpdateNetworkSharePanel::GetUserName() const { return FieldText(user_); }
CStr UpdateNetworkSharePanel::GetPassword() const { return FieldText(password_); }
bool UpdateNetworkSharePanel::IsEdited() const { return user_->IsModified() || password_->IsModified(); }
