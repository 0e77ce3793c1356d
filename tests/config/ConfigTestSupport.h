// Reading and writing settings items through real XML documents, for tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigItem.h"
#include "core/ZXMLDocument.h"

// True when text is exactly length lower-case hex digits.
inline bool IsLowerHex(const CStr& text, uint32_t length) {
  if (text.Length() != length) return false;
  for (uint32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The item written under a root "root", as document text.
inline std::string SaveItemText(const ConfigItem& item, const char* key = nullptr) {
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, "root", nullptr);
  item.SaveToXML(root, key);
  const CStr text = document.ToString();
  return std::string(text.c_str(), text.Length());
}

// Reads the item from the children of the text's root element.
inline void LoadItemText(ConfigItem& item, const std::string& xml, const char* key = nullptr, bool renumber = false) {
  ZXMLDocument document;
  ASSERT_EQ(1, document.Parse(xml.c_str(), true)) << xml;
  item.LoadFromXML(document.GetRoot(), key, renumber);
}

// The tags of the children of the element the item writes, in order.
inline std::vector<std::string> WrittenChildTags(const ConfigItem& item) {
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, "root", nullptr);
  item.SaveToXML(root, nullptr);
  std::vector<std::string> tags;
  const ZXMLElement* element = root->GetFirstChild();
  for (const ZXMLElement* child = element->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    tags.emplace_back(child->GetName(), child->GetNameLength());
  }
  return tags;
}
