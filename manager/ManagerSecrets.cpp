#include "manager/ManagerSecrets.h"

#include <memory>

#include "config/ConfigAmazonAccount.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"
#include "manager/IZVManager.h"

namespace {

constexpr int kConfigKeyDigits = 32;

bool HasValue(const ConfigString& item) { return !item.IsEmpty(); }
bool HasValue(const ConfigStringArray& item) { return item.GetCount() > 0; }

template <class Visit>
void ForEachBucketSecret(BucketConfig& bucket, Visit& visit) {
  visit(bucket.secretKey);
  visit(bucket.encryptionKey);
  visit(bucket.decryptionKeys);
  for (BackupJobConfig* job = bucket.backupJobs.GetHead(); job != nullptr; job = job->next) {
    for (NetworkShareConfig* share = job->networkShares.GetHead(); share != nullptr; share = share->next) {
      visit(share->password);
    }
  }
}

// Empties a secret item and clears its modified flag, so that the tree sent
// back unchanged reads as "unchanged": the item reads itself from an empty
// element without the modified attribute. An item that held a value keeps
// the stored mark, so the monitor knows a secret is there.
template <class Item>
void Blank(Item& item) {
  const bool held = HasValue(item);
  ZXMLDocument document;
  ZXMLElement* parent = document.AddElement(nullptr, "document", nullptr);
  if (parent == nullptr || parent->AddChild(item.GetName(), "", nullptr) == nullptr) {
    ZV_THROW(xXMLCreationError, "%s", "Unable to clear a secret setting");
  }
  item.LoadFromXML(parent, nullptr, false);
  item.SetStored(held);
}

// Drops the stored mark of an item received from the monitor.
template <class Item>
void Forget(Item& item) {
  item.SetStored(false);
}

// Calls visit on every secret item of the tree.
template <class Visit>
void ForEachSecret(GlobalConfig& configuration, Visit visit) {
  for (ConfigAmazonAccount* account = configuration.amazonAccounts.GetHead(); account != nullptr;
       account = account->next) {
    visit(account->secretKey);
  }
  for (BucketConfig* bucket = configuration.buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    ForEachBucketSecret(*bucket, visit);
  }
  visit(configuration.loginAccount.password);
  visit(configuration.loginTicket);
  visit(configuration.proxyServer.password);
}

// An item the monitor left alone: empty and not marked modified.
bool Untouched(const ConfigString& item) { return item.IsEmpty() && !item.IsModified(); }
bool Untouched(const ConfigStringArray& item) { return item.GetCount() == 0 && !item.IsModified(); }

void Take(ConfigString& item, const ConfigString& live) {
  if (Untouched(item)) item.ForceValue(live.GetValue());
}

void Take(ConfigStringArray& item, const ConfigStringArray& live) {
  if (Untouched(item)) item.EditValues().AppendAll(live.GetValues());
}

void Take(ConfigString& item, const CStr& live) {
  if (Untouched(item)) item.ForceValue(live);
}

template <class T, class Match>
const T* FindIn(const ConfigList<T>& list, Match match) {
  for (const T* element = list.GetHead(); element != nullptr; element = element->next) {
    if (match(*element)) return element;
  }
  return nullptr;
}

void KeepJobSecrets(BackupJobConfig& job, const BucketConfig* liveBucket) {
  const BackupJobConfig* liveJob =
      liveBucket == nullptr ? nullptr : FindIn(liveBucket->backupJobs, [&](const BackupJobConfig& j) {
        return j.backupJobID.GetValue() == job.backupJobID.GetValue();
      });
  if (liveJob == nullptr) return;
  for (NetworkShareConfig* share = job.networkShares.GetHead(); share != nullptr; share = share->next) {
    const NetworkShareConfig* liveShare = FindIn(liveJob->networkShares, [&](const NetworkShareConfig& s) {
      return s.uncPath.GetValue() == share->uncPath.GetValue();
    });
    if (liveShare != nullptr) Take(share->password, liveShare->password);
  }
}

}  // namespace

void ClearConfigurationSecrets(GlobalConfig& configuration) {
  ForEachSecret(configuration, [](auto& item) { Blank(item); });
  char key[kConfigKeyDigits + 1];
  RandomHexString(key, kConfigKeyDigits);
  configuration.configEncryptionKey.ForceValue(CStr(key));
}

void KeepLiveSecrets(const GlobalConfig* live, GlobalConfig& incoming) {
  ForEachSecret(incoming, [](auto& item) { Forget(item); });
  if (live == nullptr) return;
  for (ConfigAmazonAccount* account = incoming.amazonAccounts.GetHead(); account != nullptr;
       account = account->next) {
    Take(account->secretKey, live->GetAmazonSecretKey(account->accessKey.GetValue()));
  }
  for (BucketConfig* bucket = incoming.buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    KeepLiveBucketSecrets(nullptr, live, *bucket);
  }
  Take(incoming.loginAccount.password, live->loginAccount.password);
  Take(incoming.loginTicket, live->loginTicket);
  Take(incoming.proxyServer.password, live->proxyServer.password);
}

void KeepLiveBucketSecrets(IZVManager* manager, const GlobalConfig* live, BucketConfig& incoming) {
  auto forget = [](auto& item) { Forget(item); };
  ForEachBucketSecret(incoming, forget);
  const BucketConfig* liveBucket =
      live == nullptr ? nullptr : FindIn(live->buckets, [&](const BucketConfig& b) {
        return b.bucketID.GetValue() == incoming.bucketID.GetValue() && b.bucketID.GetValue() != 0;
      });
  if (liveBucket != nullptr) {
    Take(incoming.secretKey, liveBucket->secretKey);
    Take(incoming.encryptionKey, liveBucket->encryptionKey);
    Take(incoming.decryptionKeys, liveBucket->decryptionKeys);
    for (BackupJobConfig* job = incoming.backupJobs.GetHead(); job != nullptr; job = job->next) {
      KeepJobSecrets(*job, liveBucket);
    }
    return;
  }
  // A disk the service does not run yet keeps its own secret key empty: a
  // disk reads its storage key from the account entry of its access key, and
  // a key stored with the disk would be moved into the account list (a
  // managed disk's into a made-up own account) and emptied at the next load,
  // changing the settings file without the user doing anything. Its
  // password, which the monitor never sees, comes from the account's disk
  // list.
  const int32_t accountType = incoming.accountType.GetValue();
  if (manager == nullptr || (accountType != atAmazonShared && accountType != atCloudFiles)) return;
  if (!Untouched(incoming.encryptionKey)) return;
  std::unique_ptr<FoundBucketInfoList> found(manager->GetBucketList());
  if (found == nullptr) return;
  for (FoundBucketInfo* info = found->GetHead(); info != nullptr; info = found->Next(info)) {
    if (info->fileName == incoming.bucketName.GetValue() && info->accessKey == incoming.accessKey.GetValue()) {
      Take(incoming.encryptionKey, info->password);
      return;
    }
  }
}

void KeepLiveSecrets(IZVManager& manager, GlobalConfig& incoming) {
  std::unique_ptr<GlobalConfig> live(manager.IsConfigured() ? manager.GetActiveConfiguration() : nullptr);
  KeepLiveSecrets(live.get(), incoming);
}

void KeepLiveBucketSecrets(IZVManager& manager, BucketConfig& incoming) {
  std::unique_ptr<GlobalConfig> live(manager.IsConfigured() ? manager.GetActiveConfiguration() : nullptr);
  KeepLiveBucketSecrets(&manager, live.get(), incoming);
}
