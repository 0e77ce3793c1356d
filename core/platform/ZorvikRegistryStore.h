// The registry of this system: a small file-backed store of keys and values,
// standing in for the registry the program was designed around. Every reader
// and writer of registry values (RegistryKey, the drive icons, the manager's
// shell-integration switches, the monitor's checks) goes through it.
//
// There are two stores, each the file "registry.dat":
//   machine (HKEY_LOCAL_MACHINE)   in the service's data folder, /var/lib/zorvik
//   account (HKEY_CURRENT_USER)    in the user's data folder, $XDG_CONFIG_HOME/zorvik
// Both follow GetSpecialFolderPathUTF8 (kFolderCommonAppData, kFolderAppData),
// so tests point them elsewhere with OverrideSpecialFolderPath; the machine's
// also follows the service's --datadir (GetServiceDataFolder). The folder is
// created (0700) by the first change, never by a read.
//
// Keys are paths of names joined by a backslash ("SOFTWARE\Zorvik\Server");
// the empty path is the root. A key name is never empty and holds no
// backslash; a value name may be empty (the key's default value).
//
// The file is UTF-8 text, one record per line, fields separated by TAB, every
// field percent-encoded where it holds a control character or "%":
//   ZorvikRegistry TAB 1                                first line
//   K TAB key                                           a key
//   V TAB key TAB name TAB type TAB data                a value of that key
// String data is the text itself, number data its decimal digits.
//
// Invariants:
//   1. Every key's parent exists; the root always exists.
//   2. The file is only ever replaced whole (WriteFileAtomically, 0600): a
//      reader in any process sees the old store or the new one.
//   3. Each operation reads the file and writes back a change under the
//      store's lock, so two threads of the process never lose each other's
//      changes.
//   4. A file that cannot be read as a store is never overwritten: reads
//      answer "missing" and changes fail until it is repaired or removed.
//   5. Key and value names compare without regard to ASCII letter case and
//      keep the spelling they were created with.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/CStr.h"

inline constexpr const char* kRegistryFileName = "registry.dat";
inline constexpr char kRegistryKeySeparator = '\\';

// The two stores, named like the roots they stand in for.
enum class RegistryRoot { kLocalMachine, kCurrentUser };

// Value types, numbered as in the registry the program was designed around.
inline constexpr uint32_t kRegistryTypeString = 1;        // REG_SZ
inline constexpr uint32_t kRegistryTypeExpandString = 2;  // REG_EXPAND_SZ
inline constexpr uint32_t kRegistryTypeDWord = 4;         // REG_DWORD
inline constexpr uint32_t kRegistryTypeQWord = 11;        // REG_QWORD

struct RegistryValue {
  uint32_t type = kRegistryTypeString;
  CStr text;            // the string types
  uint64_t number = 0;  // the number types (a DWORD holds 32 bits)
};

class ZorvikRegistryStore {
 public:
  // The process's one store of that root.
  static ZorvikRegistryStore& For(RegistryRoot root);

  // The store's file: its folder + kRegistryFileName; empty when the folder
  // is unknown (no home folder).
  CStr FilePath() const;

  bool KeyExists(const char* key);
  // Creates the key with every missing key on the way; true when it exists
  // afterwards.
  bool CreateKey(const char* key);
  // Deletes a key with its values. False for the root, a missing key and a
  // key that still has subkeys.
  bool DeleteKey(const char* key);
  // False when the key or the value is missing.
  bool GetValue(const char* key, const char* name, RegistryValue* value);
  // Sets (adds or replaces) a value of an existing key; false when the key is
  // missing, the type is not one of the four above or the file cannot be
  // written.
  bool SetValue(const char* key, const char* name, const RegistryValue& value);

 private:
  explicit ZorvikRegistryStore(RegistryRoot root) : root_(root) {}
  ZorvikRegistryStore(const ZorvikRegistryStore&) = delete;
  ZorvikRegistryStore& operator=(const ZorvikRegistryStore&) = delete;

  CStr Folder() const;

  RegistryRoot root_;
  std::mutex lock_;
};
