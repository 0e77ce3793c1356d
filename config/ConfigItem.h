// The settings items: every setting of the service is a typed value that
// knows its XML element name, reads itself from the children of a parent
// element, writes itself as a child of a parent element, and remembers
// whether it was changed.
//
// Groups (ConfigAggregate) and lists of groups (ConfigList<T>) are items
// too, so the whole settings tree (GlobalConfig and below) is read and written
// by one recursive call on its root. The same XML form serves the settings
// file, the copies of the tree that travel between monitor and service, and
// the single-job text of BackupJobConfig::ToXMLString. Modified flags travel
// with the XML as the attribute modified="1".
//
// Kinds and their element:
//   ConfigString, ConfigInt, ConfigEnum<T>, ConfigBool  text: the value
//   ConfigEncryptedString     text: "ENCRYPTED:" + password cipher under the
//                             settings key (plain when no key or empty)
//   ConfigProtectedString     text: the value, or "PROTECTED:" + the value
//                             protected for this account (SaveProtectedToXML)
//   ConfigStringArray         one child "value" per string
//   ConfigAggregate           its children, in the order of its items
//   ConfigList<T>             one child "value" per element, inside which
//                             the element writes itself
//
// Invariants:
//   1. A value item's modified flag is false after construction and after a
//      copy made without keepModified; a setter sets it only when the value
//      changes; a read sets it from the element's modified attribute;
//      ClearModified clears it (a working copy whose changes were sent).
//   5. The stored mark of a value item (stored="1") says that a secret the
//      service blanked in its reply has a value there. Copies carry it; a
//      read sets it from the element; a setter or ForceValue that gives the
//      item a value of its own drops it. Only a tree that was blanked for a
//      reply, or read from one, holds marks; the service drops them from
//      every tree it receives, so the settings file never holds one.
//   2. A group's items are fixed by the constructor of its concrete class, in
//      the order in which the children are written; the group does not own
//      them (they are members of that class).
//   3. A list owns its elements: clearing or destroying it deletes them.
//   4. Reading never fails on the form of the text: a missing element keeps
//      value and flag, numbers that are not numbers read as 0 (and numbers
//      beyond 32 bits are held at its limits), unknown children are ignored.
//      Of the values, only a "PROTECTED:" one that cannot be unprotected,
//      and an "ENCRYPTED:" one met while the password cipher is unavailable
//      (87 "xNotSupported"), stop a read. Memory grows with the text only (a few kilobytes for
//      each empty list element at most).
//
// Threads: items lock nothing; whoever holds a settings tree serialises
// access to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikList.h"
#include "core/ZorvikStringArray.h"
#include "core/platform/CProtectedData.h"

// The next number of one of the process-wide counters of online disks, jobs
// and folders: the counter's value after an atomic increment (1 first),
// wrapping at the end of the 32-bit range.
inline int32_t NextConfigNumber(std::atomic<int32_t>& counter) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter.fetch_add(1)) + 1u);
}

// --- the base --------------------------------------------------------------------

class ZXMLDocument;

class ConfigItem {
 public:
  // name: the element name, a static text the item does not own.
  explicit ConfigItem(const char* name) : name(name) {}
  virtual ~ConfigItem() = default;
  ConfigItem(const ConfigItem&) = delete;
  ConfigItem& operator=(const ConfigItem&) = delete;

  virtual bool IsModified() const = 0;
  // Clears the modified flags of this item and everything below it.
  virtual void ClearModified() = 0;
  // Reads this item from the first child of parent whose tag equals name
  // ignoring ASCII case; without one, value and flag stay. key is the
  // settings encryption key or null; renumber asks the identifier-bearing
  // groups to draw fresh identifiers.
  virtual void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) = 0;
  // Appends this item as a child of parent. Throws 111 "xXMLCreationError"
  // when the document cannot hold it.
  virtual void SaveToXML(ZXMLElement* parent, const char* key) const = 0;
  // The attribute pairs for the element written: modified="1" when
  // IsModified, else null.
  virtual const char* const* GetModifiedAttributes() const;
  // True when element has an attribute named "modified" (any letter case)
  // whose value is exactly "1".
  virtual bool ReadModifiedFlag(const ZXMLElement* element) const;
  // The same for the attribute "stored".
  static bool ReadStoredFlag(const ZXMLElement* element);

  const char* GetName() const { return name; }

 protected:
  // This item's element among parent's children, or null.
  const ZXMLElement* FindOwnElement(const ZXMLElement* parent) const;
  // Appends this item's element with text and the modified attributes.
  ZXMLElement* AddOwnElement(ZXMLElement* parent, const char* text) const;
  // Appends a child without attributes; throws 111 "xXMLCreationError" when
  // the document cannot hold it.
  static ZXMLElement* AddPlainChild(ZXMLElement* parent, const char* name, const char* text);

  // Parses a settings text (a job or folder on its own) into document. False
  // for text that is not well-formed XML, with the parser's message (empty
  // for an error code it has no message for) in error.
  static bool ParseSettingsText(ZXMLDocument& document, const CStr& text, CStr& error);

  // The wrapper element of each string of an array and each list element.
  static constexpr const char* kValueElementName = "value";

  const char* name;
};

// A value item: one modified flag.
class ConfigBase : public ConfigItem {
 public:
  explicit ConfigBase(const char* name) : ConfigItem(name) {}
  ConfigBase(const ConfigBase& source, bool keepModified)
      : ConfigItem(source.name), modified(keepModified && source.modified), stored(source.stored) {}

  bool IsModified() const override { return modified; }
  void ClearModified() override { modified = false; }
  // The stored mark (invariant 5).
  bool IsStored() const { return stored; }
  void SetStored(bool isStored) { stored = isStored; }
  // modified="1" and stored="1" as they apply, else null.
  const char* const* GetModifiedAttributes() const override;

 protected:
  bool modified = false;
  bool stored = false;
};

// --- strings --------------------------------------------------------------------

class ConfigString : public ConfigBase {
 public:
  explicit ConfigString(const char* name, const char* defaultValue = nullptr)
      : ConfigBase(name), value(defaultValue) {}
  ConfigString(const ConfigString& source, bool keepModified)
      : ConfigBase(source, keepModified), value(source.value) {}

  const CStr& GetValue() const { return value; }
  bool IsEmpty() const { return value.IsEmpty(); }
  // The setter rule: replaces the value and marks the item modified only when
  // the new value differs in length or in any byte.
  void SetValue(CStr newValue);
  // Changes the value and leaves the flag as it is (a canonical form of the
  // same setting, or a value the service enforces).
  void ForceValue(CStr newValue) {
    value = newValue;
    stored = false;
  }

  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;
  void SaveToXML(ZXMLElement* parent, const char* key) const override;

 protected:
  // The element text for the value, and the value for an element text.
  virtual CStr ToStoredText(const char* key) const;
  virtual CStr FromStoredText(const CStr& text, const char* key) const;

  CStr value;
};

// A string stored under the settings key.
class ConfigEncryptedString : public ConfigString {
 public:
  using ConfigString::ConfigString;

  // The stored form: the value itself when key is null or the value empty,
  // else "ENCRYPTED:" and the password cipher of the value under key.
  static CStr GetEncryptedSettingsString(const CStr& value, const char* key);
  // The value of a stored form: a text without the "ENCRYPTED:" prefix is
  // taken as it is; one with it is decrypted under key. When that fails (no
  // key, wrong key, damaged text) the result is empty and, at trace level 3
  // and above, a warning 40 "xSettingsDecryptionFailed" is reported. When
  // the cipher itself is unavailable it throws 87 "xNotSupported" instead:
  // the value is not known to be bad, and must not be saved over as empty.
  static CStr GetDecryptedSettingsString(const CStr& stored, const char* key);

 protected:
  CStr ToStoredText(const char* key) const override;
  CStr FromStoredText(const CStr& text, const char* key) const override;
};

// A string that may be stored protected for this account ("PROTECTED:").
class ConfigProtectedString : public ConfigString {
 public:
  using ConfigString::ConfigString;

  // Reads "PROTECTED:" texts through data protection; a text that cannot be
  // unprotected throws its exception with this frame added.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;
  // Appends the element with the value itself when plain, else with its
  // protected form; key is not used. A failed protection throws and writes
  // nothing.
  virtual void SaveProtectedToXML(ZXMLElement* parent, const char* key, bool plain) const;

  // "PROTECTED:" and the value protected for this account, with the item's
  // name as the description.
  CStr GetProtectedSettingsString(const CStr& plainValue) const;

  // The data protection every protected string of the process uses: the
  // account's folder by default; the service sets its own at start-up.
  static void SetDataProtectionOptions(const ZorvikDataProtectionOptions& options);
  static ZorvikDataProtectionOptions GetDataProtectionOptions();

 protected:
  CStr FromStoredText(const CStr& text, const char* key) const override;
};

// --- string arrays ------------------------------------------------------------------

class ConfigStringArray : public ConfigBase {
 public:
  explicit ConfigStringArray(const char* name) : ConfigBase(name) {}
  ConfigStringArray(const ConfigStringArray& source, bool keepModified);

  const ZorvikStringArray& GetValues() const { return value; }
  int32_t GetCount() const { return value.GetCount(); }
  // The string at index; empty outside [0, count).
  CStr GetAt(int32_t index) const;
  // The setter rule for arrays: replaced (copies of the strings) and marked
  // modified only when the count or any string differs.
  void SetValues(const ZorvikStringArray& strings);
  // The strings themselves, to change in place; the modified flag stays as
  // it is (edits a working copy makes that are not settings changes yet).
  ZorvikStringArray& EditValues() { return value; }

  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;
  void SaveToXML(ZXMLElement* parent, const char* key) const override;

 protected:
  virtual CStr ToStoredText(const CStr& text, const char* key) const;
  virtual CStr FromStoredText(const CStr& text, const char* key) const;

  mutable ZorvikStringArray value;  // GetAt of the array is not const
};

// A string array whose strings are stored under the settings key.
class ConfigEncryptedStringArray : public ConfigStringArray {
 public:
  using ConfigStringArray::ConfigStringArray;

 protected:
  CStr ToStoredText(const CStr& text, const char* key) const override;
  CStr FromStoredText(const CStr& text, const char* key) const override;
};

// --- numbers and switches --------------------------------------------------------------

class ConfigInt : public ConfigBase {
 public:
  explicit ConfigInt(const char* name, int32_t defaultValue = 0) : ConfigBase(name), value(defaultValue) {}
  ConfigInt(const ConfigInt& source, bool keepModified) : ConfigBase(source, keepModified), value(source.value) {}

  int32_t GetValue() const { return value; }
  // The setter rule: marked modified only when the value changes.
  void SetValue(int32_t newValue);

  // Reads only an element with text: the text as strtol reads it in base 10
  // (blanks and a sign first, up to the first non-digit, no digits 0), held
  // to the 32-bit range.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;
  void SaveToXML(ZXMLElement* parent, const char* key) const override;

  // The number conversion of the reads above.
  static int32_t ParseSettingsNumber(const char* text);

 protected:
  int32_t value;
};

// An enumeration held as a 32-bit number; its XML form is ConfigInt's. A
// value read from a file may be outside the enumeration's names.
template <class T>
class ConfigEnum : public ConfigInt {
  static_assert(std::is_enum_v<T>);

 public:
  explicit ConfigEnum(const char* name, T defaultValue) : ConfigInt(name, static_cast<int32_t>(defaultValue)) {}
  ConfigEnum(const ConfigEnum& source, bool keepModified) : ConfigInt(source, keepModified) {}

  T GetValue() const { return static_cast<T>(value); }
  void SetValue(T newValue) { ConfigInt::SetValue(static_cast<int32_t>(newValue)); }
  int32_t GetNumber() const { return value; }
};

class ConfigBool : public ConfigBase {
 public:
  explicit ConfigBool(const char* name, bool defaultValue = false) : ConfigBase(name), value(defaultValue) {}
  ConfigBool(const ConfigBool& source, bool keepModified) : ConfigBase(source, keepModified), value(source.value) {}

  bool GetValue() const { return value; }
  // The setter rule: marked modified only when the value changes.
  void SetValue(bool newValue);
  // Changes the value and leaves the flag as it is (a value the service
  // enforces rather than one the user chose).
  void ForceValue(bool newValue) { value = newValue; }

  // Reads only an element with text: true exactly when the number
  // conversion of ConfigInt gives 1; "1" is written for true, "0" for false.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;
  void SaveToXML(ZXMLElement* parent, const char* key) const override;

 protected:
  bool value;
};

// --- groups -----------------------------------------------------------------------------

class ConfigAggregate : public ConfigItem {
 public:
  explicit ConfigAggregate(const char* name) : ConfigItem(name) {}
  // Takes the name only: the concrete class copies its members and registers
  // them again with SetItems.
  ConfigAggregate(const ConfigAggregate& source, bool /*keepModified*/) : ConfigItem(source.name) {}

  // True when any child is modified.
  bool IsModified() const override;
  void ClearModified() override;
  // Every child reads itself from this group's element, in item order.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;
  // The element without text, then every child in item order.
  void SaveToXML(ZXMLElement* parent, const char* key) const override;

  int32_t GetItemCount() const { return count; }
  ConfigItem* GetItem(int32_t index) const { return index >= 0 && index < count ? items[index] : nullptr; }

 protected:
  // Fixes the children, in the order in which they are written.
  void SetItems(std::initializer_list<ConfigItem*> children);

 private:
  std::unique_ptr<ConfigItem*[]> items;
  int32_t count = 0;
};

// --- lists ------------------------------------------------------------------------------

// A list of groups: T is a ConfigAggregate with prev and next links and a
// default constructor; its copy constructor takes (source, keepModified), or
// only the source for a kind whose copies start unmodified.
template <class T>
class ConfigList : public ZorvikList<T, ZNullMutex>, public ConfigItem {
  using List = ZorvikList<T, ZNullMutex>;

 public:
  explicit ConfigList(const char* name) : ConfigItem(name) {}
  ConfigList(const ConfigList& source, bool keepModified)
      : ConfigItem(source.name), modified(keepModified && source.modified) {
    try {
      for (T* element = source.GetHead(); element != nullptr; element = List::Next(element)) {
        if constexpr (std::is_constructible_v<T, const T&, bool>) {
          List::Append(new T(*element, keepModified));
        } else {
          List::Append(new T(*element));
        }
      }
    } catch (...) {
      List::RemoveAll();  // the destructor does not run for a failed constructor
      throw;
    }
  }
  ~ConfigList() override { List::RemoveAll(); }

  // True when any element is modified, else the list's own flag.
  bool IsModified() const override {
    for (T* element = this->GetHead(); element != nullptr; element = List::Next(element)) {
      if (element->IsModified()) return true;
    }
    return modified;
  }
  bool IsListModified() const { return modified; }
  void ClearModified() override {
    for (T* element = this->GetHead(); element != nullptr; element = List::Next(element)) element->ClearModified();
    modified = false;
  }

  // The first element for which matches(element) is true, or null.
  template <class Predicate>
  T* FindFirst(Predicate matches) const {
    for (T* element = this->GetHead(); element != nullptr; element = List::Next(element)) {
      if (matches(*element)) return element;
    }
    return nullptr;
  }
  void MarkModified() { modified = true; }

  // Links the element at the tail, takes ownership and marks the list.
  void Append(T* element) {
    List::Append(element);
    modified = true;
  }

  // Replaces the elements by one new T per child of the element (whatever
  // its tag), each read from that child; the list's flag comes from the
  // element.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override {
    const ZXMLElement* element = FindOwnElement(parent);
    if (element == nullptr) return;
    List::RemoveAll();
    for (const ZXMLElement* child = element->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
      std::unique_ptr<T> item(new T());
      item->LoadFromXML(child, key, renumber);
      List::Append(item.release());
    }
    modified = ReadModifiedFlag(element);
  }

  void SaveToXML(ZXMLElement* parent, const char* key) const override {
    ZXMLElement* element = AddOwnElement(parent, nullptr);
    for (T* item = this->GetHead(); item != nullptr; item = List::Next(item)) {
      item->SaveToXML(AddPlainChild(element, kValueElementName, nullptr), key);
    }
  }

 private:
  bool modified = false;
};

