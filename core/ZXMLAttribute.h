// ZXMLAttribute: one attribute of an element of a ZXMLDocument.
//
// Attributes live in the document's arena, like everything else of the tree,
// and are linked into their element's attribute list in the order of the
// start tag (or of creation). The name is the document's pooled copy; the
// value is the document's copy of the text as given, NUL-terminated. Nothing
// here owns memory: the document's arena frees it all at once.
#ifndef ZORVIK_CORE_ZXMLATTRIBUTE_H
#define ZORVIK_CORE_ZXMLATTRIBUTE_H

#include <cstdint>

class ZXMLAttribute {
 public:
  const char* GetName() const { return name; }
  uint32_t GetNameLength() const { return nameLength; }
  const char* GetValue() const { return value; }
  int32_t GetValueLength() const { return valueLength; }
  // The next attribute of the same element, or null after the last.
  ZXMLAttribute* GetNext() const { return next; }

  // Fields are public for the intrusive attribute list; only the document
  // writes them.
  uint32_t nameLength = 0;
  const char* name = "";
  int32_t valueLength = 0;
  const char* value = "";
  ZXMLAttribute* next = nullptr;
  ZXMLAttribute* prev = nullptr;
};

#endif  // ZORVIK_CORE_ZXMLATTRIBUTE_H
