// The access token of the service's local endpoint.
//
// At each start the service makes a new random token, writes it to
// "localendpoint.token" in its data folder and requires it on every request
// to its endpoint (header "X-Zorvik-Token"). Whoever can read the file (the
// service's own user, root for the daemon) can drive the service; no one else
// can. The program's own clients (a second instance's probe, a monitor of the
// same user) read it with ReadLocalEndpointToken.
//
// The file holds exactly the 64 lower-case hex digits. It is written
// atomically (a new file, then a rename over the name), mode 0600, and a link
// at the name is replaced, never followed.
#pragma once

#include "core/CStr.h"

inline constexpr const char* kLocalEndpointTokenFileName = "localendpoint.token";
inline constexpr int32_t kLocalEndpointTokenLength = 64;

// 64 hex digits of 32 random bytes; throws 88 "xRandomKeyGenerationFailed"
// when the generator fails.
CStr MakeLocalEndpointToken();
// The token file's path in folder.
CStr LocalEndpointTokenPath(const CStr& folder);
// Writes token to the file in folder (see above); throws WriteFileAtomically's
// codes.
void WriteLocalEndpointToken(const CStr& folder, const CStr& token);
// The token of the file in folder, or empty when it is missing, unreadable,
// not a regular file (a link is not followed) or holds anything but a token.
CStr ReadLocalEndpointToken(const CStr& folder);
