// The network drive through a real FUSE mount over an in-memory disk: files
// copied in survive an unmount and a remount, the archive folder stays
// hidden, a rename onto an open file replaces it as on a local folder (the
// open handle keeps the old data, also once the kernel asks for its
// attributes again), deleting an open file and a failed upload
// reach programs as EACCES and EIO, and no other account can enter the mount. Skipped (with
// the reason) where /dev/fuse or the right to mount is missing. Every test
// unmounts in its fixture's TearDown; ctest bounds each test's time, and the
// programs run here have time-outs of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>

#include "core/ZVException.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "onlinedisk/ZVFS.h"
#include "support/ScopedTempFolder.h"

namespace {

// The in-memory disk with one lock over every call: the FUSE threads call
// it concurrently.
class LockedDisk : public InMemoryZorvikAPI {
 public:
  void CreateDirectoryW(const CStr& path, int32_t logID) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    InMemoryZorvikAPI::CreateDirectoryW(path, logID);
  }
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    InMemoryZorvikAPI::ReadFile(path, callback, context, untracked, noCache, logID);
  }
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    InMemoryZorvikAPI::WriteFile(path, size, callback, context, noCache, untracked, attributes, bytesSent, etag,
                                 logID, jobConfig);
  }
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return InMemoryZorvikAPI::GetDirectoryEntry(path);
  }
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return InMemoryZorvikAPI::GetDirectoryListing(path, exists);
  }
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    InMemoryZorvikAPI::SetFileAttributesW(path, attributes, logID);
  }
  void CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool copyOption,
                    int32_t logID) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    InMemoryZorvikAPI::CopyMovePath(source, destination, overwrite, move, copyOption, logID);
  }
  void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    InMemoryZorvikAPI::Delete(path, logID, jobConfig);
  }
  std::recursive_mutex lock;
};

// A shell command with a time-out; its exit status.
int RunBounded(const std::string& command) {
  const int status = std::system(("timeout 20 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ZVFSMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZVFS::IsDriverInstalled()) GTEST_SKIP() << "/dev/fuse or the right to mount is missing";
    mountPath = (folder.Path() / "mnt").string();
    disk.AddFolder("/~VersionArchive");
    drive = std::make_unique<ZVFS>(CStr("Test Disk"), 0, 2, CStr((folder.Path() / "disk").c_str()),
                                   CStr(folder.Path().c_str()), &disk);
    try {
      drive->Mount(CStr(mountPath.c_str()));
    } catch (const ZVException& e) {
      drive.reset();
      GTEST_SKIP() << "cannot mount here: " << ZVException::GetSummary(e).c_str();
    }
  }
  void TearDown() override {
    if (drive) drive->Unmount();
    drive.reset();
  }
  std::string At(const std::string& name) const { return mountPath + "/" + name; }

  ScopedTempFolder folder;
  LockedDisk disk;
  std::unique_ptr<ZVFS> drive;
  std::string mountPath;
};

TEST_F(ZVFSMountTest, CopiedFileSurvivesRemountAndTheArchiveFolderStaysHidden) {
  ASSERT_EQ(0, RunBounded("cp /etc/services " + At("services")));
  ASSERT_EQ(0, RunBounded("mkdir " + At("Docs")));
  drive->Unmount();
  EXPECT_FALSE(drive->IsMounted());
  drive->Mount(CStr(mountPath.c_str()));
  drive->Mount(CStr(mountPath.c_str()));  // a mounted drive remounts
  ASSERT_TRUE(drive->IsMounted());
  EXPECT_EQ(0, RunBounded("cmp /etc/services " + At("services")));
  EXPECT_EQ(0, RunBounded("test -d " + At("docs")));  // any case finds the folder
  DIR* root = opendir(mountPath.c_str());
  ASSERT_NE(nullptr, root);
  int entries = 0;
  while (const dirent* item = readdir(root)) {
    EXPECT_STRNE("~VersionArchive", item->d_name);
    ++entries;
  }
  closedir(root);
  EXPECT_EQ(4, entries);  // ".", "..", services, Docs
  struct stat st;
  ASSERT_EQ(0, stat(At("services").c_str(), &st));
  EXPECT_EQ(static_cast<mode_t>(S_IFREG | 0600), st.st_mode);
  EXPECT_EQ(getuid(), st.st_uid);
}

TEST_F(ZVFSMountTest, RenameOntoAnOpenFileReplacesItAndAFailedUploadReachesProgramsAsAnError) {
  ASSERT_EQ(0, RunBounded("sh -c 'echo one > " + At("open.txt") + " && echo two > " + At("other.txt") + "'"));
  const int held = open(At("open.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  EXPECT_EQ(0, rename(At("other.txt").c_str(), At("open.txt").c_str()));
  char buffer[8] = {};
  EXPECT_EQ(4, pread(held, buffer, sizeof(buffer), 0));
  EXPECT_EQ("one\n", std::string(buffer, 4));
  EXPECT_EQ(0, RunBounded("grep -qx two " + At("open.txt")));
  const int again = open(At("open.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  EXPECT_EQ(-1, unlink(At("open.txt").c_str()));
  EXPECT_EQ(EACCES, errno);
  close(again);
  close(held);
  ASSERT_EQ(0, RunBounded("sh -c 'echo three > " + At("other.txt") + "'"));
  EXPECT_EQ(-1, renameat2(AT_FDCWD, At("other.txt").c_str(), AT_FDCWD, At("open.txt").c_str(), RENAME_NOREPLACE));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(-1, link(At("other.txt").c_str(), At("link.txt").c_str()));
  EXPECT_EQ(EPERM, errno);

  const int fd = open(At("new.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, write(fd, "data", 4));
  disk.FailNext("WriteFile", ZVException(ZVCode::xFileWriteFailed));
  EXPECT_EQ(-1, close(fd));
  EXPECT_EQ(EIO, errno);
}

// Once the attributes the kernel holds for a replaced open file are old (at
// once here: the mount's attribute time-out is 0), a read to its end or a
// seek to its end asks the drive with the handle and no name: the handle
// answers for its own copy and goes on reading the old data.
TEST_F(ZVFSMountTest, AReplacedOpenFileKeepsReadingWhenTheKernelAsksForItsAttributesAgain) {
  drive->Unmount();
  drive->SetAttributeTimeout(0);
  drive->Mount(CStr(mountPath.c_str()));
  ASSERT_EQ(0, RunBounded("sh -c 'echo one > " + At("open.txt") + " && echo second > " + At("other.txt") + "'"));
  const int held = open(At("open.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, rename(At("other.txt").c_str(), At("open.txt").c_str()));
  char buffer[16] = {};
  EXPECT_EQ(4, pread(held, buffer, sizeof(buffer), 0)) << strerror(errno);
  EXPECT_EQ("one\n", std::string(buffer, 4));
  EXPECT_EQ(4, lseek(held, 0, SEEK_END)) << strerror(errno);
  EXPECT_EQ(4, pread(held, buffer, sizeof(buffer), 0)) << strerror(errno);
  close(held);
  EXPECT_EQ(0, RunBounded("grep -qx second " + At("open.txt")));
}

// The kernel never releases a file that is still open when the mount goes:
// the drive ends the busy connection (after its two-second grace, a real
// wait) and closes the file itself, so its bytes reach the disk and nothing
// leaks. Ending a connection needs the kernel's FUSE control files, which
// root can mount where they are missing.
TEST_F(ZVFSMountTest, AFileStillOpenAtTheUnmountIsClosedWithItsChanges) {
  if (geteuid() != 0 && access("/sys/fs/fuse/connections", W_OK) != 0) {
    GTEST_SKIP() << "cannot end a FUSE connection here";
  }
  const int fd = open(At("held.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, write(fd, "data", 4));
  drive->Unmount();
  EXPECT_FALSE(drive->IsMounted());
  close(fd);  // the connection is gone: whatever this answers, nothing is lost
  std::unique_ptr<DirectoryEntry> entry(disk.GetDirectoryEntry(CStr("/held.bin")));
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(4, entry->fileSize);
}

TEST_F(ZVFSMountTest, AnotherAccountCannotEnterTheMount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  // The folder around the mount is open to everyone, so only the mount
  // itself can refuse.
  ASSERT_EQ(0, chmod(folder.Path().c_str(), 0755));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    DIR* around = opendir(folder.Path().c_str());
    if (around == nullptr) _exit(2);
    closedir(around);
    DIR* listing = opendir(mountPath.c_str());
    _exit(listing == nullptr && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace

