// NetworkShareConfig: the credentials a backup job uses for one network
// share it reads (element "NetworkShareConfig"). The password is stored
// under the settings key.
#pragma once

#include "config/ConfigItem.h"

class NetworkShareConfig : public ConfigAggregate {
 public:
  NetworkShareConfig() : ConfigAggregate("NetworkShareConfig") { RegisterItems(); }
  // A copy always starts with every flag false.
  NetworkShareConfig(const NetworkShareConfig& source)
      : ConfigAggregate(source, false),
        uncPath(source.uncPath, false),
        username(source.username, false),
        password(source.password, false) {
    RegisterItems();
  }

  ConfigString uncPath{"uncPath"};
  ConfigString username{"username"};
  ConfigEncryptedString password{"password"};

  // Links of the job's list.
  NetworkShareConfig* prev = nullptr;
  NetworkShareConfig* next = nullptr;

 private:
  void RegisterItems() { SetItems({&uncPath, &username, &password}); }
};
