#include "backup/BackupScripts.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/ZorvikPaths.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

bool TrustedOwner(const struct stat& status, uid_t serviceUser) {
  return status.st_uid == 0 || status.st_uid == serviceUser;
}

}  // namespace

bool IsTrustedScript(const char* commandLine, uid_t serviceUser, CStr& reason) {
  const CStr program = GetCommandLineProgram(commandLine);
  if (program.IsEmpty() || program[0] != kPathSeparator) {
    reason = CStrFormat("the program is not an absolute path: %!", program);
    return false;
  }
  struct stat status;
  if (stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = CStrFormat("the program is not a regular file: %!", program);
    return false;
  }
  // The file itself, then each folder up to the root.
  CStr path = program;
  bool isFile = true;
  while (true) {
    if (lstat(path.c_str(), &status) != 0) {
      reason = CStrFormat("cannot read %!", path);
      return false;
    }
    if (S_ISLNK(status.st_mode) && !isFile) {
      // A linked folder is judged by what it points to below.
      if (stat(path.c_str(), &status) != 0) {
        reason = CStrFormat("cannot read %!", path);
        return false;
      }
    }
    if (!TrustedOwner(status, serviceUser)) {
      reason = CStrFormat("%! is owned by another user", path);
      return false;
    }
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool stickyRootFolder = !isFile && status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0;
    if (othersWrite && !stickyRootFolder) {
      reason = CStrFormat("%! is writable by group or others", path);
      return false;
    }
    if (path.Length() <= 1) break;
    path = StripLastPathComponent(path, kPathSeparator);
    if (path.IsEmpty()) path = CStr(kPathSeparatorText);
    isFile = false;
  }
  return true;
}

int RunBackupScript(const char* commandLine, uid_t serviceUser) {
  CStr reason;
  if (!IsTrustedScript(commandLine, serviceUser, reason)) {
    ZTRACE(1, "Backup script not run: %!", reason);
    return kScriptRefused;
  }
  return ShellExecuteAndWait(commandLine);
}
