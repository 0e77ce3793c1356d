// ZFoundFile: one directory entry as the file finder reports it, and its
// "foundFile" XML element, in which entries travel over the monitor link
// (the file lists of the operation logs).
//
// A directory search fills the name, the attribute bits, the size and the
// three times; the device and file numbers, the owner and the link count are
// filled only by code that reads a file's full information. A new entry has
// an empty name, every number 0, and uid and gid all ones ("not available").
//
// The XML element is
//   <foundFile fileName='…' fileAttributes='…' fileSize='…' deviceID='…'
//     deviceFileID='…' modifiedTime='…' createTime='…' lastAccessTime='…'
//     uid='…' gid='…' nLinks='…' />
// on one line, each attribute followed by one blank. The three times travel
// as their low 32 bits, signed: a time after 2038-01-19 03:14:07 UTC does not
// survive the trip.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class ZXMLElement;
struct ZFindData;

class ZFoundFile {
 public:
  // Room of fileName, terminator included.
  static constexpr uint32_t kFileNameSize = 1025;  // a 1,024-byte object name and its NUL
  static constexpr uint32_t kNotAvailable = 0xFFFFFFFFu;

  ZFoundFile() = default;
  ZFoundFile(const ZFoundFile&) = default;
  ZFoundFile& operator=(const ZFoundFile&) = default;
  // Lists hold kinds of entries (ZFoundContainer) and delete them as entries.
  virtual ~ZFoundFile() = default;

  // Fills the name and the fields a directory search knows, and clears the
  // others to their "new entry" values. False (the entry left as it was)
  // when the name does not fit in fileName.
  bool FromFindData(const ZFindData& data);

  // Appends the "foundFile" element; the name is escaped with XMLEncode.
  void WriteXML(CStr& text) const;
  // Fills every field from a parsed "foundFile" element. Attribute names
  // compare without regard to case; a missing attribute gives an empty name
  // or 0 (uid and gid included). The name is cut to kFileNameSize - 1 bytes
  // (never inside a UTF-8 character); the 64-bit fields read signed decimals,
  // the times and nLinks signed 32-bit decimals, uid and gid unsigned 32-bit
  // numbers in C notation (decimal, "0x" hexadecimal or "0" octal).
  void ReadXML(const ZXMLElement& element);

  bool IsDirectory() const;
  bool IsReparsePoint() const;

  // The entry's name (last path component), UTF-8 by convention; names the
  // file system holds in another encoding are kept as their bytes.
  char fileName[kFileNameSize] = {};
  // Attribute bits (core/ZorvikPort.h).
  uint64_t fileAttributes = 0;
  int64_t fileSize = 0;
  // Device and file number (st_dev, st_ino) when filled from a file's full
  // information; 0 from a directory search.
  int64_t deviceID = 0;
  int64_t deviceFileID = 0;
  // Unix seconds.
  int64_t modifiedTime = 0;
  int64_t createTime = 0;
  int64_t lastAccessTime = 0;
  uint32_t uid = kNotAvailable;
  uint32_t gid = kNotAvailable;
  // Number of hard links; 0 when not available.
  int32_t nLinks = 0;

  // Links of the ZorvikList the entry is reported in (the log folder's file
  // list, storage listings); a copy's links are set anew when it is appended.
  ZFoundFile* prev = nullptr;
  ZFoundFile* next = nullptr;
};
