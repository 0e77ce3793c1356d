// The "Select Location" dialog of the create-online-disk page: the provider
// (Amazon S3 or, unless withheld, Rackspace Cloud Files) and for Amazon S3
// the region, with the notes of the current choice (StorageLocationChoice.h
// holds the texts and the result table) and a link to the price list on the
// web-services host. It makes no service call; after wxID_OK the caller
// reads GetResult.
#ifndef ZORVIK_MONITOR_WIZARD_ACCOUNTTYPELOCATIONSELECTIONDIALOG_H
#define ZORVIK_MONITOR_WIZARD_ACCOUNTTYPELOCATIONSELECTIONDIALOG_H

#include <wx/dialog.h>

#include <memory>

#include "monitor/model/StorageLocationChoice.h"

class IUrlOpener;
class wxBoxSizer;
class wxComboBox;
class wxFlexGridSizer;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxStaticBitmap;

class AccountTypeLocationSelectionDialog : public wxDialog {
 public:
  // s3AccountType: what "Amazon S3" stands for (1 the managed account, 0 an
  // own one); bucketType: the disk's when the page opened the dialog.
  // opener null: xdg-open.
  AccountTypeLocationSelectionDialog(wxWindow* parent, const wxString& title, int s3AccountType, bool useEurope,
                                     int bucketType, bool cloudFilesDisabled, IUrlOpener* opener = nullptr);
  ~AccountTypeLocationSelectionDialog() override;

  // The account type, location and bucket type of the two choices.
  StorageLocationResult GetResult() const;
  // Shows the notes and flag of the current choices.
  void UpdateDetails();

  wxComboBox* GetProviderChoice() const { return provider_; }
  wxComboBox* GetLocationChoice() const { return location_; }
  wxStaticBitmap* GetFlag() const { return flag_; }
  // The note grid shown.
  StorageNotes GetShownNotes() const { return shown_; }
  wxHyperlinkCtrl* GetPricingLink() const { return pricingLink_; }

 private:
  bool IsCloudFilesChosen() const;
  void OnChoice(wxCommandEvent& event);
  void OnPricingLink(wxHyperlinkEvent& event);

  int s3AccountType_;
  int bucketType_;
  std::unique_ptr<IUrlOpener> ownOpener_;
  IUrlOpener* opener_;
  wxBoxSizer* outer_ = nullptr;
  wxBoxSizer* content_ = nullptr;
  wxComboBox* provider_ = nullptr;
  wxComboBox* location_ = nullptr;
  wxStaticBitmap* flag_ = nullptr;
  wxFlexGridSizer* grids_[3] = {nullptr, nullptr, nullptr};  // by StorageNotes
  StorageNotes shown_ = StorageNotes::AmazonUnitedStates;
  wxHyperlinkCtrl* pricingLink_ = nullptr;
};

#endif  // ZORVIK_MONITOR_WIZARD_ACCOUNTTYPELOCATIONSELECTIONDIALOG_H
