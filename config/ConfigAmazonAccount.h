// ConfigAmazonAccount: one storage account with its keys (element
// "amazonAccount"), an element of GlobalConfig's amazonAccounts. Online disks
// find their secret key here through their access key.
#pragma once

#include "config/ConfigItem.h"

class ConfigAmazonAccount : public ConfigAggregate {
 public:
  ConfigAmazonAccount() : ConfigAggregate("amazonAccount") { RegisterItems(); }
  ConfigAmazonAccount(const ConfigAmazonAccount& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        accessKey(source.accessKey, keepModified),
        secretKey(source.secretKey, keepModified),
        nickname(source.nickname, keepModified) {
    RegisterItems();
  }

  // A new account whose three strings are set by the setter rule (each
  // non-empty one marked modified). The caller owns it.
  static ConfigAmazonAccount* Create(const CStr& nicknameText, const CStr& accessKeyText, const CStr& secretKeyText) {
    auto* account = new ConfigAmazonAccount();
    account->nickname.SetValue(nicknameText);
    account->accessKey.SetValue(accessKeyText);
    account->secretKey.SetValue(secretKeyText);
    return account;
  }

  ConfigString accessKey{"accessKey"};
  ConfigEncryptedString secretKey{"secretKey"};
  ConfigString nickname{"nickname"};  // name shown to the user

  // Links of the accounts list.
  ConfigAmazonAccount* prev = nullptr;
  ConfigAmazonAccount* next = nullptr;

 private:
  void RegisterItems() { SetItems({&accessKey, &secretKey, &nickname}); }
};
