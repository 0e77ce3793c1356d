// PublishConfig: file sharing (element "PublishConfig").
#pragma once

#include "config/ConfigItem.h"

class PublishConfig : public ConfigAggregate {
 public:
  PublishConfig() : ConfigAggregate("PublishConfig") { RegisterItems(); }
  PublishConfig(const PublishConfig& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        publishActive(source.publishActive, keepModified),
        bucketID(source.bucketID, keepModified),
        timeToLive(source.timeToLive, keepModified) {
    RegisterItems();
  }

  ConfigBool publishActive{"publishActive", false};
  ConfigInt bucketID{"bucketID", 0};  // bucketID of the disk receiving shared files
  ConfigInt timeToLive{"timeToLive", 7};

 private:
  void RegisterItems() { SetItems({&publishActive, &bucketID, &timeToLive}); }
};
