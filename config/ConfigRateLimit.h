// ConfigRateLimit: a bandwidth limit of one direction (the owner names its
// element: "uploadLimit", "downloadLimit"). The bandwidth limiter of that
// direction reads it.
#pragma once

#include "config/ConfigItem.h"

class ConfigRateLimit : public ConfigAggregate {
 public:
  explicit ConfigRateLimit(const char* name) : ConfigAggregate(name) { RegisterItems(); }
  ConfigRateLimit(const ConfigRateLimit& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        enableLimit(source.enableLimit, keepModified),
        rateLimit(source.rateLimit, keepModified),
        limitTimeRange(source.limitTimeRange, keepModified),
        startTime(source.startTime, keepModified),
        endTime(source.endTime, keepModified) {
    RegisterItems();
  }

  ConfigBool enableLimit{"enableLimit", false};
  ConfigInt rateLimit{"rateLimit", 200};               // kbps
  ConfigBool limitTimeRange{"limitTimeRange", false};  // only between startTime and endTime
  ConfigInt startTime{"startTime", 0};                 // minutes after midnight
  ConfigInt endTime{"endTime", 0};                     // minutes after midnight

 private:
  void RegisterItems() { SetItems({&enableLimit, &rateLimit, &limitTimeRange, &startTime, &endTime}); }
};
