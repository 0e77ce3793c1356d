#include "monitor/selection/ZVMBackupAdvancedOptionsDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/BucketBrowserDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/BackupSelectionRules.h"

ZVMBackupAdvancedOptionsDialog::ZVMBackupAdvancedOptionsDialog(wxWindow* parent, wxWindowID id,
                                                               const wxString& title, const wxPoint& position,
                                                               const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name) {}

void ZVMBackupAdvancedOptionsDialog::Init(IZVManager* manager, int32_t bucketID, int32_t kind) {
  ZV_ASSERT_TEXT(manager != nullptr, "manager != NULL");
  manager_ = manager;
  bucketID_ = bucketID;
  kind_ = kind;
  const int wrap = GetClientSize().GetWidth() - 40;
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  if (kind == kFileBackupFolder) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Remote Backup Path");
    wxWindow* inside = box->GetStaticBox();
    box->Add(CreateStaticText(inside, wxID_ANY,
                              "Enter the remote path where Zorvik Server Dazived will save this directory's backups.",
                              0, 0, wrap),
             0, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    remotePath_ = new wxTextCtrl(inside, wxID_ANY);
    browse_ = new wxButton(inside, wxID_ANY, "Browse...");
    browse_->Bind(wxEVT_BUTTON, &ZVMBackupAdvancedOptionsDialog::OnBrowse, this);
    row->Add(remotePath_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(browse_, 0, wxALIGN_CENTER_VERTICAL);
    box->Add(row, 0, wxEXPAND | wxALL, 5);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
  } else if (kind == kBlockBackupFolder) {
    unchanged_ = new wxCheckBox(this, wxID_ANY, "Backup files with unchanged modification dates");
    sizer->Add(unchanged_, 0, wxALL, 5);
  }

  const auto wildcardBox = [&](const char* title, const char* text, wxTextCtrl*& field) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
    wxWindow* inside = box->GetStaticBox();
    box->Add(CreateStaticText(inside, wxID_ANY, text, 0, 0, wrap), 0, wxEXPAND | wxALL, 5);
    field = new wxTextCtrl(inside, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 80), wxTE_MULTILINE);
    box->Add(field, 1, wxEXPAND | wxALL, 5);
    sizer->Add(box, 1, wxEXPAND | wxALL, 5);
  };
  wildcardBox("Excluded Folder Wildcards",
              kind == kSyncFolder
                  ? "Enter wildcard expressions, one per line, of subfolders to exclude from this sync."
                  : "Enter wildcard expressions, one per line, of subfolders to exclude from the backup.",
              folderWildcards_);
  wildcardBox("Excluded File Wildcards", "Enter wildcard expressions, one per line, of files to exclude.",
              fileWildcards_);
  sizer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(sizer);
}

bool ZVMBackupAdvancedOptionsDialog::Layout() {
  const bool done = wxDialog::Layout();
  // The opener's layout gives "Browse..." the focus, once it is shown (the
  // toolkit's own layouts, while it sizes the window, must not move it).
  if (kind_ == kFileBackupFolder && browse_ != nullptr && !focusRequested_) {
    focusRequested_ = true;
    CallAfter([this] { browse_->SetFocus(); });
  }
  return done;
}

void ZVMBackupAdvancedOptionsDialog::SetFolderWildcards(const ZorvikStringArray& list) {
  folderWildcards_->SetValue(Utf8ToWx(list.Join("\n")));
}

void ZVMBackupAdvancedOptionsDialog::SetFileWildcards(const ZorvikStringArray& list) {
  fileWildcards_->SetValue(Utf8ToWx(list.Join("\n")));
}

std::unique_ptr<ZorvikStringArray> ZVMBackupAdvancedOptionsDialog::GetWildcards(wxTextCtrl* text) {
  const CStr value = WxToUtf8(text->GetValue());
  // The platform is asked on every call, as the service may have changed.
  return ParseWildcardLines(value, manager_->GetPlatform());
}

CStr ZVMBackupAdvancedOptionsDialog::GetRemotePath() const {
  return kind_ == kFileBackupFolder && remotePath_ != nullptr ? WxToUtf8(remotePath_->GetValue()) : CStr();
}

void ZVMBackupAdvancedOptionsDialog::SetRemotePath(const CStr& path) {
  if (remotePath_ != nullptr) remotePath_->SetValue(Utf8ToWx(path));
}

void ZVMBackupAdvancedOptionsDialog::OnBrowse(wxCommandEvent&) {
  BucketBrowserDialog browser(this, "Choose Remote Backup Path",
                              "Choose a path in the online disk for files from this backup folder:", "dialogBox");
  browser.GetTree()->Init(manager_, bucketID_);
  browser.Centre(wxBOTH);
  if (browser.ShowModal() == wxID_OK) remotePath_->SetValue(browser.GetSelectedPath());
}
