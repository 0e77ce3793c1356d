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

class ZXMLElement;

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
