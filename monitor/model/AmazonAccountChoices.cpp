#include "monitor/model/AmazonAccountChoices.h"

#include <strings.h>

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"

namespace {

constexpr const char* kAddMarkerKey = "add";


AmazonAccountChoices::Entry AccountEntry(const ConfigAmazonAccount& account) {
  return {account.nickname.GetValue(), std::make_unique<ConfigAmazonAccount>(account, true)};
}

}  // namespace

bool AmazonAccountChoices::Entry::IsAddMarker() const {
  return account != nullptr && account->accessKey.GetValue() == kAddMarkerKey;
}

AmazonAccountChoices::AmazonAccountChoices(IZVManager& manager, RepairErrorReporter reporter)
    : manager_(manager), reporter_(std::move(reporter)) {}

AmazonAccountChoices::~AmazonAccountChoices() = default;

int AmazonAccountChoices::Populate(const CStr& nickname) {
  entries_.clear();
  entries_.push_back({kManagedAccountName, nullptr});
  try {
    std::unique_ptr<GlobalConfig> configuration(manager_.GetActiveConfiguration());
    const auto& accounts = configuration->amazonAccounts;
    for (ConfigAmazonAccount* a = accounts.GetHead(); a != nullptr; a = accounts.Next(a)) {
      entries_.push_back(AccountEntry(*a));
    }
  } catch (ZVException& e) {
    ReportRepairFailure(e, "AmazonAccountChoices::Populate", "Error obtaining configuration", reporter_);
  }
  for (const auto& account : added_) entries_.push_back(AccountEntry(*account));
  entries_.push_back({kAddAccountEntry, std::unique_ptr<ConfigAmazonAccount>(
                                            ConfigAmazonAccount::Create(CStr(), kAddMarkerKey, CStr()))});

  if (nickname.IsEmpty()) return 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (strcasecmp(entries_[i].text.c_str(), nickname.c_str()) == 0) return static_cast<int>(i);
  }
  return -1;
}

void AmazonAccountChoices::AddAccount(ConfigAmazonAccount* account) { added_.emplace_back(account); }

void AmazonAccountChoices::MoveAddedAccounts(GlobalConfig& configuration) {
  if (added_.empty()) return;
  for (auto& account : added_) configuration.amazonAccounts.Append(account.release());
  added_.clear();
  configuration.amazonAccounts.MarkModified();
}
