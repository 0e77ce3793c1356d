#include "core/FileSnapshotManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/ZVException.h"
#include "core/platform/ZorvikBackupStream.h"
#include "support/RecordingBackupCallbacks.h"
#include "support/ZorvikTempFolder.h"

namespace {

constexpr int64_t kAccessSeconds = 3000000000;    // beyond 2^31
constexpr int64_t kModifiedSeconds = 5000000000;  // beyond 2^32
constexpr long kAccessNanoseconds = 123456789;
constexpr long kModifiedNanoseconds = 987654321;

struct stat StatOf(const CStr& path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path.c_str();
  return st;
}

bool SetTimes(const CStr& path) {
  const timespec times[2] = {{kAccessSeconds, kAccessNanoseconds}, {kModifiedSeconds, kModifiedNanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return false;
  const struct stat st = StatOf(path);
  return st.st_mtim.tv_sec == kModifiedSeconds && st.st_atim.tv_sec == kAccessSeconds;
}

std::string Attribute(const CStr& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(n));
}

bool SetAttribute(const CStr& path, const char* name, const std::string& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

size_t AttributeListSize(const CStr& path) {
  const ssize_t n = listxattr(path.c_str(), nullptr, 0);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

// The calls of a recorder with each run of stream data pieces shown once
// (how the bytes are cut into pieces is not the callback's concern).
std::string CallPattern(const RecordingBackupCallback& recorder) {
  std::string pattern;
  for (const char call : recorder.Calls()) {
    if (call != 'D' || pattern.empty() || pattern.back() != 'D') pattern += call;
  }
  return pattern;
}

std::string Content(size_t size) {
  std::string content(size, 0);
  uint32_t x = 12345;
  for (char& c : content) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return content;
}

StoredFile Backup(const CStr& path, uint32_t flags = 0, size_t readLimit = kBackupBufferSize,
                  RecordingBackupCallback* recorder = nullptr) {
  RecordingBackupCallback local;
  RecordingBackupCallback& callback = recorder != nullptr ? *recorder : local;
  FileSnapshotManager manager;
  manager.SetStreamReadLimit(readLimit);
  manager.BackupFile(flags, path.c_str(), &callback);
  return callback.Stored();
}

int32_t RestoreFailureCode(bool isDirectory, const CStr& path, IRestoreCallback& callback, uint32_t flags = 0) {
  try {
    FileSnapshotManager::RestoreFile(isDirectory, path.c_str(), &callback, flags);
  } catch (const ZVException& e) {
    return e.GetCode();
  }
  return 0;
}

// One stream of the writer's format.
std::string Stream(uint32_t id, const std::string& name, const std::string& data) {
  BackupStreamId header;
  header.id = id;
  header.size = data.size();
  header.nameSize = static_cast<uint32_t>(name.size());
  unsigned char bytes[kBackupStreamIdSize];
  EncodeBackupStreamId(header, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + name + data;
}

std::string StreamPart(const std::string& streams) { return std::string("\x02\x00", 2) + streams; }

class FileSnapshotManagerTest : public ::testing::Test {
 protected:
  ZorvikTempFolder folder_;
};

TEST_F(FileSnapshotManagerTest, BackupAndRestoreCarryContentModeTimesAndAttributes) {
  const std::string content = Content(kBackupBufferSize + kBackupBufferSize / 2);
  const CStr source = folder_.WriteFile("source.bin", content);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  const std::string blob("a\0b\xff", 4);
  ASSERT_TRUE(SetAttribute(source, "user.origin", "fixture"));
  ASSERT_TRUE(SetAttribute(source, "user.blob", blob));
  ASSERT_TRUE(SetTimes(source));

  RecordingBackupCallback recorder;
  const StoredFile stored = Backup(source, 0, kBackupBufferSize, &recorder);
  EXPECT_EQ(CallPattern(recorder), "PPPPPPPPPHDEFF");
  EXPECT_EQ(recorder.Remaining(), (std::vector<int64_t>{kBackupBufferSize / 2, 0}));
  ASSERT_GE(stored.properties.size(), 4u);
  EXPECT_EQ(stored.properties[0].first, "wattr");
  EXPECT_EQ(stored.properties[1].first, "mtime");
  EXPECT_EQ(stored.properties[2].first, "ctime");
  EXPECT_EQ(stored.properties[3].first, "atime");
  EXPECT_EQ(stored.Property("wattr"), "128");
  EXPECT_EQ(stored.Property("mtime"), "5000000000");
  EXPECT_EQ(stored.Property("atime"), "3000000000");
  EXPECT_EQ(stored.Property("mode"), std::to_string(0640));
  EXPECT_EQ(stored.mainData, content);

  const CStr target = folder_.Join("target.bin");
  ReplayRestoreCallback replay(stored);
  FileSnapshotManager::RestoreFile(false, target.c_str(), &replay, 0);

  // Looked at before the content is read, which may change the access time.
  const struct stat st = StatOf(target);
  EXPECT_EQ(ReadWholeFile(target), content);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, kModifiedSeconds);
  EXPECT_EQ(st.st_mtim.tv_nsec, kModifiedNanoseconds);
  EXPECT_EQ(st.st_atim.tv_sec, kAccessSeconds);
  EXPECT_EQ(st.st_atim.tv_nsec, kAccessNanoseconds);
  EXPECT_EQ(Attribute(target, "user.origin"), "fixture");
  EXPECT_EQ(Attribute(target, "user.blob"), blob);
}

TEST_F(FileSnapshotManagerTest, OwnerIsRestoredWhereTheSystemPermitsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs the administrator";
  const CStr source = folder_.WriteFile("owned", "x");
  ASSERT_EQ(chown(source.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(source.c_str(), 04750), 0);
  ReplayRestoreCallback replay(Backup(source));
  const CStr target = folder_.Join("restored");
  FileSnapshotManager::RestoreFile(false, target.c_str(), &replay, 0);
  const struct stat st = StatOf(target);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 04750u) << "the set-id bit survives the owner change";
}

TEST_F(FileSnapshotManagerTest, EmptyFileYieldsOnlyItsProperties) {
  const CStr source = folder_.WriteFile("empty", "");
  if (AttributeListSize(source) != 0) GTEST_SKIP() << "this file system gives new files attributes";
  RecordingBackupCallback recorder;
  const StoredFile stored = Backup(source, 0, kBackupBufferSize, &recorder);
  EXPECT_EQ(recorder.Calls(), "PPPPPPPPP");
  EXPECT_TRUE(stored.streamPart.empty());

  ReplayRestoreCallback replay(stored);
  const CStr target = folder_.Join("restored");
  FileSnapshotManager::RestoreFile(false, target.c_str(), &replay, 0);
  EXPECT_EQ(StatOf(target).st_size, 0);
}

TEST_F(FileSnapshotManagerTest, StreamIdentifiersSplitAcrossReadsAreCompletedFirst) {
  const CStr source = folder_.WriteFile("split", Content(100));
  ASSERT_TRUE(SetAttribute(source, "user.first", "one"));
  ASSERT_TRUE(SetAttribute(source, "user.second", std::string(300, 's')));
  const StoredFile whole = Backup(source);
  ASSERT_FALSE(whole.streamPart.empty());
  for (const size_t limit : {1, 7, 19, 20, 21, 45}) {
    const StoredFile pieces = Backup(source, 0, limit);
    EXPECT_EQ(pieces.streamPart, whole.streamPart) << "read limit " << limit;
    EXPECT_EQ(pieces.mainData, whole.mainData) << "read limit " << limit;
  }
}

TEST_F(FileSnapshotManagerTest, FolderSendsPropertiesAndStreamsButNeverMainData) {
  const CStr source = folder_.Join("folder");
  ASSERT_EQ(mkdir(source.c_str(), 0750), 0);
  ASSERT_TRUE(SetAttribute(source, "user.tag", "folder"));
  RecordingBackupCallback recorder;
  const StoredFile stored = Backup(source, kBackupFlagDirectory, kBackupBufferSize, &recorder);
  EXPECT_EQ(CallPattern(recorder), "PPPPPPPPPHD");
  EXPECT_EQ(stored.Property("wattr"), "16");

  const CStr target = folder_.Join("restored-folder");
  ReplayRestoreCallback replay(stored);
  FileSnapshotManager::RestoreFile(true, target.c_str(), &replay, 0);
  EXPECT_TRUE(S_ISDIR(StatOf(target).st_mode));
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0750u);
  EXPECT_EQ(Attribute(target, "user.tag"), "folder");
  // A folder that exists already is taken as it is.
  ReplayRestoreCallback again(stored);
  EXPECT_EQ(RestoreFailureCode(true, target, again), 0);
}

TEST_F(FileSnapshotManagerTest, RestoreFlagsLeaveOutSecurityAndStreams) {
  const CStr source = folder_.WriteFile("flags", "data");
  ASSERT_EQ(chmod(source.c_str(), 0600), 0);
  ASSERT_TRUE(SetAttribute(source, "user.kept", "1"));
  ASSERT_TRUE(SetTimes(source));
  const StoredFile stored = Backup(source);
  const mode_t oldMask = umask(022);

  const CStr withoutSecurity = folder_.Join("no-security");
  ReplayRestoreCallback first(stored);
  FileSnapshotManager::RestoreFile(false, withoutSecurity.c_str(), &first, kRestoreFlagNoSecurity);
  EXPECT_EQ(StatOf(withoutSecurity).st_mode & 07777, 0644u) << "mode left as created";
  EXPECT_EQ(Attribute(withoutSecurity, "user.kept"), "1");

  const CStr onlyData = folder_.Join("only-data");
  ReplayRestoreCallback second(stored);
  FileSnapshotManager::RestoreFile(false, onlyData.c_str(), &second,
                                   kRestoreFlagNoSecurity | kRestoreFlagOnlyMainData);
  umask(oldMask);
  // Times are properties: they are restored as stored, beyond 2^31 too.
  EXPECT_EQ(StatOf(onlyData).st_mtim.tv_sec, kModifiedSeconds);
  EXPECT_EQ(StatOf(onlyData).st_atim.tv_sec, kAccessSeconds);
  EXPECT_EQ(ReadWholeFile(onlyData), "data");
  EXPECT_EQ(Attribute(onlyData, "user.kept"), "<none>");
}

TEST_F(FileSnapshotManagerTest, ThirtyTwoBitTimesOfOlderBackupsAreRestoredAsStored) {
  StoredFile stored;
  stored.mainData = "old";
  stored.SetProperty("wattr", "128");
  stored.SetProperty("mtime", "4000000000");
  stored.SetProperty("ctime", "4000000000");
  stored.SetProperty("atime", "0");
  const CStr target = folder_.Join("old");
  ReplayRestoreCallback replay(stored);
  FileSnapshotManager::RestoreFile(false, target.c_str(), &replay, 0);
  EXPECT_EQ(StatOf(target).st_mtim.tv_sec, 4000000000);
  EXPECT_EQ(StatOf(target).st_mtim.tv_nsec, 0);
}

TEST_F(FileSnapshotManagerTest, ExcessRestoreDataFailsAfterTheFileIsWritten) {
  StoredFile stored;
  stored.mainData = "announced";
  const CStr target = folder_.Join("excess");
  ReplayRestoreCallback replay(stored, "more!");
  try {
    FileSnapshotManager::RestoreFile(false, target.c_str(), &replay, 0);
    FAIL() << "excess data accepted";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xExcessRestoreData);
    EXPECT_STREQ(e.GetErrorDetails().c_str(), "5");
  }
  EXPECT_EQ(ReadWholeFile(target), "announced");
}

TEST_F(FileSnapshotManagerTest, MissingMainDataIsRefused) {
  StoredFile stored;
  stored.mainData = "short";
  ReplayRestoreCallback replay(stored, "", 10);
  try {
    FileSnapshotManager::RestoreFile(false, folder_.Join("short").c_str(), &replay, 0);
    FAIL() << "missing data accepted";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
    EXPECT_STREQ(e.GetErrorDetails().c_str(), "0 < bufLen && bufLen <= dataLength");
  }
}

TEST_F(FileSnapshotManagerTest, InvalidStoredStreamsAreRefusedBeforeTheyTouchTheFile) {
  struct Case {
    const char* what;
    std::string streams;
    bool isDirectory;
  };
  const Case cases[] = {
      {"attribute name without namespace", Stream(kBackupStreamExtendedAttribute, "plain", "v"), false},
      {"attribute name with NUL", Stream(kBackupStreamExtendedAttribute, std::string("user.a\0b", 8), "v"), false},
      {"empty attribute name after the dot", Stream(kBackupStreamExtendedAttribute, "user.", "v"), false},
      {"attribute name too long", Stream(kBackupStreamExtendedAttribute, "user." + std::string(300, 'n'), "v"),
       false},
      {"attribute value too long", Stream(kBackupStreamExtendedAttribute, "user.big", std::string(70000, 'v')),
       false},
      {"main data for a folder", Stream(kBackupStreamData, "", "content"), true},
  };
  for (const Case& c : cases) {
    StoredFile stored;
    stored.streamPart = StreamPart(Stream(kBackupStreamExtendedAttribute, "user.before", "x") + c.streams);
    const CStr target = folder_.Join(c.isDirectory ? "bad-folder" : "bad-file");
    ReplayRestoreCallback replay(stored);
    EXPECT_EQ(RestoreFailureCode(c.isDirectory, target, replay), ZVCode::xInvalidFileData) << c.what;
    EXPECT_EQ(Attribute(target, "user.before"), "<none>") << c.what << ": nothing is set from a bad stream part";
  }
}

TEST_F(FileSnapshotManagerTest, UnknownStreamsAreSkipped) {
  StoredFile stored;
  stored.streamPart = StreamPart(Stream(99, "future", std::string(40, 'f')) +
                                 Stream(kBackupStreamExtendedAttribute, "user.known", "yes"));
  stored.mainData = "body";
  const CStr target = folder_.Join("future");
  ReplayRestoreCallback replay(stored);
  FileSnapshotManager::RestoreFile(false, target.c_str(), &replay, 0);
  EXPECT_EQ(ReadWholeFile(target), "body");
  EXPECT_EQ(Attribute(target, "user.known"), "yes");
}

TEST_F(FileSnapshotManagerTest, SymbolicLinksAreNeverFollowed) {
  const CStr victim = folder_.WriteFile("victim", "keep me");
  const CStr link = folder_.Join("link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);

  RecordingBackupCallback recorder;
  FileSnapshotManager manager;
  EXPECT_THROW(manager.BackupFile(0, link.c_str(), &recorder), ZVException);
  StoredFile stored;
  stored.mainData = "overwritten";
  ReplayRestoreCallback replay(stored);
  EXPECT_EQ(RestoreFailureCode(false, link, replay), ZVCode::xFileOpenFailed);
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
}

TEST_F(FileSnapshotManagerTest, OpenFailuresCarryTheirCodes) {
  FileSnapshotManager manager;
  RecordingBackupCallback recorder;
  try {
    manager.BackupFile(0, folder_.Join("missing").c_str(), &recorder);
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xFileOpenFailed);
    EXPECT_STREQ(e.GetErrorDetails().c_str(), "No such file or directory (2)");
  }
  EXPECT_TRUE(recorder.Calls().empty());

  const std::string tooLong(PATH_MAX, 'n');
  try {
    manager.OpenUTF8(tooLong.c_str(), true);
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xInvalidFilename);
  }
  EXPECT_THROW(manager.OpenUTF8(folder_.Join("missing").c_str(), true), ZVException);

  StoredFile stored;
  ReplayRestoreCallback replay(stored);
  EXPECT_EQ(RestoreFailureCode(true, folder_.Join("no/parent"), replay), ZVCode::xCreateDirectoryFailed);
}

TEST_F(FileSnapshotManagerTest, OpenedFileIsReadableAndRewound) {
  const CStr path = folder_.WriteFile("readable", "abc");
  FileSnapshotManager manager;
  ZorvikFileHandle handle = manager.OpenUTF8(path.c_str(), true);
  FileSnapshotManager::TestFileReadable(handle);
  char first = 0;
  EXPECT_EQ(read(handle, &first, 1), 1);
  EXPECT_EQ(first, 'a');
  CloseHandleRef(&handle);

  ZorvikFileHandle folderHandle = manager.OpenUTF8(folder_.Path().c_str(), true);
  EXPECT_THROW(FileSnapshotManager::TestFileReadable(folderHandle), ZVException);
  CloseHandleRef(&folderHandle);
}

TEST_F(FileSnapshotManagerTest, SnapshotsAreNotAvailable) {
  FileSnapshotManager manager;
  manager.SetUpSnapshots(true);
  EXPECT_FALSE(manager.SnapshotsEnabled());
  EXPECT_STREQ(manager.AttemptSnapshot("/srv/data/file").c_str(), "/srv/data/file");
  manager.Release();
  EXPECT_FALSE(manager.SnapshotsEnabled());
}

}  // namespace
