#include "monitor/configure/PreviousVersionsPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "monitor/configure/PrevVerIgnoreFoldersDialog.h"
#include "monitor/configure/PrevVerIgnoreTypesDialog.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/DiskPageTransfers.h"

namespace {

const ConfigPageHeader& PreviousVersionsHeader() { return GetConfigPageHeader(ConfigPageClass::PreviousVersions); }

constexpr const char* kKeepAtLeastOrMostTail = "previous versions of each file (regardless of age)";

// A row of a check box and a button, vertically centred.
wxSizer* CheckButtonRow(wxWindow* parent, const char* label, wxCheckBox*& box, wxWindowID buttonId,
                        const char* buttonLabel) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  box = new wxCheckBox(parent, wxID_ANY, label);
  row->Add(box, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(5);
  row->Add(new wxButton(parent, buttonId, buttonLabel), 0, wxALIGN_CENTER_VERTICAL);
  return row;
}

}  // namespace

PreviousVersionsPanel::PreviousVersionsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                             BucketConfig* bucket, const DiskPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, nullptr), seams_(seams) {}

const char* PreviousVersionsPanel::GetTitle() const { return PreviousVersionsHeader().title; }
wxBitmap PreviousVersionsPanel::GetIcon() const {
  return wxBitmap(ImageFromRecordName(PreviousVersionsHeader().icon));
}
const char* PreviousVersionsPanel::GetDescription() const { return PreviousVersionsHeader().description; }

void PreviousVersionsPanel::CreateControls() {
  SettingsPanel::CreateControls();

  auto* what = new wxStaticBoxSizer(wxVERTICAL, this, "What to keep");
  wxWindow* whatBox = what->GetStaticBox();
  wxBoxSizer* whatContent = AddBoxContent(what);
  keepChanged_ = new wxCheckBox(whatBox, kKeepChangedId, "Keep previous versions of changed files");
  whatContent->Add(keepChanged_, 0, wxALL, 2);
  keepDeleted_ = new wxCheckBox(whatBox, kKeepDeletedId, "Keep previous versions of deleted files");
  whatContent->Add(keepDeleted_, 0, wxALL, 2);

  options_ = new wxPanel(whatBox, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  auto* rows = new wxBoxSizer(wxVERTICAL);
  auto* filesRow = new wxBoxSizer(wxHORIZONTAL);
  filesRow->Add(new wxStaticText(options_, wxID_ANY, "Keep previous versions for:"), 0, wxALIGN_CENTER_VERTICAL);
  filesRow->AddSpacer(5);
  wxArrayString choices;
  choices.Add("All files");
  choices.Add("Simple Backup files only");
  files_ = new wxComboBox(options_, wxID_ANY, choices[1], wxDefaultPosition, wxDefaultSize, choices, wxCB_READONLY);
  files_->SetSelection(1);
  filesRow->Add(files_, 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(filesRow, 0, wxALL, 2);
  rows->Add(CheckSpinRow(options_, "Don't keep previous versions for files over", sizeBox_, sizeSpin_, 1, 1000000,
                         100, "MB in size"),
            0, wxALL, 2);
  rows->Add(CheckButtonRow(options_, "Don't keep certain types of files", typesBox_, kSelectTypesId, "Select Types"),
            0, wxALL, 2);
  rows->Add(CheckButtonRow(options_, "Don't keep files in certain folders", foldersBox_, kSelectFoldersId,
                           "Select Folders"),
            0, wxALL, 2);
  options_->SetSizer(rows);
  whatContent->Add(options_, 0, wxEXPAND | wxLEFT, 20);
  content_->Add(what, 0, wxEXPAND);
  content_->AddSpacer(10);

  auto* howLong = new wxStaticBoxSizer(wxVERTICAL, this, "How long to keep it");
  wxWindow* howLongBox = howLong->GetStaticBox();
  wxBoxSizer* howLongContent = AddBoxContent(howLong);
  howLongContent->Add(CheckSpinRow(howLongBox, "Remove previous versions after", durationBox_, durationSpin_, 1,
                                   10000, 60, "days"),
                      0, wxALL, 2);
  howLongContent->Add(
      CheckSpinRow(howLongBox, "Keep at least", minBox_, minSpin_, 1, 1000, 1, kKeepAtLeastOrMostTail), 0, wxALL, 2);
  howLongContent->Add(
      CheckSpinRow(howLongBox, "Keep at most", maxBox_, maxSpin_, 1, 1000, 5, kKeepAtLeastOrMostTail), 0, wxALL, 2);
  content_->Add(howLong, 0, wxEXPAND);

  Bind(wxEVT_CHECKBOX, &PreviousVersionsPanel::OnKeepOptions, this, kKeepChangedId);
  Bind(wxEVT_CHECKBOX, &PreviousVersionsPanel::OnKeepOptions, this, kKeepDeletedId);
  Bind(wxEVT_BUTTON, &PreviousVersionsPanel::OnSelectTypes, this, kSelectTypesId);
  Bind(wxEVT_BUTTON, &PreviousVersionsPanel::OnSelectFolders, this, kSelectFoldersId);
}

void PreviousVersionsPanel::FollowKeepOptions() {
  options_->Enable(keepChanged_->GetValue() || keepDeleted_->GetValue());
}

void PreviousVersionsPanel::OnKeepOptions(wxCommandEvent&) { FollowKeepOptions(); }

void PreviousVersionsPanel::OnSelectTypes(wxCommandEvent&) {
  PrevVerIgnoreTypesDialog dialog(this);
  dialog.CentreOnParent();
  dialog.Init(dialog_ != nullptr ? dialog_->GetManager() : nullptr, bucket_);
  dialog.ShowModal();
}

void PreviousVersionsPanel::OnSelectFolders(wxCommandEvent&) {
  PrevVerIgnoreFoldersDialog dialog(this, seams_.reporter);
  dialog.CentreOnParent();
  dialog.Init(dialog_ != nullptr ? dialog_->GetManager() : nullptr, bucket_);
  dialog.ShowModal();
}

bool PreviousVersionsPanel::TransferDataToWindow() {
  if (bucket_ == nullptr) return true;
  PreviousVersionsFields fields;
  fields.sizeMB = sizeSpin_->GetValue();
  fields.days = durationSpin_->GetValue();
  fields.minCount = minSpin_->GetValue();
  fields.maxCount = maxSpin_->GetValue();
  LoadPreviousVersionsPage(*bucket_, fields);
  files_->SetSelection(fields.filesIndex);
  keepChanged_->SetValue(fields.keepChanged);
  keepDeleted_->SetValue(fields.keepDeleted);
  sizeBox_->SetValue(fields.sizeChecked);
  sizeSpin_->SetValue(fields.sizeMB);
  typesBox_->SetValue(fields.typesChecked);
  foldersBox_->SetValue(fields.foldersChecked);
  durationBox_->SetValue(fields.durationChecked);
  durationSpin_->SetValue(fields.days);
  minBox_->SetValue(fields.minChecked);
  minSpin_->SetValue(fields.minCount);
  maxBox_->SetValue(fields.maxChecked);
  maxSpin_->SetValue(fields.maxCount);
  FollowKeepOptions();
  return true;
}

bool PreviousVersionsPanel::TransferDataFromWindow() {
  if (bucket_ == nullptr) return true;
  PreviousVersionsFields fields;
  fields.filesIndex = files_->GetSelection();
  fields.keepChanged = keepChanged_->GetValue();
  fields.keepDeleted = keepDeleted_->GetValue();
  fields.sizeChecked = sizeBox_->GetValue();
  fields.sizeMB = sizeSpin_->GetValue();
  fields.typesChecked = typesBox_->GetValue();
  fields.foldersChecked = foldersBox_->GetValue();
  fields.durationChecked = durationBox_->GetValue();
  fields.days = durationSpin_->GetValue();
  fields.minChecked = minBox_->GetValue();
  fields.minCount = minSpin_->GetValue();
  fields.maxChecked = maxBox_->GetValue();
  fields.maxCount = maxSpin_->GetValue();
  StorePreviousVersionsPage(*bucket_, fields);
  return true;
}
