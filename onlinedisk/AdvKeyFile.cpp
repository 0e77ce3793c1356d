#include "onlinedisk/AdvKeyFile.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr std::string_view kBase64Marker = "BASE64:";
constexpr size_t kMasterKeyBytes = 32;
constexpr int kRandomTries = 100;

// True when the element exists and its text reads as the number 1.
bool ReadFlag(const ZXMLDocument& document, const char* path, bool current) {
  const ZXMLElement* element = document.FindElement(nullptr, path);
  if (element == nullptr) return current;
  return std::atoi(element->GetText().c_str()) == 1;
}

}  // namespace

AdvKeyFile::AdvKeyFile(const char* firstKey, ZorvikStringArray* furtherKeys, bool encryptFileNames)
    : encryptionKey(GenerateEncryptionKey()), encryptFileNames(encryptFileNames) {
  if (firstKey != nullptr && *firstKey != 0) decryptionKeys.Add(firstKey);
  if (furtherKeys != nullptr) {
    for (int32_t i = 0; i < furtherKeys->GetCount(); ++i) {
      const CStr* key = furtherKeys->GetAt(i);
      if (key != nullptr) decryptionKeys.Add(*key);
    }
  }
}

CStr AdvKeyFile::GenerateEncryptionKey() {
  uint8_t bytes[kMasterKeyBytes];
  for (int attempt = 1;; ++attempt) {
    try {
      RandomBytes(bytes, sizeof bytes);
      break;
    } catch (ZVException& e) {
      if (attempt >= kRandomTries) ZV_RETHROW(e);
    }
  }
  CStr key = Base64Encode(bytes, sizeof bytes);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return key;
}

CStr AdvKeyFile::WriteXML() {
  CStr xml;
  xml.AppendFormat("<keyfile><encryptnewfiles>%d</encryptnewfiles><encryptfilenames>%d</encryptfilenames>",
                   encryptNewFiles ? 1 : 0, encryptFileNames ? 1 : 0);
  xml.AppendFormat("<encryptionkey>%!</encryptionkey><decryptionkeys>", XMLEncode(encryptionKey.c_str()));
  for (int32_t i = 0; i < decryptionKeys.GetCount(); ++i) {
    const CStr* key = decryptionKeys.GetAt(i);
    if (key == nullptr || key->IsEmpty()) continue;
    // IsValidUTF8 reads up to a NUL: a key with a NUL inside takes the
    // Base64 form too, so its later bytes are kept.
    const bool plain = std::memchr(key->c_str(), 0, key->Length()) == nullptr && IsValidUTF8(key->c_str()) &&
                       key->View().substr(0, kBase64Marker.size()) != kBase64Marker;
    if (plain) {
      xml.AppendFormat("<value>%!</value>", XMLEncode(key->c_str()));
    } else {
      xml.AppendFormat("<value>BASE64:%!</value>", Base64Encode(key->c_str(), key->Length()));
    }
  }
  xml.Append("</decryptionkeys></keyfile>");
  return xml;
}

void AdvKeyFile::ParseFromXML(const char* text) {
  const CStr repaired = IsValidUTF8(text) ? CStr(text != nullptr ? text : "") : LocaleToUTF8(text);
  ZXMLDocument document;
  if (document.Parse(repaired.c_str(), false) != 1) {
    ZV_THROW(xXMLParseFailed, "Invalid key file: %s", ZXMLDocument::GetErrorString(document.GetLastError()));
  }
  encryptFileNames = ReadFlag(document, "keyfile\\encryptfilenames", encryptFileNames);
  encryptNewFiles = ReadFlag(document, "keyfile\\encryptnewfiles", encryptNewFiles);
  if (const ZXMLElement* key = document.FindElement(nullptr, "keyfile\\encryptionkey")) {
    encryptionKey = key->GetText();
  }
  const ZXMLElement* keys = document.FindElement(nullptr, "keyfile\\decryptionkeys");
  if (keys == nullptr) return;
  for (const ZXMLElement* child = keys->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    const CStr value = child->GetText();
    if (value.IsEmpty()) continue;
    if (value.View().substr(0, kBase64Marker.size()) == kBase64Marker) {
      const CStr decoded = Base64Decode(value.c_str() + kBase64Marker.size());
      if (!decoded.IsEmpty()) decryptionKeys.Add(decoded);
    } else {
      decryptionKeys.Add(value);
    }
  }
}

bool AdvKeyFile::HasDecryptionKey(const CStr& key) {
  for (int32_t i = 0; i < decryptionKeys.GetCount(); ++i) {
    const CStr* held = decryptionKeys.GetAt(i);
    if (held != nullptr && held->View() == key.View()) return true;
  }
  return false;
}
