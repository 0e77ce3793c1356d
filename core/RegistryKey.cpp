#include "core/RegistryKey.h"

bool RegistryKey::Open(RegistryRoot root, const char* subkey, RegistryAccess access) {
  Close();
  ZorvikRegistryStore& store = ZorvikRegistryStore::For(root);
  if (subkey == nullptr || !store.KeyExists(subkey)) return false;
  store_ = &store;
  path_ = subkey;
  access_ = access;
  isOpen_ = true;
  return true;
}

bool RegistryKey::CreateSubkey(const char* name) const {
  if (!isOpen_ || name == nullptr || *name == 0) return false;
  const CStr subkey = path_.IsEmpty() ? CStr(name) : path_ + kRegistryKeySeparator + name;
  return store_->KeyExists(path_.c_str()) && store_->CreateKey(subkey.c_str());
}

void RegistryKey::Close() {
  store_ = nullptr;
  path_.Empty();
  isOpen_ = false;
}

bool RegistryKey::ReadString(const char* valueName, CStr& result) const {
  RegistryValue value;
  if (!isOpen_ || !store_->GetValue(path_.c_str(), valueName, &value)) return false;
  if (value.type != kRegistryTypeString && value.type != kRegistryTypeExpandString) return false;
  result = value.text;
  return true;
}

bool RegistryKey::WriteString(const char* valueName, const char* value) {
  if (!isOpen_ || access_ != RegistryAccess::kFullAccess || valueName == nullptr || value == nullptr) return false;
  RegistryValue stored;
  stored.type = kRegistryTypeString;
  stored.text = value;
  return store_->SetValue(path_.c_str(), valueName, stored);
}
