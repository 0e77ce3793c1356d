#include "monitor/configure/PrevVerIgnoreTypesDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/DiskPageTransfers.h"

void CheckPrevVerDialogInputs(const IZVManager* manager, const BucketConfig* bucket, const char* function) {
  const char* missing = manager == nullptr ? "manager != NULL" : bucket == nullptr ? "bucketConfig != NULL" : nullptr;
  if (missing != nullptr) {
    throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, function, "xAssertFailed", nullptr, CStr(missing));
  }
}

wxSizer* PrevVerDialogButtons(wxDialog* dialog) { return CreateOkCancelRow(dialog); }

PrevVerIgnoreTypesDialog::PrevVerIgnoreTypesDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Previous Versions Configuration: Excluded File Types", wxDefaultPosition,
               wxSize(400, 400), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialogBox") {}

void PrevVerIgnoreTypesDialog::Init(IZVManager* manager, BucketConfig* bucket) {
  CheckPrevVerDialogInputs(manager, bucket, "PrevVerIgnoreTypesDialog::Init");
  manager_ = manager;
  bucket_ = bucket;

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* intro = new wxStaticText(this, wxID_ANY,
                                 "Enter file types to exclude one per line in the space below.  For example: "
                                 "\"*.bak\".  Zorvik Server Dazived will not store previous versions of files "
                                 "that match.");
  intro->Wrap(380);
  top->Add(intro, 0, wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddSpacer(50);
  text_ = new wxTextCtrl(this, kTypesTextId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  row->Add(text_, 1, wxEXPAND | wxALL, 10);
  row->AddSpacer(50);
  top->Add(row, 1, wxEXPAND);
  top->Add(new wxStaticText(this, wxID_ANY, "Wildcards such as '*' and '?' are accepted."), 0, wxALIGN_CENTER_HORIZONTAL);
  top->Add(PrevVerDialogButtons(this), 0, wxALIGN_RIGHT);
  SetSizer(top);
  Layout();
}

bool PrevVerIgnoreTypesDialog::TransferDataToWindow() {
  if (bucket_ == nullptr) return true;
  text_->ChangeValue(Utf8ToWx(ExcludedTypesText(bucket_->archiveConfig.archiveExcludeTypes.GetValues())));
  return true;
}

bool PrevVerIgnoreTypesDialog::TransferDataFromWindow() {
  if (bucket_ == nullptr) return true;
  ZorvikStringArray patterns;
  for (const CStr& pattern : ExcludedTypesFromText(WxToUtf8(text_->GetValue()))) patterns.Add(pattern);
  bucket_->archiveConfig.archiveExcludeTypes.SetValues(patterns);
  return true;
}
