// The entries of the storage account chooser without its window: the managed
// account, the Amazon S3 accounts of the service's configuration, the
// accounts added while the chooser is open, and the entry that adds one.
//
// Invariants:
//   1. Entries are, in order: "Zorvik Managed Account" (no account), the
//      configuration's accounts in list order, the added accounts in order of
//      adding, "Add an S3 Account..." (the add marker, access key "add").
//   2. Added accounts are the model's until MoveAddedAccounts hands them to a
//      configuration; a model destroyed first drops them, so a cancelled
//      chooser sends nothing to the service.
//   3. The entries hold copies; the configuration's copies carry the blank,
//      unchanged secrets the service sends.
// GUI thread only; Populate makes one synchronous manager call.
#ifndef ZORVIK_MONITOR_MODEL_AMAZONACCOUNTCHOICES_H
#define ZORVIK_MONITOR_MODEL_AMAZONACCOUNTCHOICES_H

#include <memory>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class ConfigAmazonAccount;
class GlobalConfig;
class IZVManager;

inline constexpr const char* kManagedAccountName = "Zorvik Managed Account";
inline constexpr const char* kAddAccountEntry = "Add an S3 Account...";

class AmazonAccountChoices {
 public:
  struct Entry {
    CStr text;
    std::unique_ptr<ConfigAmazonAccount> account;  // null: the managed account
    bool IsAddMarker() const;
  };

  // reporter shows a failed configuration request (null: not shown).
  AmazonAccountChoices(IZVManager& manager, RepairErrorReporter reporter);
  ~AmazonAccountChoices();

  // Fills the entries again (the configuration is read anew) and answers the
  // entry to select for nickname: 0 when nickname is empty, else the first
  // entry whose text equals it ignoring case, -1 when none does. A failed
  // configuration request is reported ("Error obtaining configuration") and
  // the configuration's accounts are left out.
  int Populate(const CStr& nickname);

  const std::vector<Entry>& GetEntries() const { return entries_; }
  // Takes account over as added; the caller then populates with its nickname.
  void AddAccount(ConfigAmazonAccount* account);
  // Moves the added accounts, in order, to the end of configuration's
  // amazonAccounts and marks that list modified (nothing without any).
  void MoveAddedAccounts(GlobalConfig& configuration);
  bool HasAddedAccounts() const { return !added_.empty(); }

 private:
  IZVManager& manager_;
  RepairErrorReporter reporter_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<ConfigAmazonAccount>> added_;
};

#endif  // ZORVIK_MONITOR_MODEL_AMAZONACCOUNTCHOICES_H
