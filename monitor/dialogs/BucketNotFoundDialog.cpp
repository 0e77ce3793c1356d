#include "monitor/dialogs/BucketNotFoundDialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <utility>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/RepairDialogResults.h"

BucketNotFoundDialog::BucketNotFoundDialog(wxWindow* parent, const char* name, IZVManager* manager,
                                           IUserPrompter* prompter, RepairErrorReporter reporter)
    : RepairDialogBase(parent, wxID_ANY, "Online Disk Not Found", wxDefaultPosition, wxSize(600, 400),
                       wxDEFAULT_DIALOG_STYLE),
      model_(name, *manager, prompter != nullptr ? *prompter : wxPrompter_, ReporterOrErrorDialog(std::move(reporter))) {}

void BucketNotFoundDialog::Init() {
  if (!model_.Prepare()) {
    SetReturnCode(kRepairExitNow);
    return;
  }
  ready_ = true;
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(this, wxID_ANY, Utf8ToWx(model_.Explanation()));
  text->Wrap(GetClientSize().x - 20);
  outer->Add(text, 0, wxEXPAND | wxALL, 10);
  outer->AddSpacer(10);
  if (model_.HasDisksToOffer()) {
    listBox_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                             wxDefaultValidator, "listBox");
    for (const CStr& line : model_.Lines()) listBox_->Append(Utf8ToWx(line));
    outer->Add(listBox_, 1, wxEXPAND | wxALL, 10);
  }
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (const BucketNotFoundModel::Button& button : model_.Buttons()) {
    row->Add(new wxButton(this, button.id, button.label), 0, wxALL, 5);
  }
  outer->Add(row, 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizer(outer);
  Bind(wxEVT_BUTTON, &BucketNotFoundDialog::OnButton, this);
  CentreOnScreen();
  Fit();
}

int BucketNotFoundDialog::ShowModal() {
  if (!ready_) return kRepairExitNow;  // nothing to show
  return RepairDialogBase::ShowModal();
}

const FoundBucketInfo* BucketNotFoundDialog::GetSelectedDisk() const {
  return listBox_ != nullptr ? model_.DiskAt(listBox_->GetSelection()) : nullptr;
}

void BucketNotFoundDialog::OnButton(wxCommandEvent& event) {
  const int result = model_.OnButton(event.GetId(), listBox_ != nullptr ? listBox_->GetSelection() : -1);
  if (result != 0) Finish(result);
}
