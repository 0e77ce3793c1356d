#include "config/ConfigItem.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "config/ConfigLoadProblems.h"
#include "core/ZVException.h"
#include "core/ZXMLAttribute.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"

namespace {

constexpr const char* kModifiedAttribute = "modified";
constexpr const char* kEncryptedPrefix = "ENCRYPTED:";
constexpr uint32_t kEncryptedPrefixLength = 10;
constexpr const char* kProtectedPrefix = "PROTECTED:";
constexpr uint32_t kProtectedPrefixLength = 10;

constexpr const char* kStoredAttribute = "stored";

const char* const kModifiedAttributes[] = {kModifiedAttribute, "1", nullptr, nullptr};
const char* const kStoredAttributes[] = {kStoredAttribute, "1", nullptr, nullptr};
const char* const kModifiedStoredAttributes[] = {kModifiedAttribute, "1", kStoredAttribute, "1", nullptr, nullptr};

bool HasFlagAttribute(const ZXMLElement* element, const char* name);

bool HasPrefix(const CStr& text, const char* prefix, uint32_t prefixLength) {
  return text.Length() >= prefixLength && std::memcmp(text.c_str(), prefix, prefixLength) == 0;
}

CStr WithoutPrefix(const CStr& text, uint32_t prefixLength) {
  return CStr(text.c_str() + prefixLength, static_cast<size_t>(text.Length() - prefixLength), 0);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(const char* a, uint32_t aLength, const char* b) {
  const size_t bLength = std::strlen(b);
  if (aLength != bLength) return false;
  for (size_t i = 0; i < bLength; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IsSettingsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A number's text: blanks, an optional sign, digits, blanks. Anything else
// is read as far as it goes (the value stays what it always was) and noted
// for the load's caller.
void NoteIfNotANumber(const char* name, const char* text) {
  const char* c = text;
  while (IsSettingsBlank(*c)) ++c;
  if (*c == '+' || *c == '-') ++c;
  const char* digits = c;
  while (*c >= '0' && *c <= '9') ++c;
  const bool number = c > digits;
  while (IsSettingsBlank(*c)) ++c;
  if (!number || *c != 0) ConfigLoadProblems::Note(CStrFormat("value of %s is not a number", name));
}

struct DataProtectionSetting {
  std::mutex lock;
  ZorvikDataProtectionOptions options;
};

DataProtectionSetting& ProtectionSetting() {
  static DataProtectionSetting setting;
  return setting;
}

}  // namespace

// --- ConfigItem --------------------------------------------------------------------

const char* const* ConfigItem::GetModifiedAttributes() const { return IsModified() ? kModifiedAttributes : nullptr; }

namespace {

bool HasFlagAttribute(const ZXMLElement* element, const char* name) {
  if (element == nullptr) return false;
  for (const ZXMLAttribute* a = element->GetFirstAttribute(); a != nullptr; a = a->GetNext()) {
    if (EqualsIgnoringAsciiCase(a->GetName(), a->GetNameLength(), name) && a->GetValueLength() == 1 &&
        a->GetValue()[0] == '1') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ConfigItem::ReadModifiedFlag(const ZXMLElement* element) const {
  return HasFlagAttribute(element, kModifiedAttribute);
}

bool ConfigItem::ReadStoredFlag(const ZXMLElement* element) { return HasFlagAttribute(element, kStoredAttribute); }

const char* const* ConfigBase::GetModifiedAttributes() const {
  if (stored) return modified ? kModifiedStoredAttributes : kStoredAttributes;
  return modified ? kModifiedAttributes : nullptr;
}

const ZXMLElement* ConfigItem::FindOwnElement(const ZXMLElement* parent) const {
  return parent != nullptr ? parent->FindChild(name) : nullptr;
}

ZXMLElement* ConfigItem::AddOwnElement(ZXMLElement* parent, const char* text) const {
  ZV_ASSERT(parent != nullptr);
  ZXMLElement* element = parent->AddChild(name, text, GetModifiedAttributes());
  if (element == nullptr) ZV_THROW(xXMLCreationError, "Unable to add the setting %s", name);
  return element;
}

ZXMLElement* ConfigItem::AddPlainChild(ZXMLElement* parent, const char* childName, const char* text) {
  ZXMLElement* element = parent->AddChild(childName, text, nullptr);
  if (element == nullptr) ZV_THROW(xXMLCreationError, "Unable to add the setting %s", childName);
  return element;
}

bool ConfigItem::ParseSettingsText(ZXMLDocument& document, const CStr& text, CStr& error) {
  if (document.Parse(text.c_str(), true) == 1 && document.GetRoot() != nullptr) return true;
  error = ZXMLDocument::GetErrorString(document.GetLastError());
  return false;
}

// --- ConfigString ------------------------------------------------------------------

void ConfigString::SetValue(CStr newValue) {
  if (newValue == value) return;
  value = newValue;
  modified = true;
  stored = false;
}

void ConfigString::LoadFromXML(const ZXMLElement* parent, const char* key, bool /*renumber*/) {
  const ZXMLElement* element = FindOwnElement(parent);
  if (element == nullptr) return;
  value = FromStoredText(element->GetText(), key);
  modified = ReadModifiedFlag(element);
  stored = ReadStoredFlag(element);
}

void ConfigString::SaveToXML(ZXMLElement* parent, const char* key) const {
  AddOwnElement(parent, ToStoredText(key).c_str());
}

CStr ConfigString::ToStoredText(const char* /*key*/) const { return value; }

CStr ConfigString::FromStoredText(const CStr& text, const char* /*key*/) const { return text; }

// --- ConfigEncryptedString ---------------------------------------------------------

CStr ConfigEncryptedString::GetEncryptedSettingsString(const CStr& plainValue, const char* key) {
  if (key == nullptr || plainValue.IsEmpty()) return plainValue;
  return kEncryptedPrefix + EncryptWithPassword(plainValue, key);
}

CStr ConfigEncryptedString::GetDecryptedSettingsString(const CStr& stored, const char* key) {
  if (!HasPrefix(stored, kEncryptedPrefix, kEncryptedPrefixLength)) return stored;
  CStr plain;
  bool decrypted = false;
  if (key != nullptr) {
    try {
      decrypted = DecryptWithPassword(WithoutPrefix(stored, kEncryptedPrefixLength), key, plain);
    } catch (ZVException& e) {
      // The cipher itself is unavailable (87): the value may be perfectly
      // good, so the read stops rather than leave an empty value that the
      // next save would write over the secret.
      ZV_RETHROW(e);
    }
  }
  if (decrypted) return plain;
  if (zorvikDebugLevel.load(std::memory_order_relaxed) >= 3) {
    const ZVException e(ZVCode::xSettingsDecryptionFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                        "xSettingsDecryptionFailed");
    ZREPORT(3, 1, e, "Failed to decrypt configuration setting: %s", stored);
  }
  return CStr();
}

CStr ConfigEncryptedString::ToStoredText(const char* key) const { return GetEncryptedSettingsString(value, key); }

CStr ConfigEncryptedString::FromStoredText(const CStr& text, const char* key) const {
  return GetDecryptedSettingsString(text, key);
}

// --- ConfigProtectedString -----------------------------------------------------------

void ConfigProtectedString::LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) {
  try {
    ConfigString::LoadFromXML(parent, key, renumber);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ConfigProtectedString::SaveProtectedToXML(ZXMLElement* parent, const char* /*key*/, bool plain) const {
  const CStr text = plain ? value : GetProtectedSettingsString(value);
  AddOwnElement(parent, text.c_str());
}

CStr ConfigProtectedString::GetProtectedSettingsString(const CStr& plainValue) const {
  try {
    return kProtectedPrefix + EncryptSettingsData(name, plainValue, GetDataProtectionOptions());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr ConfigProtectedString::FromStoredText(const CStr& text, const char* /*key*/) const {
  if (!HasPrefix(text, kProtectedPrefix, kProtectedPrefixLength)) return text;
  return DecryptSettingsData(WithoutPrefix(text, kProtectedPrefixLength), GetDataProtectionOptions());
}

void ConfigProtectedString::SetDataProtectionOptions(const ZorvikDataProtectionOptions& options) {
  DataProtectionSetting& setting = ProtectionSetting();
  std::lock_guard<std::mutex> hold(setting.lock);
  setting.options = options;
}

ZorvikDataProtectionOptions ConfigProtectedString::GetDataProtectionOptions() {
  DataProtectionSetting& setting = ProtectionSetting();
  std::lock_guard<std::mutex> hold(setting.lock);
  return setting.options;
}

// --- ConfigStringArray ---------------------------------------------------------------

ConfigStringArray::ConfigStringArray(const ConfigStringArray& source, bool keepModified)
    : ConfigBase(source, keepModified) {
  const int32_t count = source.value.GetCount();
  for (int32_t i = 0; i < count; ++i) value.Add(*source.value.GetAt(i));
}

CStr ConfigStringArray::GetAt(int32_t index) const {
  const CStr* text = value.GetAt(index);
  return text != nullptr ? *text : CStr();
}

void ConfigStringArray::SetValues(const ZorvikStringArray& strings) {
  auto& source = const_cast<ZorvikStringArray&>(strings);  // GetAt locks, hence not const
  const int32_t count = source.GetCount();
  bool differs = count != value.GetCount();
  for (int32_t i = 0; !differs && i < count; ++i) differs = !(*source.GetAt(i) == *value.GetAt(i));
  if (!differs) return;
  // An alias of value never gets here: it equals itself.
  value.RemoveAll();
  for (int32_t i = 0; i < count; ++i) value.Add(*source.GetAt(i));
  modified = true;
  stored = false;
}

void ConfigStringArray::LoadFromXML(const ZXMLElement* parent, const char* key, bool /*renumber*/) {
  const ZXMLElement* element = FindOwnElement(parent);
  if (element == nullptr) return;
  value.RemoveAll();
  for (const ZXMLElement* child = element->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    value.Add(FromStoredText(child->GetText(), key));
  }
  modified = ReadModifiedFlag(element);
  stored = ReadStoredFlag(element);
}

void ConfigStringArray::SaveToXML(ZXMLElement* parent, const char* key) const {
  ZXMLElement* element = AddOwnElement(parent, nullptr);
  const int32_t count = value.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    AddPlainChild(element, kValueElementName, ToStoredText(*value.GetAt(i), key).c_str());
  }
}

CStr ConfigStringArray::ToStoredText(const CStr& text, const char* /*key*/) const { return text; }

CStr ConfigStringArray::FromStoredText(const CStr& text, const char* /*key*/) const { return text; }

CStr ConfigEncryptedStringArray::ToStoredText(const CStr& text, const char* key) const {
  return ConfigEncryptedString::GetEncryptedSettingsString(text, key);
}

CStr ConfigEncryptedStringArray::FromStoredText(const CStr& text, const char* key) const {
  return ConfigEncryptedString::GetDecryptedSettingsString(text, key);
}

// --- numbers and switches ------------------------------------------------------------

int32_t ConfigInt::ParseSettingsNumber(const char* text) {
  if (text == nullptr) return 0;
  while (IsSettingsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Held to the 32-bit range, as the conversion of a 32-bit long does.
  int64_t magnitude = 0;
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void ConfigInt::SetValue(int32_t newValue) {
  if (newValue == value) return;
  value = newValue;
  modified = true;
}

void ConfigInt::LoadFromXML(const ZXMLElement* parent, const char* /*key*/, bool /*renumber*/) {
  const ZXMLElement* element = FindOwnElement(parent);
  if (element == nullptr || element->GetTextLength() == 0) return;
  NoteIfNotANumber(GetName(), element->GetTextData());
  value = ParseSettingsNumber(element->GetTextData());
  modified = ReadModifiedFlag(element);
}

void ConfigInt::SaveToXML(ZXMLElement* parent, const char* /*key*/) const {
  AddOwnElement(parent, CStrFormat("%d", value).c_str());
}

void ConfigBool::SetValue(bool newValue) {
  if (newValue == value) return;
  value = newValue;
  modified = true;
}

void ConfigBool::LoadFromXML(const ZXMLElement* parent, const char* /*key*/, bool /*renumber*/) {
  const ZXMLElement* element = FindOwnElement(parent);
  if (element == nullptr || element->GetTextLength() == 0) return;
  NoteIfNotANumber(GetName(), element->GetTextData());
  value = ConfigInt::ParseSettingsNumber(element->GetTextData()) == 1;
  modified = ReadModifiedFlag(element);
}

void ConfigBool::SaveToXML(ZXMLElement* parent, const char* /*key*/) const {
  AddOwnElement(parent, value ? "1" : "0");
}

// --- ConfigAggregate -------------------------------------------------------------------

void ConfigAggregate::SetItems(std::initializer_list<ConfigItem*> children) {
  items.reset(new ConfigItem*[children.size()]);
  count = 0;
  for (ConfigItem* child : children) items[count++] = child;
}

bool ConfigAggregate::IsModified() const {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i]->IsModified()) return true;
  }
  return false;
}

void ConfigAggregate::ClearModified() {
  for (int32_t i = 0; i < count; ++i) items[i]->ClearModified();
}

void ConfigAggregate::LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) {
  const ZXMLElement* element = FindOwnElement(parent);
  if (element == nullptr) return;
  for (int32_t i = 0; i < count; ++i) items[i]->LoadFromXML(element, key, renumber);
}

void ConfigAggregate::SaveToXML(ZXMLElement* parent, const char* key) const {
  ZXMLElement* element = AddOwnElement(parent, nullptr);
  for (int32_t i = 0; i < count; ++i) items[i]->SaveToXML(element, key);
}
