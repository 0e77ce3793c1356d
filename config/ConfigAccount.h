// ConfigAccount: the login of the account web services (element
// "loginAccount"). The password is stored under the settings key; it is also
// the user key of a password-protected settings file and the password a
// monitor presents when the settings ask for one.
#pragma once

#include <cstdint>

#include "config/ConfigItem.h"

class ConfigAccount : public ConfigAggregate {
 public:
  ConfigAccount() : ConfigAggregate("loginAccount") { RegisterItems(); }
  ConfigAccount(const ConfigAccount& source, bool keepModified)
      : ConfigAggregate(source, keepModified),
        userName(source.userName, keepModified),
        password(source.password, keepModified),
        domain(source.domain, keepModified) {
    RegisterItems();
  }

  // Index-based access in table order: 0 userName, 1 password, any other
  // index domain. SetValue and ClearValue follow the setter rule.
  CStr GetValue(int32_t index) const { return Setting(index).GetValue(); }
  void SetValue(int32_t index, const CStr& text) { Setting(index).SetValue(text); }
  void ClearValue(int32_t index) { Setting(index).SetValue(CStr()); }

  ConfigString userName{"userName"};
  ConfigEncryptedString password{"password"};
  ConfigString domain{"domain"};

 private:
  ConfigString& Setting(int32_t index) { return index == 0 ? userName : index == 1 ? password : domain; }
  const ConfigString& Setting(int32_t index) const { return index == 0 ? userName : index == 1 ? password : domain; }
  void RegisterItems() { SetItems({&userName, &password, &domain}); }
};
