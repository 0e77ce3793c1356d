#include "monitor/selection/ZVMRemoteSyncFolderDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/BucketBrowserDialog.h"
#include "monitor/dialogs/BucketBrowserTreeCtrl.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/SyncFolderRows.h"

namespace {
constexpr int kRemoteSyncNoteWrap = 333;
}

ZVMRemoteSyncFolderDialog::ZVMRemoteSyncFolderDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& position, const wxSize& size, long style,
                                                     const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name), ownPrompter_(this) {}

void ZVMRemoteSyncFolderDialog::Init(IZVManager* manager, int32_t bucketID, const CStr& remotePath,
                                     IUserPrompter* prompter) {
  ZV_ASSERT_TEXT(manager != nullptr, "manager != NULL");
  manager_ = manager;
  bucketID_ = bucketID;
  remotePath_ = remotePath;
  prompter_ = prompter != nullptr ? prompter : &ownPrompter_;

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const wxWindowID modeId = wxWindow::NewControlId();
  nameRadio_ = new wxRadioButton(this, modeId, "Enter a name for this sync folder on your network drive.",
                                 wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  sizer->Add(nameRadio_, 0, wxALL, 5);
  nameText_ = new wxTextCtrl(this, wxID_ANY);
  sizer->Add(nameText_, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  sizer->Add(CreateStaticText(this, wxID_ANY,
                              "The named sync folders are stored on your network drive in the /sync directory.", 8, 0,
                              kRemoteSyncNoteWrap),
             0, wxALL, 5);
  pathRadio_ = new wxRadioButton(this, modeId, "Enter or browse to any existing folder on your network drive.");
  sizer->Add(pathRadio_, 0, wxALL, 5);
  auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
  pathText_ = new wxTextCtrl(this, wxID_ANY);
  pathRow->Add(pathText_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  browse_ = new wxButton(this, wxID_ANY, "Browse...");
  pathRow->Add(browse_, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(pathRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  sizer->Add(CreateStaticText(this, wxID_ANY,
                              "If you wish you can use any existing folder on your network drive as a sync folder.", 8,
                              0, kRemoteSyncNoteWrap),
             0, wxALL, 5);
  sizer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT);
  SetSizerAndFit(sizer);

  nameRadio_->Bind(wxEVT_RADIOBUTTON, &ZVMRemoteSyncFolderDialog::OnModeChanged, this);
  pathRadio_->Bind(wxEVT_RADIOBUTTON, &ZVMRemoteSyncFolderDialog::OnModeChanged, this);
  browse_->Bind(wxEVT_BUTTON, &ZVMRemoteSyncFolderDialog::OnBrowse, this);
}

bool ZVMRemoteSyncFolderDialog::TransferDataToWindow() {
  const bool pathMode = RemoteSyncPathOpensInPathMode(remotePath_);
  (pathMode ? pathText_ : nameText_)->ChangeValue(Utf8ToWx(remotePath_));
  (pathMode ? pathRadio_ : nameRadio_)->SetValue(true);
  EnableForMode();
  return true;
}

bool ZVMRemoteSyncFolderDialog::TransferDataFromWindow() {
  const bool nameMode = nameRadio_->GetValue();
  CStr chosen;
  if (auto refusal = ResolveRemoteSyncChoice(nameMode, WxToUtf8(nameText_->GetValue()),
                                             WxToUtf8(pathText_->GetValue()), chosen)) {
    prompter_->ShowMessage(refusal->message, refusal->title, PromptButtons::Ok, PromptIcon::None);
    (nameMode ? nameText_ : pathText_)->SetFocus();
    return false;
  }
  remotePath_ = chosen;
  return true;
}

void ZVMRemoteSyncFolderDialog::OnModeChanged(wxCommandEvent&) { EnableForMode(); }

void ZVMRemoteSyncFolderDialog::EnableForMode() {
  const bool nameMode = nameRadio_->GetValue();
  nameText_->Enable(nameMode);
  pathText_->Enable(!nameMode);
  browse_->Enable(!nameMode);
}

void ZVMRemoteSyncFolderDialog::OnBrowse(wxCommandEvent&) {
  BucketBrowserDialog browser(this, "Choose Remote Sync Path",
                              "Choose a path in the online disk for files from this sync folder:", "dialogBox");
  browser.GetTree()->Init(manager_, bucketID_);
  browser.Centre(wxBOTH);
  if (browser.ShowModal() == wxID_OK) pathText_->SetValue(browser.GetSelectedPath());
}
