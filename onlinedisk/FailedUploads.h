// Where the data of an upload that could not be carried out is kept, so that
// nothing a user wrote is lost: a file "FAILED<time>-<name>" in the folder
// "FailedUploads" of the service-wide cache folder. The write-back worker and
// the network drive's file cache both park data there.
#pragma once

#include <cstdint>

#include "core/CStr.h"

inline constexpr const char* kFailedUploadsFolder = "FailedUploads";

// A free path "FAILED<now>-<name>" (".<n>" added when taken) in
// serviceCacheFolder's "FailedUploads", which is created 0700. name is the
// last part of remotePath when that is a plain, short file name (it is
// outside input), else fallbackName. Throws 16 "xFileWriteFailed" when the
// folder cannot be made and 86 "xInvalidPath" when neither name is usable.
CStr MakeFailedUploadPath(const CStr& serviceCacheFolder, const CStr& remotePath, const CStr& fallbackName,
                          int64_t now);
