#include "monitor/model/GenericConfiguration.h"

#include <climits>
#include <cstring>

GenericConfiguration::~GenericConfiguration() { entries_.RemoveAll(true); }

ZVMKeyValue* GenericConfiguration::Find(const char* key) const {
  if (key == nullptr) return nullptr;
  for (ZVMKeyValue* entry = entries_.GetHead(); entry != nullptr; entry = entries_.Next(entry)) {
    if (std::strcmp(entry->key.c_str(), key) == 0) return entry;
  }
  return nullptr;
}

CStr GenericConfiguration::GetString(const char* key) const {
  const ZVMKeyValue* entry = Find(key);
  return entry != nullptr ? entry->value : CStr();
}

void GenericConfiguration::SetString(const char* key, const char* value) {
  if (key == nullptr) return;
  if (ZVMKeyValue* entry = Find(key)) {
    entry->value = value != nullptr ? value : "";
    return;
  }
  auto* entry = new ZVMKeyValue;
  entry->key = key;
  entry->value = value != nullptr ? value : "";
  entries_.Append(entry);
}

int32_t GenericConfiguration::GetInt(const char* key, int32_t defaultValue) const {
  const ZVMKeyValue* entry = Find(key);
  return entry != nullptr ? ReadDecimalInt(entry->value.c_str()) : defaultValue;
}

int32_t ReadDecimalInt(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value <= int64_t{INT32_MAX} + 1) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
