// AdvObjectName: the object names of the advanced online-disk layout.
//
// An advanced disk keeps a tree in a flat object store. Every file and folder
// has a marker (32 lower-case hex digits, fixed at creation); its place in
// the tree is an entry object whose name carries the parent's marker, its
// own marker, its kind, its name, a file's size and block size, and its
// attributes:
//
//   "0.dir"                                            the root's entry object
//   <parent>/<marker>/dir/<name>[/<attributes>]        a folder
//   <parent>/<marker>/file/<name>/<size>/<block>[/<attributes>]   a file
//   FILES/<marker>/<index>                             a file's data object
//   BACKUPS/<vault>/CHUNKS/<number>                    a backup vault's chunk
//
// The root's marker is "ROOT". The name field is the base name as it is, or
// on disks that encrypt names its AES-256-CBC cipher text under the disk's
// file-name key, with the entry's own marker as initialisation vector, in
// the object-name Base64 alphabet ("[", "]", "_").
//
// Names read from a bucket are outside input: the parser refuses malformed
// ones with 13 "xInvalidFilename", and IsAcceptableEntryName tells whether a
// (decrypted) name may become a directory entry at all.
//
// Every function here is stateless and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"

class KeyManager;

// Characters of a marker, without its NUL.
inline constexpr size_t STANDARD_MARKER_LENGTH = 32;
inline constexpr const char* kRootMarker = "ROOT";
inline constexpr const char* kRootEntryObjectName = "0.dir";
inline constexpr size_t kMaxAdvObjectNameLength = 1023;

// What ParseAdvObject found. The texts point into buffer.
struct AdvObjectName {
  char buffer[kMaxAdvObjectNameLength + 1];
  const char* parentMarker = "";  // "FILES" for a data object
  const char* marker = "";
  const char* name = "";          // the name field (cipher text on encrypting disks)
  bool isDirectory = false;
  int64_t size = 0;
  int32_t blockSize = 0;          // the block index of a data object
  const char* attributes = nullptr;  // the encoded attributes field, null when none
};

// Parses an object name of an advanced bucket: 0 for an entry object
// (including "0.dir"), 1 for a data object. 13 "xInvalidFilename": "Object
// name too long: %s" from 1024 characters on, "Invalid object name: %s" for
// any other malformed name.
int ParseAdvObject(const char* objectName, AdvObjectName& out);

// Splits "BACKUPS/<vault>/CHUNKS/<number>": the second segment and the
// fourth as a decimal 64-bit number. 13 "Invalid Chunk Filename: %s" when
// either is missing.
void ParseChunkObject(const char* objectName, CStr& vaultID, int64_t& number);

// A new marker and its NUL into buffer (33 bytes): the low 32 bits of the
// Unix time as four little-endian bytes, then 12 bytes of RAND_bytes, all as
// lower-case hex. Throws 88 when the generator fails.
void CreateAdvMarker(char buffer[STANDARD_MARKER_LENGTH + 1]);
// The same at a given time (tests).
void CreateAdvMarkerAt(int64_t unixTime, char buffer[STANDARD_MARKER_LENGTH + 1]);

// The attributes field of an attribute list ("name" NUL "value" NUL ...):
// separators become "-", "-" becomes "_-", "_" becomes "__", and bytes
// outside 0x20-0x39 and 0x41-0x7E, '"', '*', '/' and '\' become "_" and two
// lower-case hex digits.
CStr EncodeAdvAttributes(const CStr& attributes);
// The attribute list of a field. 13 "Invalid attribute string: %s" when it
// does not hold whole name/value pairs.
CStr DecodeAdvAttributes(const char* field);

// The name field of baseName on a disk that encrypts names: zero-padded to
// a multiple of 16, AES-256-CBC under the key manager's file-name key with
// the marker (32 hex digits) as IV, Base64 with "[", "]" and "_". An empty
// name stays empty.
CStr EncryptAdvName(KeyManager& keys, const char* marker, const char* baseName);
// The name in a field made by EncryptAdvName, up to its first zero byte.
// 13 "Invalid object name: %s" when the cipher text is no whole number of
// blocks or the marker is no marker.
CStr DecryptAdvName(KeyManager& keys, const char* marker, const char* field);

// An entry object's name by the rules above. keys (may be null) decides
// whether the name field is encrypted (GetEncryptFileNames).
CStr BuildAdvEntryObjectName(const char* baseName, const char* marker, const char* parentMarker, bool isDirectory,
                             int64_t size, int32_t blockSize, const CStr& attributes, KeyManager* keys);

// "FILES/<marker>/0"; 121 "xInvalidMarker" without a marker.
CStr GetAdvDataObjectName(const char* marker);

// Whether a name read from a bucket may name a directory entry: not "", "."
// or "..", and no "/", NUL (the length says) or control character.
bool IsAcceptableEntryName(const CStr& name);
