// ZorvikConfigFile: the settings file "zorvikserver-settings.xml" and the
// XML text form of a settings tree.
//
// The service's manager loads, saves and copies the settings file through
// these functions; the settings copies that travel between the monitor and
// the service are made and read by SaveConfigToBuffer and
// LoadConfigFromBuffer; the monitor asks whether a settings file of an older
// per-user installation exists and imports it. All operations are static;
// the only state is the name of the file read or written last, and the
// process's options (below).
//
// Forms of the text:
//   plain     <configuration> with "configEncryptionKey" (when not empty) and
//             the tree's element, its "ENCRYPTED:" values under that key
//   envelope  <protectedConfig> with "userKey", "machineKey", "configData":
//             the plain text under a fresh random data key, the data key
//             under the user password and/or the machine key; written to the
//             settings file when the tree's security flags have bit 1 or 2
//   older     "PROTECT-" text under the legacy settings key (read only)
//
// Where a name is looked for (the location rules): a name beginning with the
// separator is used as it is; otherwise the program's folder when the file
// exists there (a standalone set-up keeps its settings beside the program),
// else the per-user folder (location 1, older per-user installations) or the
// service's data folder /var/lib/zorvik/ (location 2, the service's file).
//
// Invariants:
//   1. The settings file is only ever replaced whole (temporary file in the
//      same folder, synced, renamed): after a crash or a failed save, it is
//      the previous file or the new one, never a part.
//   2. The settings file and its numbered copies are created 0600 (they hold
//      configEncryptionKey next to the values it protects); the service's
//      data folder is 0700.
//   3. Numbered copies ("-backup-%d", from 0) are never overwritten: each
//      BackupConfigFile adds the number after the highest one there and
//      keeps only the newest kKeptConfigBackups copies.
//   4. Loading never writes: a file that cannot be read, parsed or opened
//      stays on disk as it was.
//
// Threads: the remembered name and the options are lock-guarded; the other
// functions hold no lock and work on the caller's tree (the manager
// serialises its own calls).
#pragma once

#include <cstdint>

#include "config/BaseConfigFile.h"
#include "core/CStr.h"
#include "core/ZorvikSecurityUtil.h"

class GlobalConfig;

inline constexpr const char* kDefaultConfigFileName = "zorvikserver-settings.xml";
// Appended to the settings file's name, with the copy's number, for the
// numbered copies.
inline constexpr const char* kConfigBackupSuffix = "-backup-%d";
// How many numbered copies BackupConfigFile keeps (the newest).
inline constexpr int32_t kKeptConfigBackups = 5;

// The location rules.
inline constexpr int32_t kConfigLocationUser = 1;      // the per-user folder
inline constexpr int32_t kConfigLocationAllUsers = 2;  // the service's data folder

// The longest resolved path and remembered name, in bytes.
inline constexpr uint32_t kMaxConfigPathLength = 1023;
// The largest settings file read, in bytes, checked before reading (a
// settings file of thousands of folders is far below it).
inline constexpr int64_t kMaxSettingsFileBytes = 16 * 1024 * 1024;

// The default key of the older "PROTECT-" texts: 32 hex digits generated
// for this project from a random source (openssl rand -hex 16). Files
// written under another key are read by setting legacySettingsKey to it.
inline constexpr const char* kDefaultLegacySettingsKey = "9b7decc658599cd0243903523da7d04a";

struct ZorvikConfigFileOptions {
  CStr legacySettingsKey = kDefaultLegacySettingsKey;
  // The machine key of the envelope's "machineKey".
  ZorvikMachineKeyOptions machineKey;
  // The program's folder with a trailing separator; empty: the folder of the
  // running program. The per-user and data folders are those of
  // core/ZorvikSystemInfo.h (which tests point elsewhere).
  CStr programFolder;
};

class ZorvikConfigFile {
 public:
  static void SetOptions(const ZorvikConfigFileOptions& options);
  static ZorvikConfigFileOptions GetOptions();

  // The remembered name, cut to kMaxConfigPathLength bytes (at a character
  // boundary). A null name is 89 "xAssertFailed" ("fileName != NULL").
  static void SetLastConfigFileName(const char* fileName);
  static CStr GetLastConfigFileName();

  // The path of a name by the location rule. Throws 14 "xInvalidDirectory"
  // ("Invalid location") for another location and 13 "xInvalidFilename" for
  // a null name or a path longer than kMaxConfigPathLength bytes.
  static CStr GetConfigFilePath(const char* name, int32_t location);
  // Whether the name exists by the per-user location rule.
  static bool ConfigFileExists(const char* name);

  // Reads the file by the location rule into config (remembering its path
  // first). False when it does not exist, or holds XML that is not a
  // settings document (traced at level 3). Throws 31
  // "xSettingsDataPermissions" (details: the path) when it exists but cannot
  // be read, or is not one of this user's own regular files ("<path> is not
  // a regular file", "<path> is a symbolic link", "<path> belongs to another
  // user (uid N)", "<path> can be written by other users (mode 0NNN)"; it is
  // opened without following a link and without blocking, so a FIFO there
  // never hangs the caller), or is larger than kMaxSettingsFileBytes ("<path>
  // is larger than 16 MiB"), and what LoadConfigFromBuffer throws. A failed load leaves config partly
  // filled.
  static bool LoadConfigFromFile(const char* name, BaseConfigFile& config, const char* password, bool ignoreKeyErrors,
                                 int32_t location);
  // Reads a settings text of any form into config; text is replaced by its
  // plain form when it was encrypted. False for XML that is not a settings
  // document (its root holds no element of the tree). Throws:
  //   75 "xSettingsPasswordInvalid"  older text not opening; envelope whose
  //                                  data key opens under neither the
  //                                  password nor the machine key ("Bad user
  //                                  or machine key"), or whose data does not
  //                                  open ("Bad settings decryption key")
  //   30 "xCorruptedSettingsData"    not XML ("Error parsing settings file:
  //                                  %s", the parser's message)
  //   40 "xSettingsDecryptionFailed" a "PROTECTED:" configEncryptionKey that
  //                                  cannot be unprotected, unless
  //                                  ignoreKeyErrors (the key is then kept
  //                                  as it was)
  // renumber draws fresh disk, job and folder numbers (files); copies keep
  // those of their disks and jobs.
  static bool LoadConfigFromBuffer(CStr& text, BaseConfigFile& config, const char* password, bool ignoreKeyErrors,
                                   bool renumber);
  // The plain form; with protect, the envelope when the security flags ask
  // for one. Throws 111 "xXMLCreationError" and the cipher's failures.
  static CStr SaveConfigToBuffer(const BaseConfigFile& config, bool protect);
  // Replaces the file found by the location-2 rule with the tree (envelope
  // when asked for), remembering its path. Throws 15 "xFileOpenFailed",
  // "Unable to open settings file: %s (%s - %d)" (path, system text, errno)
  // when it cannot be written; the previous file is then unchanged.
  static void SaveConfigToFile(const char* name, const BaseConfigFile& config);
  // Copies the file (location-2 rule) to the number after the highest copy
  // there and removes the copies beyond the newest kKeptConfigBackups; does
  // nothing when the file does not exist. Throws 174 "xConfigBackupFailed",
  // "Unable to backup configuration file".
  static void BackupConfigFile(const char* name);

  // A fresh tree read from the file (location 2; null name: the default
  // name). Null when the file does not exist or is not a settings document.
  // The caller owns the result. Throws as LoadConfigFromFile.
  static GlobalConfig* LoadGlobalConfigFromFile(const char* password, bool ignoreKeyErrors, const char* name);
  // A fresh tree read from "zorvikserver-settings.xml" by the per-user rule,
  // or, when there is none, converted from the older settings
  // (ImportLegacySettings); null when neither exists. The caller owns it.
  static GlobalConfig* ImportGlobalConfigFromFile(const char* password);

  // Opens an older "PROTECT-" text: the part after the first ":" (all of it
  // without one) under the legacy settings key, with password appended to the
  // key for "PROTECT-STARTUP:" texts. False, plain untouched, when it does
  // not open.
  static bool OpenLegacyText(const CStr& text, const char* password, CStr& plain);
  // True for a text in the older form.
  static bool IsLegacyText(const CStr& text);

 private:
  // Replaces an older text by its plain form; 75 "xSettingsPasswordInvalid"
  // when it does not open.
  static void DecryptLegacyConfig(CStr& text, const char* password);
  // Replaces an envelope by its plain form; other texts stay.
  static void Decrypt25Config(CStr& text, const char* password);
};
