#include "onlinedisk/ZorvikCompat.h"

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"

void ZorvikCompat::SetupKeyManager() {
  BucketConfig* config = GetConfiguration();
  ZV_ASSERT(config != nullptr);
  const CStr key = config->encryptionKey.GetValue();
  if (!key.IsEmpty()) {
    ZorvikStringArray keys(config->decryptionKeys.GetValues());
    if (keys.Find(key.c_str()) < 0) {
      keys.Add(key);
      config->decryptionKeys.SetValues(keys);
    }
    config->encryptionKey.SetValue(CStr());
  }
  const CStr secret = config->GetSecretKey();
  ZorvikStringArray further(config->decryptionKeys.GetValues());
  this->keys.SetKeys(secret.c_str(), "", &further, false, nullptr);
}
