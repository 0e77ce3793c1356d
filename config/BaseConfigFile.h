// BaseConfigFile: the root group of a settings file.
//
// Besides its children it holds the settings encryption key
// (configEncryptionKey), which is not one of them: the settings file writes
// and reads it beside the root's element and hands its value as the key of
// every encrypted setting. The file also asks the root for its security
// flags and the user's password, which decide how the file is protected.
// GlobalConfig is the one settings file root of the program.
#pragma once

#include <cstdint>

#include "config/ConfigItem.h"

class BaseConfigFile : public ConfigAggregate {
 public:
  // initialKey: the unmodified value of configEncryptionKey.
  BaseConfigFile(const char* name, const char* initialKey)
      : ConfigAggregate(name), configEncryptionKey("configEncryptionKey", initialKey) {}
  // The key is copied with its flag false, whatever keepModified says.
  BaseConfigFile(const BaseConfigFile& source, bool keepModified)
      : ConfigAggregate(source, keepModified), configEncryptionKey(source.configEncryptionKey, false) {}

  virtual uint32_t GetSecurityFlags() const = 0;
  virtual CStr GetUserPassword() const = 0;

  ConfigProtectedString configEncryptionKey;
};
