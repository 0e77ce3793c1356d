// Import of the older settings: the Key=Value file (ZVConfiguration) and the
// XML file of its one backup job ("BackupConfiguration"), converted once into
// a fresh GlobalConfig.
//
// ZorvikConfigFile::ImportGlobalConfigFromFile runs the import when no
// settings file of the current form exists for the user; the monitor offers
// it at its first start. The result is one online disk on the user's own
// Amazon S3 account (plus a second disk when the job named another bucket),
// the account, the global switches and the backup job with its folders.
//
// Paths: the older files were written on a system with drive letters. Every
// folder and file path they hold goes through LocalPathFromLegacyPath: the
// drive letter and its colon are dropped and backslashes become the local
// separator ("C:\Users\a" becomes "/Users/a"). Network-share paths
// ("\\server\share\...") have no local form: a job folder whose
// directoryName or basePath names one, or a list entry naming one, is left
// out with a trace line at level 2; a cache folder naming one leaves the
// default.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class BackupDirectoryConfig;
class BackupJobConfig;
class GlobalConfig;
class ZXMLDocument;
class ZXMLElement;

// The job file's name, looked for by the per-user location rule.
inline constexpr const char* kLegacyBackupFileName = "zorvikbackup.xml";

// The local form of a path from the older files (see above). False for a
// network-share path, whose local form is empty.
bool LocalPathFromLegacyPath(const CStr& path, CStr& local);

// Converts the older files into config (a fresh tree). False, config
// unchanged, when the Key=Value file is found neither beside the program nor
// in the per-user folder. A "PROTECT-" text that does not open under the
// password throws 75 "xSettingsPasswordInvalid". When the Key=Value file lay
// beside the program, an empty settings file is created there (unless one
// exists), so that the converted settings are saved beside the program.
bool ImportLegacySettings(GlobalConfig& config, const char* password);

// The job of a "BackupConfiguration" document (root name ignoring case), or
// null for another document; its bucket name and upload limit go to the out
// values when the document names them. The caller owns the job.
BackupJobConfig* ReadBackupConfiguration(const ZXMLDocument& document, CStr& bucketName, int32_t& speedLimit);
// One folder from a "BackupJob" element; null for a network-share folder.
// The caller owns it.
BackupDirectoryConfig* ReadBackupJobDirectory(const ZXMLElement* element);
