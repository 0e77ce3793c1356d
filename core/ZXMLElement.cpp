// ZXMLElement: children, attributes, text growth and the element's text form.
#include "core/ZXMLElement.h"

#include <algorithm>
#include <cstring>

#include "core/ZXMLDocument.h"
#include "core/ZorvikUtil.h"

char ZXMLElement::emptyText_[1] = {0};

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A text is written as it is when it is UTF-8 and holds nothing XML would
// read differently: no control character, quote, ampersand, apostrophe or
// less-than sign, and no "]]>" (which XML forbids in character data). A
// greater-than sign alone is harmless.
bool NeedsEncoding(const char* text, size_t length) {
  bool nonAscii = false;
  for (size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b >= 0x01 && b <= 0x1F) || b == '"' || b == '&' || b == '\'' || b == '<') return true;
    if (b == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') return true;
    if (b >= 0x80) nonAscii = true;
  }
  return nonAscii && !IsValidUTF8(text);
}

void AppendXmlText(CStr& out, const char* text, size_t length) {
  if (NeedsEncoding(text, length)) {
    out.Append(XMLEncode(text));
  } else {
    out.Append(text, length);
  }
}

}  // namespace

bool ZXMLElement::NameEquals(const char* name, uint32_t nameLength, const char* other, size_t otherLength) {
  if (nameLength != otherLength) return false;
  for (uint32_t i = 0; i < nameLength; ++i) {
    if (AsciiLower(name[i]) != AsciiLower(other[i])) return false;
  }
  return true;
}

ZXMLElement* ZXMLElement::AddChild(const char* name, const char* text, const char* const* attributes) {
  return document_->NewElement(this, name, text, attributes);
}

const char* ZXMLElement::GetAttribute(const char* name, const char* defaultValue) const {
  const size_t length = name != nullptr ? std::strlen(name) : 0;
  for (const ZXMLAttribute* a = attributes_.GetHead(); a != nullptr; a = a->next) {
    if (NameEquals(a->name, a->nameLength, name != nullptr ? name : "", length)) return a->value;
  }
  return defaultValue;
}

ZXMLElement* ZXMLElement::FindChild(const char* name) const {
  const size_t length = name != nullptr ? std::strlen(name) : 0;
  for (ZXMLElement* child = children_.GetHead(); child != nullptr; child = child->next) {
    if (NameEquals(child->name_, child->nameLength_, name != nullptr ? name : "", length)) return child;
  }
  return nullptr;
}

ZXMLElement* ZXMLElement::FindArrayData() const {
  const ZXMLElement* array = FindChild("array");
  return array != nullptr ? array->FindChild("data") : nullptr;
}

bool ZXMLElement::AppendText(const char* data, int32_t length) {
  if (length <= 0) return true;
  if (length >= INT32_MAX - textLength_) return false;
  const int32_t newLength = textLength_ + length;
  ZorvikArena& arena = document_->arena_;
  if (newLength >= textCapacity_) {
    const bool latest = document_->growingText_ == this && arena.GetLast() == document_->growingChunk_;
    const int32_t more = newLength + 1 - textCapacity_;
    // In place: the text (or its last extension) is the arena's latest
    // allocation, so the next bytes of the block follow its room.
    void* chunk = latest && arena.GetBytesLeft() >= more ? arena.Alloc(more) : nullptr;
    if (chunk != nullptr && chunk == text_ + textCapacity_) {
      textCapacity_ += more;
      document_->growingChunk_ = chunk;
    } else {
      // A new copy. When something else (a child, mostly) was allocated
      // after the text, it could not grow in place again either: the copy
      // then gets as much room again, so that text between many children
      // costs linear space instead of a copy of the whole text per piece.
      // Otherwise the arena's tripled block for large requests gives the
      // room.
      int64_t capacity = int64_t{newLength} + 1;
      if (!latest) capacity = std::max<int64_t>(capacity, int64_t{newLength} * 2);
      capacity = std::min<int64_t>(capacity, INT32_MAX);
      auto* copy = static_cast<char*>(arena.Alloc(static_cast<int32_t>(capacity)));
      if (copy == nullptr) return false;
      std::memcpy(copy, text_, static_cast<size_t>(textLength_));
      text_ = copy;
      textCapacity_ = static_cast<int32_t>(capacity);
      document_->growingText_ = this;
      document_->growingChunk_ = copy;
    }
  }
  std::memcpy(text_ + textLength_, data, static_cast<size_t>(length));
  textLength_ = newLength;
  text_[textLength_] = 0;
  return true;
}

void ZXMLElement::WriteOpen(CStr& out) const {
  out.Append("\n<", 2);
  out.Append(name_, nameLength_);
  if (attributes_.GetCount() > 0) {
    for (const ZXMLAttribute* a = attributes_.GetHead(); a != nullptr; a = a->next) {
      out.Append(' ');
      out.Append(a->name, a->nameLength);
      out.Append("=\"", 2);
      AppendXmlText(out, a->value, static_cast<size_t>(a->valueLength));
      out.Append('"');
    }
  }
  out.Append('>');
  if (textLength_ > 0) AppendXmlText(out, text_, static_cast<size_t>(textLength_));
}

void ZXMLElement::WriteClose(CStr& out) const {
  if (children_.GetCount() > 0) out.Append('\n');
  out.Append("</", 2);
  out.Append(name_, nameLength_);
  out.Append('>');
}

void ZXMLElement::WriteTo(CStr& out) const {
  // Depth first without recursion, so a deep tree cannot exhaust the stack.
  const ZXMLElement* e = this;
  for (;;) {
    e->WriteOpen(out);
    if (e->GetFirstChild() != nullptr) {
      e = e->GetFirstChild();
      continue;
    }
    for (;;) {
      e->WriteClose(out);
      if (e == this) return;
      if (e->next != nullptr) {
        e = e->next;
        break;
      }
      e = e->parent_;
    }
  }
}
