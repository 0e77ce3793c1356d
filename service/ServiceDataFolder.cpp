#include "service/ServiceDataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikOwnFiles.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"

namespace {

constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;

// What to do about a folder or file with that problem.
const char* Advice(const CStr& problem) {
  if (problem.View().starts_with("belongs to another user")) {
    return "Give it to the user the service runs as (chown), or pass --datadir=<folder> of its own.";
  }
  if (problem.View().starts_with("can be written by other users")) return "Remove the write bits of others (chmod go-w).";
  return "Remove it, or pass --datadir=<folder> of its own.";
}

class FolderReader {
 public:
  explicit FolderReader(int fd) : dir_(fdopendir(fd)) {
    if (dir_ == nullptr) close(fd);
  }
  ~FolderReader() {
    if (dir_ != nullptr) closedir(dir_);
  }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

std::vector<CStr> CheckServiceDataFolder(const CStr& folder) {
  std::vector<CStr> warnings;
  if (folder.IsEmpty()) return warnings;
  // The folder itself may be a link the administrator made: its target is
  // what is checked.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return warnings;
    if (err == ENOTDIR) ZV_THROW(xSettingsDataPermissions, "The data folder %! is not a folder. Pass --datadir=<folder>.", folder);
    if (err == EACCES || err == EPERM) {
      // Most often another user's folder (root's, made by the systemd unit).
      ZV_THROW(xSettingsDataPermissions,
               "The data folder %! cannot be opened: %!. Run the service as the user it belongs to (root for the "
               "systemd unit), or pass --datadir=<folder> of your own.",
               folder, FormatSystemError(err));
    }
    ZV_THROW(xSettingsDataPermissions, "The data folder %! cannot be opened: %!", folder, FormatSystemError(err));
  }
  FolderReader reader(fd);
  struct stat status;
  if (reader.get() == nullptr || fstat(fd, &status) != 0) {
    ZV_THROW(xSettingsDataPermissions, "The data folder %! cannot be read: %!", folder, FormatSystemError(errno));
  }
  const CStr problem = OwnEntryProblem(status, true);
  if (!problem.IsEmpty()) {
    if (problem.View().starts_with("can be written by other users")) {
      ZV_THROW(xSettingsDataPermissions, "The data folder %! %!. Run \"chmod 700 %!\".", folder, problem, folder);
    }
    ZV_THROW(xSettingsDataPermissions, "The data folder %! %!. %s", folder, problem, Advice(problem));
  }
  if ((status.st_mode & kOthersAccess) != 0) {
    warnings.push_back(CStrFormat("The data folder %! can be read by other users (mode %04o); run \"chmod 700 %!\".",
                                  folder, static_cast<unsigned>(status.st_mode & 07777), folder));
  }
  errno = 0;
  while (const dirent* entry = readdir(reader.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat inside;
    if (fstatat(fd, entry->d_name, &inside, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // A folder in it (the cache's, say) need only be the service's; its
    // own contents are checked by whoever opens them.
    CStr why = OwnEntryProblem(inside, S_ISDIR(inside.st_mode));
    if (S_ISDIR(inside.st_mode) && inside.st_uid == geteuid()) why.Empty();
    if (!why.IsEmpty()) {
      const CStr path = JoinPath(folder, entry->d_name, true);
      ZV_THROW(xSettingsDataPermissions, "%! %!. The service uses only its own files in its data folder: %s", path,
               why, Advice(why));
    }
  }
  return warnings;
}
