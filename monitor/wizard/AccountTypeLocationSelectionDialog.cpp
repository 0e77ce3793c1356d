#include "monitor/wizard/AccountTypeLocationSelectionDialog.h"

#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/AmazonAccountModel.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/ZVImages.h"

namespace {

constexpr int kLocationTextWrap = 400;
constexpr const char* kAmazonS3 = "Amazon S3";
constexpr const char* kCloudFiles = "Rackspace Cloud Files";

wxBitmap Picture(uint32_t* record) { return wxBitmap(ImageFromZpm(record)); }

}  // namespace

AccountTypeLocationSelectionDialog::AccountTypeLocationSelectionDialog(wxWindow* parent, const wxString& title,
                                                                       int s3AccountType, bool useEurope,
                                                                       int bucketType, bool cloudFilesDisabled,
                                                                       IUrlOpener* opener)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialogBox"),
      s3AccountType_(s3AccountType),
      bucketType_(bucketType),
      ownOpener_(opener == nullptr ? std::make_unique<XdgUrlOpener>() : nullptr),
      opener_(opener != nullptr ? opener : ownOpener_.get()) {
  outer_ = new wxBoxSizer(wxVERTICAL);
  content_ = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer* content = content_;
  content->Add(CreateStaticText(this, wxID_ANY,
                                "You can store your data using the Amazon S3 service or the Rackspace Cloud Files "
                                "service.",
                                8, wxFONTWEIGHT_NORMAL, kLocationTextWrap));
  content->AddSpacer(10);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  wxArrayString providers;
  providers.Add(kAmazonS3);
  if (!cloudFilesDisabled) providers.Add(kCloudFiles);
  provider_ = new wxComboBox(this, wxID_ANY, kAmazonS3, wxDefaultPosition, wxDefaultSize, providers, wxCB_READONLY);
  provider_->SetSelection(0);
  row->Add(provider_, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(10);
  wxArrayString regions;
  regions.Add("United States");
  regions.Add("Europe");
  location_ = new wxComboBox(this, wxID_ANY, regions[useEurope ? 1 : 0], wxDefaultPosition, wxDefaultSize, regions,
                             wxCB_READONLY);
  location_->SetSelection(useEurope ? 1 : 0);
  row->Add(location_, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(10);
  flag_ = new wxStaticBitmap(this, wxID_ANY, Picture(ZVImages::us_zpm));
  row->Add(flag_, 0, wxALIGN_CENTER_VERTICAL);
  content->Add(row);
  content->AddSpacer(10);

  for (StorageNotes grid : {StorageNotes::CloudFiles, StorageNotes::AmazonUnitedStates, StorageNotes::AmazonEurope}) {
    auto* notes = new wxFlexGridSizer(2, 5, 5);
    for (const StorageNote& note : GetStorageNotes(grid)) {
      notes->Add(new wxStaticBitmap(this, wxID_ANY,
                                    Picture(note.orange ? ZVImages::bullet_orange_zpm : ZVImages::bullet_green_zpm)),
                 0, wxALIGN_CENTER_VERTICAL);
      notes->Add(CreateStaticText(this, wxID_ANY, note.text, 0, 0, kLocationTextWrap), 0, wxALIGN_CENTER_VERTICAL);
    }
    grids_[static_cast<int>(grid)] = notes;
    content->Add(notes);
  }
  content->AddSpacer(20);
  pricingLink_ = new wxHyperlinkCtrl(this, wxID_ANY, "Click here for full pricing information",
                                     Utf8ToWx(WebServicesPageUrl(kStoragePricingPath)));
  content->Add(pricingLink_);
  outer_->Add(content, 0, wxALL, 10);
  outer_->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizerAndFit(outer_);

  content->Hide(grids_[static_cast<int>(StorageNotes::AmazonUnitedStates)]);
  content->Hide(grids_[static_cast<int>(StorageNotes::AmazonEurope)]);
  shown_ = StorageNotes::CloudFiles;
  Centre(wxBOTH);
  UpdateDetails();

  provider_->Bind(wxEVT_COMBOBOX, &AccountTypeLocationSelectionDialog::OnChoice, this);
  location_->Bind(wxEVT_COMBOBOX, &AccountTypeLocationSelectionDialog::OnChoice, this);
  pricingLink_->Bind(wxEVT_HYPERLINK, &AccountTypeLocationSelectionDialog::OnPricingLink, this);
}

AccountTypeLocationSelectionDialog::~AccountTypeLocationSelectionDialog() = default;

bool AccountTypeLocationSelectionDialog::IsCloudFilesChosen() const { return provider_->GetSelection() == 1; }

StorageLocationResult AccountTypeLocationSelectionDialog::GetResult() const {
  return ResolveStorageLocation(IsCloudFilesChosen(), location_->GetSelection() == 1, s3AccountType_, bucketType_);
}

void AccountTypeLocationSelectionDialog::UpdateDetails() {
  const bool cloudFiles = IsCloudFilesChosen();
  location_->Show(!cloudFiles);
  content_->Show(grids_[static_cast<int>(shown_)], false);
  if (cloudFiles) {
    shown_ = StorageNotes::CloudFiles;
    flag_->Hide();
  } else {
    const bool europe = location_->GetSelection() == 1;
    shown_ = europe ? StorageNotes::AmazonEurope : StorageNotes::AmazonUnitedStates;
    flag_->SetBitmap(Picture(europe ? ZVImages::europeanunion_zpm : ZVImages::us_zpm));
    flag_->Show();
  }
  content_->Show(grids_[static_cast<int>(shown_)], true);
  outer_->Layout();
  Fit();
}

void AccountTypeLocationSelectionDialog::OnChoice(wxCommandEvent& event) {
  UpdateDetails();
  event.Skip();
}

void AccountTypeLocationSelectionDialog::OnPricingLink(wxHyperlinkEvent& event) {
  opener_->Open(WxToUtf8(event.GetURL()));
}
