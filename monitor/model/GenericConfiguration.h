// A flat store of text keys and text values, in insertion order: the
// monitor's own settings (ZVMConfiguration) keep window geometry, column
// widths and preferences in one.
//
// Invariants:
//   1. Entries keep their insertion order; a new key is appended at the end.
//   2. Keys compare byte for byte; the first entry with a key answers for it.
//   3. No operation removes a single entry; the destructor frees them all.
// Used on the GUI thread only; nothing is locked.
#ifndef ZORVIK_MONITOR_MODEL_GENERICCONFIGURATION_H
#define ZORVIK_MONITOR_MODEL_GENERICCONFIGURATION_H

#include <cstdint>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"

struct ZVMKeyValue {
  CStr key;
  CStr value;
  ZVMKeyValue* prev = nullptr;
  ZVMKeyValue* next = nullptr;
};

class GenericConfiguration {
 public:
  GenericConfiguration() = default;
  GenericConfiguration(const GenericConfiguration&) = delete;
  GenericConfiguration& operator=(const GenericConfiguration&) = delete;
  virtual ~GenericConfiguration();

  // The value of the first entry with key; empty when none (or key is null).
  CStr GetString(const char* key) const;
  // Replaces the value of the first entry with key, else appends an entry.
  void SetString(const char* key, const char* value);
  // The value read as a base-10 integer (leading blanks and a sign
  // accepted, reading stops at the first other character, no digits give
  // 0, values beyond 32 bits are clamped); defaultValue when the key is
  // missing.
  int32_t GetInt(const char* key, int32_t defaultValue) const;

  const ZorvikList<ZVMKeyValue, ZNullMutex>& Entries() const { return entries_; }

 protected:
  ZorvikList<ZVMKeyValue, ZNullMutex> entries_;

 private:
  ZVMKeyValue* Find(const char* key) const;
};

// A text read as a base-10 integer the way GetInt reads values.
int32_t ReadDecimalInt(const char* text);

#endif  // ZORVIK_MONITOR_MODEL_GENERICCONFIGURATION_H
