#include "monitor/wizard/ExistingBucketsPage.h"

#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/wizard.h>

#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "monitor/wizard/ZVMWizard.h"
#include "net/ZVWebServices.h"

ExistingBucketsPage::ExistingBucketsPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, [this](wxWizardEvent& event) { OnWizardPageChanging(event); });
  Bind(wxEVT_WIZARD_PAGE_CHANGED, &ExistingBucketsPage::OnWizardPageChanged, this);
}

wxString ExistingBucketsPage::GetTitle() { return "Online Disk Selection"; }

wxBitmap ExistingBucketsPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::trashcan_empty_zpm)); }

void ExistingBucketsPage::CreateControls() {
  if (built_) return;
  built_ = true;
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Your storage space can be divided into multiple online disks. We've detected that you "
                             "have one or more disks already on your account. You can choose to use one of your "
                             "existing disks, or create a new one.",
                             8, 0, 400),
            0, wxBOTTOM, 10);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Note that when installing Zorvik Server Dazived on a new computer, you can use your "
                             "existing online disk. You do not need to create a new disk for each computer.",
                             8, 0, 400),
            0, wxBOTTOM, 20);

  auto* existingRow = new wxBoxSizer(wxHORIZONTAL);
  existingRow->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::trashcan_full_zpm))), 0,
                   wxRIGHT, 10);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->SetMinSize(wxSize(200, -1));
  useExisting_ = new wxRadioButton(this, wxID_ANY, "Use an existing online disk", wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
  column->Add(useExisting_);
  wxArrayString placeholder;
  placeholder.Add("LONGBUCKETNAMEOFTYPE (BASICTYPE 2.0)");
  choice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, placeholder);
  choice_->SetSelection(0);
  column->Add(choice_, 0, wxEXPAND | wxLEFT | wxTOP, 20);
  existingRow->Add(column, 1);
  body->Add(existingRow, 0, wxEXPAND | wxBOTTOM, 20);

  auto* newRow = new wxBoxSizer(wxHORIZONTAL);
  newRow->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::trashcan_new_zpm))), 0, wxRIGHT,
              10);
  createNew_ = new wxRadioButton(this, wxID_ANY, "Create a new online disk");
  newRow->Add(createNew_, 0, wxALIGN_CENTER_VERTICAL);
  body->Add(newRow);

  useExisting_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateEnabling(); });
  createNew_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateEnabling(); });
  Layout();
}

void ExistingBucketsPage::UpdateEnabling() { choice_->Enable(useExisting_->GetValue()); }

bool ExistingBucketsPage::TransferDataToWindow() {
  CreateControls();
  choice_->Clear();
  items_.clear();
  // A search that fails is reported here and not taken for an account
  // without disks: the page then stays, with a new disk chosen.
  std::unique_ptr<ZVException> failure;
  wizard->FindExistingBuckets(&failure);
  searchFailed_ = failure != nullptr;
  if (searchFailed_) {
    failure->AddStackFrame(__FILE__, __LINE__, "ExistingBucketsPage::TransferDataToWindow");
    wizard->Report(*failure, "Unable to search for your existing online disks");
  } else {
    items_ = MakeFoundBucketItems(*wizard);
  }
  int noted = -1;
  for (const BucketListItem& item : items_) {
    if (item.foundBucket->fileName == (*currentBucket)->bucketName.c_str()) noted = static_cast<int>(choice_->GetCount());
    choice_->Append(Utf8ToWx(item.label), static_cast<void*>(item.foundBucket));
  }
  if (choice_->GetCount() > 0) choice_->SetSelection(noted >= 0 ? noted : 0);
  if (choice_->GetCount() == 0) wizard->createNewBucket = true;
  const bool existing = choice_->GetCount() > 0 && !wizard->createNewBucket;
  useExisting_->SetValue(existing);
  createNew_->SetValue(!existing);
  UpdateEnabling();
  Layout();
  return true;
}

void ExistingBucketsPage::OnWizardPageChanged(wxWizardEvent& event) {
  if (!searchFailed_ && ShouldSkipPage(static_cast<int>(items_.size()))) frame->PressBackOrNext(event.GetDirection());
}

bool ExistingBucketsPage::TransferDataFromWindow() {
  const int selection = choice_->GetSelection();
  if (useExisting_->GetValue() && selection != wxNOT_FOUND && !items_.empty()) {
    auto* found = static_cast<const FoundBucketInfo*>(choice_->GetClientData(static_cast<unsigned>(selection)));
    ZV_ASSERT_TEXT(found != nullptr, "foundBucket != NULL");
    ChooseSetupBucket(*wizard, found);
  } else {
    ChooseSetupBucket(*wizard, nullptr);
  }
  return true;
}

void ExistingBucketsPage::OnWizardPageChanging(wxWizardEvent& event) {
  if (event.GetDirection() && !LeaveExistingBucketsPage(*wizard)) event.Veto();
}
