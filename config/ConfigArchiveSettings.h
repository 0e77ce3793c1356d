// ConfigArchiveSettings: which previous versions of files are kept (element
// "archiveConfig"), for an online disk and, when a job asks for its own, for
// a backup job. The online disk applies them when it replaces or deletes a
// file.
#pragma once

#include "config/ConfigItem.h"

class ConfigArchiveSettings : public ConfigAggregate {
 public:
  ConfigArchiveSettings() : ConfigAggregate("archiveConfig") { RegisterItems(); }
  ConfigArchiveSettings(const ConfigArchiveSettings& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        archiveUpdated(source.archiveUpdated, keepModified),
        archiveDeleted(source.archiveDeleted, keepModified),
        maxArchiveSize(source.maxArchiveSize, keepModified),
        maxArchiveCount(source.maxArchiveCount, keepModified),
        enableExcludeTypes(source.enableExcludeTypes, keepModified),
        enableExcludeFolders(source.enableExcludeFolders, keepModified),
        archiveExcludeTypes(source.archiveExcludeTypes, keepModified),
        archiveExcludeFolders(source.archiveExcludeFolders, keepModified) {
    RegisterItems();
  }

  ConfigBool archiveUpdated{"archiveUpdated", true};    // versions of changed files
  ConfigBool archiveDeleted{"archiveDeleted", true};    // versions of deleted files
  ConfigInt maxArchiveSize{"maxArchiveSize", 5000};     // MB; files above get none; < 1 no limit
  ConfigInt maxArchiveCount{"maxArchiveCount", 10};     // versions kept per file
  ConfigBool enableExcludeTypes{"enableExcludeTypes", false};
  ConfigBool enableExcludeFolders{"enableExcludeFolders", false};
  ConfigStringArray archiveExcludeTypes{"archiveExcludeTypes"};      // patterns with "*" and "?"
  ConfigStringArray archiveExcludeFolders{"archiveExcludeFolders"};

 private:
  void RegisterItems() {
    SetItems({&archiveUpdated, &archiveDeleted, &maxArchiveSize, &maxArchiveCount, &enableExcludeTypes,
              &enableExcludeFolders, &archiveExcludeTypes, &archiveExcludeFolders});
  }
};
