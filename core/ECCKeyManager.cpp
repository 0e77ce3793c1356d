#include "core/ECCKeyManager.h"

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"

ECCKeyManager::~ECCKeyManager() { RemoveAll(); }

void ECCKeyManager::SetKey(const CStr& name, const CStr* privateKeyHex) {
  ZFastMutexLock guard(lock_);
  keys_[name] = privateKeyHex != nullptr ? std::optional<CStr>(*privateKeyHex) : std::nullopt;
}

void ECCKeyManager::RemoveAll() {
  ZFastMutexLock guard(lock_);
  keys_.clear();
}

std::vector<CStr> ECCKeyManager::Keys() const {
  ZFastMutexLock guard(lock_);
  std::vector<CStr> names;
  names.reserve(keys_.size());
  for (const auto& entry : keys_) names.push_back(entry.first);
  return names;
}

bool ECCKeyManager::Lookup(const CStr& name, CStr* privateKeyHex) const {
  ZFastMutexLock guard(lock_);
  const auto found = keys_.find(name);
  if (found == keys_.end()) return false;
  if (privateKeyHex != nullptr) *privateKeyHex = found->second.value_or(CStr());
  return true;
}

CStr ECCKeyManager::Sign(const void* digest, size_t length) const {
  CStr privateKey;
  int count = 0;
  {
    ZFastMutexLock guard(lock_);
    for (const auto& entry : keys_) {
      if (!entry.second) continue;
      ++count;
      privateKey = *entry.second;
    }
  }
  if (count != 1) ZV_THROW(xSignError, "Expected 1 private key, found %d.", count);
  return ECSignDigest(digest, length, privateKey);
}
