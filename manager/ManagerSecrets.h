// ManagerSecrets: the secrets of a settings tree never leave the service,
// and the monitor never has to know them to send a tree back.
//
// Out: a tree the service hands the monitor has every secret item empty
// (storage secret keys of the Amazon accounts and of each online disk, each
// disk's password and older passwords, the login password and ticket, the
// proxy password, the network-share passwords) and a fresh random
// configEncryptionKey. A blanked item that held a value carries the stored
// mark (stored="1"), so the monitor can tell "a key is set" from "no key".
//
// In: an item the monitor sends back empty and unmodified means "unchanged":
// it takes the live value, matched by the access key (Amazon accounts), the
// bucketID (online disks), the job id and the share path (network shares).
// A disk the live tree does not hold keeps its own secret key empty (the
// Amazon account entry of its access key holds it); a disk on the maker's
// storage (account types 1 and 2) takes its password from the account's disk
// list. An item marked modified is the user's new value and stays.
//
// Invariant: a tree that goes out and comes back unchanged, or changed only
// in settings that are not secrets, is saved with every secret the settings
// file held, byte for byte.
#pragma once

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"

class IZVManager;

void ClearConfigurationSecrets(GlobalConfig& configuration);

// incoming: a tree received from the monitor. The live tree is the
// manager's active configuration; without one nothing is taken.
void KeepLiveSecrets(IZVManager& manager, GlobalConfig& incoming);
// incoming: one online disk received from the monitor.
void KeepLiveBucketSecrets(IZVManager& manager, BucketConfig& incoming);

// The same, against a given live tree (null: none); the account's disk list
// is asked of manager only for a new disk that needs it.
void KeepLiveSecrets(const GlobalConfig* live, GlobalConfig& incoming);
void KeepLiveBucketSecrets(IZVManager* manager, const GlobalConfig* live, BucketConfig& incoming);
