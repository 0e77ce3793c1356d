// GlobalConfig: the root of the service's settings tree (element
// "GlobalConfig").
//
// The service's manager owns the active tree and saves it in the settings
// file; the monitor asks for a copy, edits it and sends it back; every
// subsystem reads its settings from it. It holds the machine-wide settings
// (proxy, local port and folders, logging, updates, sync and drive switches,
// security flags, bandwidth limits, the account login, file sharing), the
// storage accounts (amazonAccounts) and the online disks (buckets), which in
// turn hold the backup jobs and sync folders.
//
// Online disks are numbered by a process-wide counter (NextBucketNumber);
// the numbers are unique within one run. A disk's own secret key moves into
// amazonAccounts when the disk is attached (AttachBuckets), so that keys are
// kept once per account.
//
// Invariants:
//   1. Every disk of buckets points to this GlobalConfig once the tree was
//      constructed, copied or loaded, or the disk was added.
//   2. After AttachBuckets no disk holds its own secret key; its key is in
//      the amazonAccounts entry of its access key.
#pragma once

#include <cstdint>

#include "config/BaseConfigFile.h"
#include "config/BucketConfig.h"
#include "config/ConfigAccount.h"
#include "config/ConfigAmazonAccount.h"
#include "config/ConfigItem.h"
#include "config/ConfigProxyServer.h"
#include "config/ConfigRateLimit.h"
#include "config/PublishConfig.h"

// securityFlags bits; other bits are kept as they are.
inline constexpr int32_t kSecurityNoDriveStart = 1;          // drives not started with the disks
inline constexpr int32_t kSecurityPasswordProtected = 2;     // settings file under the login password
inline constexpr int32_t kSecurityMachineKeyProtected = 4;   // settings file under the machine key
inline constexpr int32_t kSecurityConfigurePassword = 8;     // the monitor asks the password before configuring
inline constexpr int32_t kSecurityMonitorPassword = 16;      // a monitor must present the password

// Nickname of the account made from a disk's own secret key.
inline constexpr const char* kMovedAccountNickname = "My Amazon S3 Account";

// The default folder of the local caches: "server-cache" in the service's
// data folder, with a trailing separator.
CStr GetDefaultCacheDirectory();

class GlobalConfig : public BaseConfigFile {
 public:
  // The defaults, unmodified: fresh random configEncryptionKey and
  // configGUID (32 hex digits each), the default cache folder and the
  // computer's name.
  GlobalConfig();
  // A separate tree; configEncryptionKey always starts unmodified; the
  // buckets are attached without renumbering.
  GlobalConfig(const GlobalConfig& source, bool keepModified);

  // Reads the element as a group, then AttachBuckets(renumber); an empty
  // computerName then gets the computer's name.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;

  // For each disk in list order: it points here; with renumber it gets the
  // next disk number; a disk's own secret key moves into amazonAccounts.
  void AttachBuckets(bool renumber);
  // Takes ownership of bucket: it points here, gets the next disk number and
  // is appended; the list is marked modified. A duplicate (same name and
  // access key) is traced at level 4 and added all the same.
  void AddBucket(BucketConfig* bucket);

  // The first disk whose bucketName equals the text byte for byte, or null.
  BucketConfig* FindBucket(const char* name) const;
  // The first disk whose drive holds the local path: the path is the drive's
  // mountPath or lies below it, or, for a disk without mountPath, begins with
  // its mapDrive.
  bool FindBucketForMappedDrivePath(const char* localPath, BucketConfig*& bucket) const;
  // The secretKey of the first account whose accessKey equals the text byte
  // for byte; empty when none.
  CStr GetAmazonSecretKey(const CStr& key) const;
  // True without disks; else true when some disk has a layout other than
  // compat and sync not switched off.
  bool IsSyncAllowed() const;
  // Switches sync off (without marking it) when IsSyncAllowed is false, then
  // enforces each disk's disabled features.
  void ApplyDisabledFeatures();

  uint32_t GetSecurityFlags() const override { return static_cast<uint32_t>(securityFlags.GetValue()); }
  CStr GetUserPassword() const override { return loginAccount.password.GetValue(); }

  // The next disk number of this process: 1 for the first call.
  static int32_t NextBucketNumber();

  ConfigString configGUID{"configGUID"};
  ConfigProxyServer proxyServer{"proxyServer"};
  ConfigInt listenPort{"listenPort", 2667};
  ConfigString cacheDirectory{"cacheDirectory"};
  ConfigInt logDuration{"logDuration", 30};  // days
  ConfigBool largeWindows{"largeWindows", false};
  ConfigBool useSSL{"useSSL", true};
  ConfigAccount loginAccount;
  ConfigBool enableUpdateCheck{"enableUpdateCheck", true};
  ConfigBool enableSyncOverlays{"enableSyncOverlays", true};
  ConfigBool enableUpdateInstall{"enableUpdateInstall", false};
  ConfigBool enableSync{"enableSync", true};
  ConfigInt passwordPrompt{"passwordPrompt", 0};  // older form of securityFlags
  ConfigInt securityFlags{"securityFlags", 0};
  ConfigString computerName{"computerName"};
  ConfigBool useFileSystemDriver{"useFileSystemDriver", true};
  // Windows before Vista only: false on this system.
  ConfigBool useFileSystemNetworkRedirector{"useFileSystemNetworkRedirector", false};
  ConfigBool enableDebugMode{"enableDebugMode", false};
  ConfigBool useServiceNet{"useServiceNet", false};
  ConfigBool sendGrowlNotifications{"sendGrowlNotifications", false};
  ConfigRateLimit uploadLimit{"uploadLimit"};
  ConfigRateLimit downloadLimit{"downloadLimit"};
  ConfigList<ConfigAmazonAccount> amazonAccounts{"amazonAccounts"};
  ConfigList<BucketConfig> buckets{"buckets"};
  ConfigString loginTicket{"loginTicket"};
  PublishConfig publishConfig;
  ConfigBool subAccountFlag{"subAccountFlag", false};
  // The P-256 public key (hex) a downloaded installer's signature must
  // verify against before it runs; empty: updates are only reported.
  ConfigString updatePublicKey{"updatePublicKey"};

 private:
  void RegisterItems();
  // The account entry of an access key, or null.
  ConfigAmazonAccount* FindAmazonAccount(const CStr& key) const;
};
