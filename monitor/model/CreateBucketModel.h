// The create-online-disk page of the setup wizards without its window: it
// settles the storage account and location of the wizard's current disk
// record, proposes a name, and on Next checks the name, asks for
// confirmation, refuses a name the account already uses and, for standard
// security, creates the disk (WizardBucket::CreateNewBucket). A high-security
// disk is created by the password page once its password is known
// (LeaveNewPasswordPage).
//
// Invariants:
//   1. account (the copy of the chosen own Amazon S3 account) is set exactly
//      while the record's account type is 0 and the account was found; null
//      stands for the managed account.
//   2. Leave creates nothing unless the name passed the rules, the person
//      said Yes, no disk of the same account bears the name, and the record
//      is consistent (account type 0 has its account).
//   3. A failed search for the account's disks is reported once per account
//      chosen; the name is then not numbered and not checked for duplicates.
// Messages go through the wizard's prompter, progress and reports through its
// feedback. GUI thread only; every manager call is synchronous.
#ifndef ZORVIK_MONITOR_MODEL_CREATEBUCKETMODEL_H
#define ZORVIK_MONITOR_MODEL_CREATEBUCKETMODEL_H

#include <memory>

#include "core/CStr.h"
#include "monitor/model/StorageLocationChoice.h"

class AmazonAccountChoices;
class ConfigAmazonAccount;
class WizardBucket;
class ZVMSetupWizard;

inline constexpr const char* kSearchFailedText = "Unable to search for your existing online disks";

class CreateBucketModel {
 public:
  explicit CreateBucketModel(ZVMSetupWizard& wizard);
  ~CreateBucketModel();

  // What the name field shows at a showing.
  struct NameProposal {
    CStr name;
    bool keepField = false;  // the entered name: the field's state stays
    bool openField = false;  // a numbered name: the field opens for editing
  };
  // Each time the page is shown: an undecided account becomes the first own
  // account of the configuration, else the maker's default storage kind;
  // the name is the entered one, a numbered default or the default. A failed
  // configuration request is thrown with this frame added.
  NameProposal PrepareShowing();

  // "Zorvik Managed Account" or the own account's nickname.
  CStr GetAccountDisplayName() const;
  bool IsAccountRowShown() const;
  CStr GetLocationText() const;
  bool IsHighSecurityOffered() const;

  // The location dialog's arguments and result.
  int GetS3AccountType() const { return account_ != nullptr ? 0 : 1; }
  bool UsesEurope() const;
  bool IsCloudFilesDisabled() const { return cloudFilesDisabled_; }
  void ApplyLocation(const StorageLocationResult& result);

  // After the account chooser's OK: its added accounts go to the service
  // (Reconfigure), then chosen (null: the managed account) becomes the
  // record's account and the account's disks are searched again. A failure
  // to hand over the accounts is reported and keeps the previous account;
  // false then.
  bool ApplyAccountChoice(AmazonAccountChoices& choices, const ConfigAmazonAccount* chosen);

  // What the page holds when it is left, either way.
  void TakeEntries(const CStr& name, bool highSecurity);
  // Leaving forward; false keeps the page.
  bool Leave();

  const ConfigAmazonAccount* GetAccount() const { return account_.get(); }

 private:
  WizardBucket& Bucket() const;
  // FindExistingBuckets with the failure reported once per account.
  bool SearchDisks();

  ZVMSetupWizard& wizard_;
  std::unique_ptr<ConfigAmazonAccount> account_;
  bool cloudFilesDisabled_ = false;
  bool searchFailureReported_ = false;
};

// The password page of a new high-security disk, left forward with the
// panel's password and whether its confirmation matched: refuses differing
// entries ("Password mismatch") and an empty password ("No password
// supplied"), else keeps the password in the current record and creates the
// disk under the wizard's new name. false keeps the page.
bool LeaveNewPasswordPage(ZVMSetupWizard& wizard, const CStr& password, bool confirmed);

#endif  // ZORVIK_MONITOR_MODEL_CREATEBUCKETMODEL_H
