#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>

#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

ZVMRemoteFolderChooserDialog::ZVMRemoteFolderChooserDialog(IZVManager* manager, wxWindow* parent,
                                                           const wxString& title, const wxString& message,
                                                           const wxSize& size, const wxString& name,
                                                           const CStr& serviceName, RepairErrorReporter reporter,
                                                           IUserPrompter* prompter)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, size, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, name),
      ownPrompter_(this) {
  ZV_ASSERT_TEXT(manager != nullptr, "manager != NULL");
  model_ = std::make_unique<RemoteFolderChooserModel>(*manager, prompter != nullptr ? *prompter : ownPrompter_,
                                                      ReporterOrErrorDialog(std::move(reporter)), serviceName);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(CreateStaticText(this, wxID_ANY, WxToUtf8(message).c_str(), 0, 0, 0), 0, wxALL, 5);

  auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
  pathBox_ = new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            wxCB_DROPDOWN | wxCB_READONLY, wxDefaultValidator, "comboBox");
  pathRow->Add(pathBox_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  upButton_ = new wxBitmapButton(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::folder_up_zpm)), wxDefaultPosition,
                                 wxDefaultSize, wxBU_AUTODRAW, wxDefaultValidator, "button");
  upButton_->Disable();
  pathRow->Add(upButton_, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(pathRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

  list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL,
                         wxDefaultValidator, "listCtrl");
  list_->SetMinSize(wxSize(100, 150));
  list_->InsertColumn(0, "Folders", wxLIST_FORMAT_LEFT, 200);
  auto* images = new wxImageList(16, 16, true, 1);
  images->Add(wxBitmap(ImageFromZpm(ZVImages::folder_zpm)));
  list_->AssignImageList(images, wxIMAGE_LIST_SMALL);
  sizer->Add(list_, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* newFolder = new wxButton(this, wxID_ANY, "New Folder");
  buttons->Add(newFolder, 0, wxRIGHT, 5);
  buttons->AddStretchSpacer();
  buttons->Add(CreateOkCancelRow(this), 0);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

  SetSizer(sizer);
  SetSize(size);
  Layout();
  CentreOnParent();

  upButton_->Bind(wxEVT_BUTTON, &ZVMRemoteFolderChooserDialog::OnFolderUp, this);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &ZVMRemoteFolderChooserDialog::OnListActivate, this);
  pathBox_->Bind(wxEVT_COMBOBOX, &ZVMRemoteFolderChooserDialog::OnPathSelected, this);
  newFolder->Bind(wxEVT_BUTTON, &ZVMRemoteFolderChooserDialog::OnCreateFolder, this);
}

int ZVMRemoteFolderChooserDialog::ShowModal() {
  WX_HOOK_MODAL_DIALOG();
  return wxDialog::ShowModal();
}

bool ZVMRemoteFolderChooserDialog::TransferDataToWindow() {
  model_->Open();
  ShowFolder();
  return true;
}

bool ZVMRemoteFolderChooserDialog::TransferDataFromWindow() {
  result_ = model_->Result(SelectedRow());
  return true;
}

wxString ZVMRemoteFolderChooserDialog::GetSelectedPath() const {
  return Utf8ToWx(result_.IsEmpty() ? model_->CurrentPath() : result_);
}

int32_t ZVMRemoteFolderChooserDialog::SelectedRow() const {
  return static_cast<int32_t>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void ZVMRemoteFolderChooserDialog::ShowFolder() {
  list_->Freeze();
  list_->DeleteAllItems();
  long row = 0;
  for (const CStr& folder : model_->Folders()) list_->InsertItem(row++, Utf8ToWx(folder), 0);
  list_->Thaw();
  pathBox_->Clear();
  for (const CStr& item : model_->PathItems()) pathBox_->Append(Utf8ToWx(item));
  pathBox_->SetSelection(0);
  upButton_->Enable(model_->CanGoUp());
  result_.Empty();
}

void ZVMRemoteFolderChooserDialog::OnFolderUp(wxCommandEvent&) {
  model_->GoUp();
  ShowFolder();
}

void ZVMRemoteFolderChooserDialog::OnListActivate(wxListEvent&) {
  const int32_t row = SelectedRow();
  if (row < 0) return;
  model_->Enter(row);
  ShowFolder();
}

void ZVMRemoteFolderChooserDialog::OnPathSelected(wxCommandEvent& event) {
  model_->Climb(event.GetSelection());
  ShowFolder();
}

void ZVMRemoteFolderChooserDialog::OnCreateFolder(wxCommandEvent&) {
  if (model_->CreateFolder()) ShowFolder();
}
