// The contents of a matchmaker message of the relay (kinds 9 to 11): one
// "<struct>" written as ZXR XML. Both ends of the handshake read it here.
#pragma once

#include "core/CStr.h"

class ZXRStruct;

// Reads the members of a "<struct>" text into members. Raises 10
// "xXMLParseFailed" ("error parsing struct: %s" or "struct element not
// found") when the text is not such a struct.
void ReadMatchmakerStruct(const CStr& contents, ZXRStruct& members);
