// ZVConfiguration: the values of the older Key=Value settings file, which
// the first versions of the program kept instead of the XML settings file.
//
// ImportLegacySettings (config/LegacySettingsImport.h) reads that file once
// through this class and converts its values into a GlobalConfig. Each line
// holds "Key=Value"; keys are found anywhere in the text (the first
// occurrence counts), so a key written in the middle of a line still counts.
// The whole text may be an older "PROTECT-" text, and single values may be
// "PROTECTED:" values of this account.
//
// Folders in the file were written on a system with drive letters; they are
// turned into local paths as LocalPathFromLegacyPath describes.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// The Key=Value file's name, looked for beside the program and in the
// per-user folder.
inline constexpr const char* kLegacySettingsFileName = "zorvikserver.cfg";

// The drive letter of the older network drive when the file names none:
// the first letter the older version would try; no letters are in use here.
inline constexpr const char* kDefaultLegacyMapDrive = "J";

class ZVConfiguration {
 public:
  // The defaults of the older version (cacheDirectory: "cache" in the
  // service's data folder).
  ZVConfiguration();

  // Reads the file at path and fills the fields from its text. False, with
  // the trace line "Unable to open configuration file: %s" at level 3 and the
  // fields unchanged, when it cannot be opened. Throws as
  // LoadSettingsFromString.
  bool LoadSettingsFromFile(const CStr& path);
  // Fills the fields from the text; a key that does not occur leaves its
  // field unchanged. A "PROTECT-" text is opened first (with loginPassword
  // appended to the key for "PROTECT-STARTUP:"); one that does not open
  // throws 75 "xSettingsPasswordInvalid".
  void LoadSettingsFromString(const CStr& text);

  // The value after the first occurrence of key (the name with its "="), up
  // to the next CR or LF or the end. False when the key does not occur. A
  // "PROTECTED:" value is unprotected; one that cannot be is empty.
  static bool ReadSettingValue(const CStr& text, const char* key, CStr& value);
  // The storage name of an older disk name: a name beginning with "---" is
  // the rest of it; any other is the legacy-layout name under the access key.
  static CStr GetLegacyBucketName(const CStr& name, const CStr& accessKey);

  CStr accessKeyID;
  CStr secretKey;
  CStr loginUsername;
  CStr loginPassword;
  CStr loginTicket;
  CStr bucket;  // the storage name of the disk once read
  int32_t listenPort = 2667;
  CStr cacheDirectory;  // local path with a trailing separator
  int32_t cacheCheckInterval = 120;
  int32_t maxCacheSize = 1000;
  int32_t retryCount = 6;
  int32_t logDuration = 30;
  bool asyncOperations = true;
  bool uploadDsstore = false;
  bool encrypt = false;  // never true without encryptionKey
  bool useSSL = true;
  bool fastCopy = true;
  bool webAccess = false;
  bool updateCheck = true;
  bool enableSyncOverlays = true;
  bool enableSync = true;
  bool uploadResume = false;
  bool deltaUpdates = false;
  bool largeWindows = false;
  int32_t passwordPrompt = 0;
  // Bits of the older archive switch: 0 and 1 keep versions of changed
  // files, 2 and 3 of deleted ones (0 and 2 for file-level backups, 1 and 3
  // for all other writes).
  int32_t archiveFlag = 5;
  int32_t archiveDuration = 60;
  int32_t maxArchiveSize = 5000;
  bool plusFallback = true;
  CStr proxyServer;     // [user ":" password "@"] host ":" port
  CStr encryptionKey;
  CStr decryptionKeys;  // comma-separated
  CStr mapDrive;
  CStr archivePath;
};
