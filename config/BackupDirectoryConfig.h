// BackupDirectoryConfig: one folder of a backup job, or one sync folder of
// an online disk (element "BackupDirectoryConfig").
//
// Folders are numbered by one process-wide counter (NextDirectoryNumber),
// separate from those of jobs and online disks; a job draws fresh numbers for
// its folders when it is loaded with renumbering and when a folder is added.
// basePath is normalised on every read: local separators only, no doubled
// separators, a separator at the start and at the end ("/" for an empty
// path).
#pragma once

#include <cstdint>

#include "config/ConfigItem.h"

class BackupJobConfig;

// How a folder is selected. For 0 and 1, fileList holds the type list:
// extensions with their dot (".doc") and file-type group placeholders
// ("GROUP-5", see FormatFileTypeGroupEntry of the backup search).
enum IncludeTypeSetting : int32_t {
  onlyFileTypes = 0,       // only files whose extension is in the type list
  allExceptFileTypes = 1,  // every file but those whose extension is in it
  itsWholeFolder = 2,      // every file, with the folder's exclusion lists
  allFiles = itsWholeFolder,
  listOfFiles = 3,  // only the files named in fileList; no subfolders
  noFiles = 4,      // no file of the folder (its subfolders are still walked)
};

// Direction of a sync folder.
enum DirectionSetting : int32_t {
  dsBothWays = 0,
  dsLocalToOnline = 1,  // the online copy follows the local folder
  dsOnlineToLocal = 2,  // the local folder follows the online copy
};

class BackupDirectoryConfig : public ConfigAggregate {
 public:
  BackupDirectoryConfig();
  // The copy's owner is null until its job sets it.
  BackupDirectoryConfig(const BackupDirectoryConfig& source, bool keepModified);

  // Reads the element as a group, then normalises basePath (without touching
  // its flag: the form of a path is not a change of it).
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;

  // A new folder read from a text holding its element under the root (no
  // key, no renumbering); the caller owns it. Text that is not XML throws 10
  // "xXMLParseFailed", "Unable to parse backup dir config: %s".
  static BackupDirectoryConfig* CreateFromXML(const CStr& text);

  // The normalised form of a base path.
  static CStr NormaliseBasePath(const CStr& path);
  // The next folder number of this process: 1 for the first call.
  static int32_t NextDirectoryNumber();

  ConfigString directoryName{"directoryName"};
  ConfigInt backupDirectoryID{"backupDirectoryID", 0};
  ConfigBool includeSubdirs{"includeSubdirs", true};
  ConfigBool alwaysBackup{"alwaysBackup", false};
  ConfigString basePath{"basePath"};
  ConfigStringArray fileList{"fileList"};
  ConfigEnum<IncludeTypeSetting> includeType{"includeType", itsWholeFolder};
  ConfigStringArray excludeDirectories{"excludeDirectories"};
  ConfigStringArray excludeFiles{"excludeFiles"};
  ConfigStringArray excludeDirectoriesWildcard{"excludeDirectoriesWildcard"};
  ConfigStringArray excludeFilesWildcard{"excludeFilesWildcard"};
  ConfigEnum<DirectionSetting> syncDirection{"syncDirection", dsBothWays};

  // The job whose backupDirectories holds this folder; null for sync folders.
  BackupJobConfig* backupJobConfig = nullptr;
  // Links of the owning list.
  BackupDirectoryConfig* prev = nullptr;
  BackupDirectoryConfig* next = nullptr;

 private:
  void RegisterItems();
};
