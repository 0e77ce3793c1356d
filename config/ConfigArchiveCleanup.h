// ConfigArchiveCleanup: how long previous versions of files are kept
// (element "archiveCleanupConfig").
#pragma once

#include "config/ConfigItem.h"

class ConfigArchiveCleanup : public ConfigAggregate {
 public:
  ConfigArchiveCleanup() : ConfigAggregate("archiveCleanupConfig") { RegisterItems(); }
  ConfigArchiveCleanup(const ConfigArchiveCleanup& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        minArchiveCount(source.minArchiveCount, keepModified),
        archiveDuration(source.archiveDuration, keepModified) {
    RegisterItems();
  }

  ConfigInt minArchiveCount{"minArchiveCount", 0};  // kept whatever their age; 0 no minimum
  ConfigInt archiveDuration{"archiveDuration", 95};  // days; < 1 never removed by age

 private:
  void RegisterItems() { SetItems({&minArchiveCount, &archiveDuration}); }
};
