// ZorvikArk: packing a file into an archive and unpacking it again.
//
// The backup engine packs the vault's backup database with Archive before
// uploading it (the archiver class picks the format) and unpacks a
// downloaded archive with UnArchive, which recognises the format by its
// first bytes (0x1F 0x8B gzip, "PK" zip, "BZh" bzip2).
//
// Guarantees:
//   1. A failure never leaves the destination behind: Archive and UnArchive
//      remove it on every failure.
//   2. Archive succeeds only when the new archive reads back whole (every
//      format verifies what it wrote).
//   3. An empty source gives an archive of one empty part, which every
//      format's tool and UnArchive accept.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class ZZipArchiver;
class ZGzArchiver;
class ZBz2Archiver;

namespace ZorvikArk {

// Packs srcFilename into destFilename (created or replaced) with the
// archiver class Archiver. progress grows by each part's bytes as they are
// written. Throws 15 "xFileOpenFailed" when the source cannot be opened, 76
// "xFileReadFailed" when reading it fails or falls short, and the archiver's
// failures; each with the frame "ZorvikArk::Archive".
template <class Archiver>
void Archive(const CStr& srcFilename, const CStr& destFilename, int64_t& progress);

extern template void Archive<ZZipArchiver>(const CStr&, const CStr&, int64_t&);
extern template void Archive<ZGzArchiver>(const CStr&, const CStr&, int64_t&);
extern template void Archive<ZBz2Archiver>(const CStr&, const CStr&, int64_t&);

// Unpacks the archive at archivePath into destFilename (created 0600 or
// replaced). Throws 15 when the destination cannot be opened, 163
// "xFileDecompressFailed" for an unknown format or a damaged archive, 16
// "xFileWriteFailed" for a short write.
void UnArchive(const CStr& archivePath, const CStr& destFilename);

}  // namespace ZorvikArk
