// ZXMLElement: one element of a ZXMLDocument.
//
// Elements are made only by their document (the parser, AddElement,
// AddChild) in the document's arena and are never freed one by one. An
// element knows its name (pooled by the document), its text (the
// concatenation of all character data directly inside it, nothing trimmed),
// its parent, its attributes in start-tag order and its children in document
// order.
//
// Invariants:
//   1. name and text are never null; text[textLength] == 0; the text owns
//      textCapacity bytes from text on (0 for the shared empty text), of
//      which textLength + 1 are used.
//   2. Text growth costs amortised linear time and space, however many
//      children stand between the pieces of the text.
//   3. The attribute and child lists only link arena memory; an element owns
//      nothing and needs no destruction.
//   4. Names compare by their text, ignoring ASCII case, in every lookup
//      (FindChild, FindArrayData, GetAttribute, ZXMLDocument::FindElement).
#ifndef ZORVIK_CORE_ZXMLELEMENT_H
#define ZORVIK_CORE_ZXMLELEMENT_H

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXMLAttribute.h"
#include "core/ZorvikList.h"

class ZXMLDocument;

class ZXMLElement {
 public:
  // A new child appended after the last one. attributes is null or an array
  // of name, value pointers ending at the first pair with a null name or a
  // null value. Null when the document's memory is exhausted.
  ZXMLElement* AddChild(const char* name, const char* text, const char* const* attributes);

  // The value of the first attribute whose name equals name ignoring ASCII
  // case, else defaultValue.
  const char* GetAttribute(const char* name, const char* defaultValue) const;
  // The first child whose name equals name ignoring ASCII case, or null.
  ZXMLElement* FindChild(const char* name) const;
  // The "data" child of the first "array" child (both ignoring case), or null.
  ZXMLElement* FindArrayData() const;

  // The text as a new string.
  CStr GetText() const { return CStr(text_, static_cast<size_t>(textLength_), 0); }
  const char* GetTextData() const { return text_; }
  int32_t GetTextLength() const { return textLength_; }
  const char* GetName() const { return name_; }
  uint32_t GetNameLength() const { return nameLength_; }

  ZXMLElement* GetParent() const { return parent_; }
  ZXMLDocument* GetDocument() const { return document_; }
  ZXMLElement* GetFirstChild() const { return children_.GetHead(); }
  ZXMLElement* GetNextSibling() const { return next; }
  int32_t GetChildCount() const { return children_.GetCount(); }
  ZXMLAttribute* GetFirstAttribute() const { return attributes_.GetHead(); }
  int32_t GetAttributeCount() const { return attributes_.GetCount(); }

  // Appends the element and its subtree as text: every element on a new
  // line, an element with children closing on a line of its own. Texts and
  // attribute values holding markup or control characters, or that are not
  // UTF-8, are written through XMLEncode.
  void WriteTo(CStr& out) const;

  // Appends length bytes to the text: in its spare room, else in place when
  // the text is the arena's latest allocation and the block has room, else
  // in a new copy (with as much room again when the text can't grow in
  // place). False (text unchanged) when the arena is exhausted or refuses, or
  // the text would pass 2 GB.
  bool AppendText(const char* data, int32_t length);

  // Links of the parent's child list.
  ZXMLElement* next = nullptr;
  ZXMLElement* prev = nullptr;

 private:
  friend class ZXMLDocument;

  ZXMLElement(ZXMLDocument* document, ZXMLElement* parent) : parent_(parent), document_(document) {}
  // Name comparison of every lookup: equal lengths, bytes equal ignoring
  // ASCII case.
  static bool NameEquals(const char* name, uint32_t nameLength, const char* other, size_t otherLength);
  // Writes the start tag, the attributes and the text.
  void WriteOpen(CStr& out) const;
  // Writes the end tag.
  void WriteClose(CStr& out) const;

  uint32_t nameLength_ = 0;
  const char* name_ = "";
  int32_t textLength_ = 0;
  int32_t textCapacity_ = 0;
  char* text_ = emptyText_;
  ZXMLElement* parent_;
  ZXMLDocument* document_;
  ZorvikList<ZXMLAttribute, ZNullMutex> attributes_;
  ZorvikList<ZXMLElement, ZNullMutex> children_;

  // The text of every element without text; never written.
  static char emptyText_[1];
};

#endif  // ZORVIK_CORE_ZXMLELEMENT_H
