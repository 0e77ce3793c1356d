// ZXRDirectlySerializable: objects that write and read themselves as XML
// inside a ZXR value.
//
// Operation reports, restore file lists, directory listings, backup
// statistics and found-file lists travel this way: the object appends its own
// XML (usually a struct written by hand with ZXRWriteStringMember and the
// fixed pieces of ZXRValue) and fills itself from the parsed element. The
// static readers below take the element that holds the typed child.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXMLElement.h"

class ZXRDirectlySerializable {
 public:
  // Appends the object's XML.
  virtual void SerializeTo(CStr& out) const = 0;
  // Fills the object from a parsed element.
  virtual void DeserializeFrom(const ZXMLElement* element) = 0;

  // Readers of the first typed child of element: "boolean" (true when its
  // number is not 0), "int" else "i4", "string" (the characters after its
  // first four as a signed 64-bit number; a shorter text reads as 0), and the
  // text of "string". 87 "xNotSupported" when the child is missing; 89
  // "xAssertFailed" ("NULL != element") for a null element.
  static bool DeserializeBool(const ZXMLElement* element);
  static int32_t DeserializeInt(const ZXMLElement* element);
  static int64_t DeserializeInt64(const ZXMLElement* element);
  static CStr DeserializeString(const ZXMLElement* element);

 protected:
  ~ZXRDirectlySerializable() = default;
};

// Appends "<member><name>", the name unchanged, "</name><value><string>", the
// value through XMLEncode, "</string></value></member>".
void ZXRWriteStringMember(CStr& out, const char* name, const char* value);
// The same with "<int>%d</int>", "<boolean>%d</boolean>" and
// "<string>_i8:%lld</string>" as the value.
void ZXRWriteIntMember(CStr& out, const char* name, int32_t value);
void ZXRWriteBoolMember(CStr& out, const char* name, bool value);
void ZXRWriteInt64Member(CStr& out, const char* name, int64_t value);

// Walks the members of a struct element in document order: for each child,
// its first "name" and "value" children (names ignoring case), calling
// visit(memberName, valueElement) with the name's whole text. A child
// without either throws 10 "xXMLParseFailed" ("Struct member without name
// or value"); members visited before stay visited.
template <class Visit>
void ZXRForEachMember(const ZXMLElement* structElement, Visit visit);

// --- implementation ------------------------------------------------------------
[[noreturn]] void ZXRThrowMemberIncomplete();

template <class Visit>
void ZXRForEachMember(const ZXMLElement* structElement, Visit visit) {
  for (const ZXMLElement* member = structElement->GetFirstChild(); member != nullptr;
       member = member->GetNextSibling()) {
    const ZXMLElement* name = member->FindChild("name");
    const ZXMLElement* value = member->FindChild("value");
    if (name == nullptr || value == nullptr) ZXRThrowMemberIncomplete();
    visit(name->GetText(), value);
  }
}
