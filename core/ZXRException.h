// ZXRException: a ZVException rebuilt from the fault string of a ZXR
// response, and SerializeExceptionXml, which writes that string.
//
// Across the link a failure travels whole: code, code string, details,
// activity id, time (its low 32 bits), HTTP and server fields, every frame in
// order and the nested chain. The service writes it with
// SerializeExceptionXml into a fault (ZXRMethodResponse::SetFault); the
// monitor's transport reads the fault string back as a ZXRException, which
// is caught as a ZXRException or as any ZVException.
#pragma once

#include "core/CStr.h"
#include "core/ZVException.h"

class ZXMLElement;

class ZXRException : public ZVException {
 public:
  // The default exception filled from the fault string's XML; an empty
  // string leaves the default exception. 10 "xXMLParseFailed" ("Error
  // parsing faultString: %s") when the string is not well-formed, or from
  // PopulateFromXML when a part is missing or malformed.
  explicit ZXRException(const char* faultString);

  // Fills this exception from an <exception> element (whatever its name):
  // "params" and "stackFrames" are required, "nestedException" optional.
  void PopulateFromXML(const ZXMLElement* element);
};

// The exception as "<exception><params>...</params><stackFrames>...
// </stackFrames>[<nestedException>...</nestedException>]</exception>", every
// text through XMLEncode, without separators.
CStr SerializeExceptionXml(const ZVException& e);
