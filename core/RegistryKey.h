// RegistryKey: the program's small wrapper of an open registry key, through
// which the platform layer and the manager read and write string values. The
// keys live in the file-backed store of core/platform/ZorvikRegistryStore.h.
//
// A key is open from a successful Open until Close (or the destructor). It
// names its key by path, so a key deleted while open reads as missing and
// refuses writes. One RegistryKey belongs to one thread; the store it reaches
// is shared by the process.
#pragma once

#include "core/CStr.h"
#include "core/platform/ZorvikRegistryStore.h"

enum class RegistryAccess { kRead, kFullAccess };

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens an existing key below the root (closing this one first); true when
  // it exists. Values can be written only through a key opened with full
  // access.
  bool Open(RegistryRoot root, const char* subkey, RegistryAccess access);
  // Creates the subkey below this open key, with every missing key on the
  // way, without opening it; true when it exists afterwards.
  bool CreateSubkey(const char* name) const;
  // Closes the key when it is open and forgets it.
  void Close();
  bool IsOpen() const { return isOpen_; }

  // The text of a string or expandable-string value (not expanded). False
  // when the key is not open or is gone, or the value is missing or of
  // another type.
  bool ReadString(const char* valueName, CStr& result) const;
  // Sets a string value; an empty name sets the key's default value. False
  // when the key is not open, is read-only or is gone, or the store cannot be
  // written.
  bool WriteString(const char* valueName, const char* value);

 private:
  ZorvikRegistryStore* store_ = nullptr;
  CStr path_;
  RegistryAccess access_ = RegistryAccess::kRead;
  bool isOpen_ = false;
};
