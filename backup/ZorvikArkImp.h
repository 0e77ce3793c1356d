// The body of ZorvikArk::Archive, instantiated for the three archivers in
// ZorvikArk.cpp. Include ZorvikArk.h to use it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <vector>

#include "backup/ZorvikArk.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "backup/ZArchiverBase.h"

namespace ZorvikArk {

namespace detail {

// Closes an archive on a failure path; what that close throws is dropped,
// since the first failure is the one passed on.
void CloseAfterFailure(ZArchiverBase& archiver);

}  // namespace detail

template <class Archiver>
void Archive(const CStr& srcFilename, const CStr& destFilename, int64_t& progress) {
  try {
    ZV_ASSERT_TEXT(!srcFilename.IsEmpty() && !destFilename.IsEmpty(),
                   "srcFilename.NotEmpty() && destFilename.NotEmpty()");
    FILE* source = OpenFileUTF8(srcFilename.c_str(), "rb");
    if (source == nullptr) {
      const int error = errno;
      ZV_THROW(xFileOpenFailed, "Failed to open local file for reading \"%!\": %! (%d)", srcFilename,
               FormatSystemError(error), error);
    }
    Archiver archiver;
    try {
      const int64_t size = GetOpenFileSize(source);
      const int32_t partSize = archiver.GetPartSize(size);
      archiver.OpenArchive(destFilename, static_cast<int>(ArchiveMode::Write));
      std::vector<char> part(static_cast<size_t>(partSize));
      int64_t read = 0;
      bool anyPart = false;
      while (!feof(source)) {
        const size_t n = fread(part.data(), 1, part.size(), source);
        if (n > 0) {
          archiver.OpenPart();
          archiver.Write(part.data(), n);
          archiver.ClosePart();
          anyPart = true;
          progress += static_cast<int64_t>(n);
          read += static_cast<int64_t>(n);
        } else if (ferror(source)) {
          const int error = errno;
          ZV_THROW(xFileReadFailed, "Failed to read local file while compressing it \"%!\": %! (%d)", srcFilename,
                   FormatSystemError(error), error);
        }
      }
      if (!anyPart) {
        // One empty part: an archive without any would not unpack (zip) or
        // would not be a valid file of its format at all (bzip2).
        archiver.OpenPart();
        archiver.ClosePart();
      }
      if (read != size || archiver.GetTotalWritten() != size) {
        ZV_THROW(xFileReadFailed, "Failed to read entire file while compressing it \"%!\": %lldd / %lldd)",
                 srcFilename, read, size);
      }
      fclose(source);
      source = nullptr;
      archiver.CloseArchive();
    } catch (ZVException& e) {
      if (source != nullptr) fclose(source);
      detail::CloseAfterFailure(archiver);
      e.AddStackFrame(__FILE__, __LINE__, "ZorvikArk::Archive");
      throw;
    }
  } catch (ZVException& e) {
    UnlinkUTF8(destFilename.c_str());
    e.AddStackFrame(__FILE__, __LINE__, "ZorvikArk::Archive");
    throw ZVException(e);
  }
}

}  // namespace ZorvikArk
