// zvdisk mount on a disk of the storage peer, used with the usual Linux
// tools: a file copied into the mount is on the disk after the drive stops,
// byte for byte; writes, appends and truncations store a new "mtime" while
// cp -a, tar x and touch -d store the source's; creating or writing through
// a name differing from an existing one only in case is refused with EEXIST
// and both files keep their contents; chown to the mount's own owner succeeds; a storage that
// stops answering fails a close within the mount's bound, its data kept in
// "FailedUploads", while cached folders still list, and a program
// signalled while its close waits ends at once; a stat or listing that needs
// the stopped storage is EIO, never ENOENT. A new file still open can be
// renamed (the safe-save pattern: a temporary replaces the document inside
// its "with"), names equal only after Unicode normalisation are refused
// with EEXIST, chmod +x is accepted and dropped and a folder's time follows
// its entries. A file made under a decomposed name is written through it;
// copy tools copy trees with scripts and read-only files whole; calls made
// together during an outage each answer within the bound. Skipped (with
// the reason) where /dev/fuse or the right to mount is missing. The program
// is stopped and the mount detached in every path; each wait is bounded.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "ZVFSTestSupport.h"
#include "config/ZorvikConfigFile.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/ZVFS.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/RunCommand.h"
#include "support/ScopedTempFolder.h"
#include "support/TestTimeScale.h"

namespace {

// A TCP relay to the peer's proxy that can stop moving bytes: to the mount
// the storage then stops answering, as a frozen server does, while the
// peer itself stays up for the other tests.
class PausableRelay {
 public:
  explicit PausableRelay(int targetPort) : targetPort_(targetPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~PausableRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const auto& [a, b] : pairs_) {
      close(a);
      close(b);
    }
    close(listener_);
  }
  int Port() const { return port_; }
  void Pause(bool paused) { paused_ = paused; }
  // The storage's answers on each new connection held back for ms (0: none).
  void DelayAnswers(int ms) { delayMs_ = ms; }
  // The connections the mount has opened so far.
  int Accepted() const { return accepted_.load(); }

 private:
  void Run() {
    while (!stop_) {
      std::vector<pollfd> waits{{listener_, POLLIN, 0}};
      if (!paused_) {
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < pairs_.size(); ++i) {
          const bool held = now - opened_[i] < std::chrono::milliseconds(delayMs_.load());
          waits.push_back({pairs_[i].first, POLLIN, 0});
          waits.push_back({pairs_[i].second, static_cast<short>(held ? 0 : POLLIN), 0});
        }
      }
      if (poll(waits.data(), waits.size(), 20) <= 0) continue;
      if ((waits[0].revents & POLLIN) != 0) Accept();
      for (size_t i = 1; i < waits.size(); ++i) {
        if (waits[i].revents == 0) continue;
        const size_t pair = (i - 1) / 2;
        if (pair >= pairs_.size()) break;
        const int from = waits[i].fd;
        const int to = from == pairs_[pair].first ? pairs_[pair].second : pairs_[pair].first;
        char buffer[65536];
        const ssize_t got = read(from, buffer, sizeof(buffer));
        // A side that went away (a request the mount gave up) must not end
        // the test with SIGPIPE.
        if (got <= 0 || send(to, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) {
          shutdown(to, SHUT_RDWR);
          shutdown(from, SHUT_RDWR);
        }
      }
    }
  }
  void Accept() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(targetPort_));
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(client);
      close(server);
      return;
    }
    pairs_.emplace_back(client, server);
    opened_.push_back(std::chrono::steady_clock::now());
    ++accepted_;
  }

  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> delayMs_{0};
  std::atomic<int> accepted_{0};
  std::vector<std::pair<int, int>> pairs_;                     // the relay thread's only
  std::vector<std::chrono::steady_clock::time_point> opened_;  // of each pair; the relay thread's only
  std::thread thread_;
};

// A shell command with a time-out; its exit status.
int Shell(const std::string& command) {
  const int status = std::system(("timeout 60 sh -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TextOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ZvdiskMountTest : public S3PeerTest {
 protected:
  void SetUp() override {
    if (!ZVFS::IsDriverInstalled()) GTEST_SKIP() << "/dev/fuse or the right to mount is missing";
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + Key("disk"));
    settingsFile = settings->cache / "settings.xml";
    mountPath = (settings->cache.Path() / "mnt").string();
    ZorvikConfigFile::SaveConfigToFile(settingsFile.c_str(), settings->global);
  }
  void TearDown() override {
    Stop();
    S3PeerTest::TearDown();
  }

  std::vector<std::string> Args(std::vector<std::string> words, const std::string& endpoint = "",
                                const std::string& settings = "") {
    std::vector<std::string> argv = {ZVDISK_PROGRAM,
                                     "--settings",
                                     settings.empty() ? settingsFile : settings,
                                     "--s3-endpoint",
                                     endpoint.empty() ? std::string(peer.Endpoint().c_str()) : endpoint,
                                     "--ca",
                                     peer.CAFile(),
                                     "--layout",
                                     "adv"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  // The stored attribute of a path, read by a disk stack of its own (as
  // another computer would): empty when there is no such entry or value.
  std::string Stored(const std::string& path, const char* name = "mtime") {
    AdvDiskSettings reader(peer, settings->bucket->bucketName.GetValue().c_str());
    ZorvikAdvS3 disk;
    disk.SetInitialConfiguration(reader.bucket, nullptr, nullptr);
    DirectoryEntryPtr entry(disk.GetDirectoryEntry(CStr(path.c_str())));
    const char* value = entry ? entry->attributes.GetAttribute(name) : nullptr;
    disk.Shutdown();
    return value != nullptr ? value : "";
  }
  std::string At(const std::string& name) const { return mountPath + "/" + name; }
  // zvdisk with a fresh cache of its own (as another computer would) while
  // the mount runs: its output.
  std::string Elsewhere(const std::vector<std::string>& words) {
    AdvDiskSettings other(peer, settings->bucket->bucketName.GetValue().c_str());
    const std::string otherSettings = (other.cache.Path() / "settings.xml").string();
    ZorvikConfigFile::SaveConfigToFile(otherSettings.c_str(), other.global);
    return RunCommand(Args(words, "", otherSettings));
  }
  // The stored data of a file.
  std::string Fetched(const std::string& path) { return Elsewhere({"get", path}); }
  // The folder "/away", made elsewhere (the mount never listed it), with a
  // file holding "kept data" under each name.
  bool SeedAway(const std::vector<std::string>& names) {
    ScopedTempFolder folder;
    const std::string local = (folder.Path() / "f.txt").string();
    std::ofstream(local) << "kept data";
    bool done = Elsewhere({"mkdir", "/away"}).empty();
    for (const std::string& name : names) done = done && Elsewhere({"put", local, "/away/" + name}).empty();
    return done;
  }

  // Starts zvdisk mount and waits (at most 30 s) for its "mounted" line.
  bool Start(const std::vector<std::string>& options = {}, const std::string& endpoint = "") {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> words = options;
    words.push_back("mount");
    words.push_back(mountPath);
    std::vector<std::string> argv = Args(words, endpoint);
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    child = fork();
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 30000) == 1) {
      char buffer[256];
      const ssize_t got = read(out[0], buffer, sizeof(buffer));
      if (got <= 0) break;
      line.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    return line.rfind("mounted ", 0) == 0;
  }

  // Stops zvdisk (SIGTERM, then SIGKILL after 20 s) and answers its status.
  int Stop() {
    if (child <= 0) return -1;
    kill(child, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      umount2(mountPath.c_str(), MNT_DETACH);
    }
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::unique_ptr<AdvDiskSettings> settings;
  std::string settingsFile;
  std::string mountPath;
  pid_t child = -1;
};

// The mount also clears the temporary folder a killed zvdisk left behind,
// keeping its unsaved copy in "FailedUploads" beside the settings.
TEST_F(ZvdiskMountTest, AFileCopiedIntoTheMountIsOnTheDisk) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
  std::string stale = (std::filesystem::temp_directory_path() / "zvdisk-mount-XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(stale.data()));
  std::filesystem::create_directories(stale + "/disk/zvfs");
  std::ofstream(stale + "/pid") << gone << "\n";
  std::ofstream(stale + "/disk/zvfs/0123456789abcdef-1.tmp") << "left behind";
  std::ofstream(stale + "/disk/zvfs/0123456789abcdef-1.tmp.path") << "/lost.txt";

  ASSERT_TRUE(Start());
  EXPECT_FALSE(std::filesystem::exists(stale));
  bool kept = false;
  std::error_code error;
  const std::filesystem::path failed = std::filesystem::path(settingsFile).parent_path() / "FailedUploads";
  for (const auto& item : std::filesystem::recursive_directory_iterator(failed, error)) {
    kept = kept || (item.is_regular_file() && TextOf(item.path()) == "left behind");
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(0, std::system(("timeout 20 cp /etc/services " + mountPath + "/services").c_str()));
  EXPECT_EQ(0, std::system(("timeout 20 cmp -s /etc/services " + mountPath + "/services").c_str()));
  EXPECT_EQ(0, Stop());
  const std::string stored = RunCommand(Args({"get", "/services"}));
  EXPECT_EQ(RunCommand({"/bin/cat", "/etc/services"}), stored);
}

}  // namespace

namespace {

constexpr int64_t kSourceTime = 1400000000;

TEST_F(ZvdiskMountTest, LinuxToolsKeepTimesAndOwnersAndNeverReplaceACaseVariant) {
  ASSERT_TRUE(Start());
  // Changes store the time of the change; the old time is set by touch -d
  // through the mount first (kept as given).
  struct Change {
    const char* name;
    const char* command;  // F: the file in the mount
  };
  const Change changes[] = {
      {"overwrite", "echo new > F"},
      {"append", "echo more >> F"},
      {"ftruncate", "truncate -s 2 F"},
      {"truncate by path", "python3 -c \"import os, sys; os.truncate(sys.argv[1], 1)\" F"},
      {"cp over it", "cp /etc/hostname F"},
  };
  int n = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const std::string name = "changed" + std::to_string(++n) + ".txt";
    const std::string file = At(name);
    ASSERT_EQ(0, Shell("echo old > " + file + " && touch -d @1500000000 " + file));
    EXPECT_EQ("1500000000", Stored("/" + name));
    const int64_t before = time(nullptr);
    std::string command = change.command;
    command.replace(command.find('F'), 1, file);
    ASSERT_EQ(0, Shell(command));
    const std::string stored = Stored("/" + name);
    ASSERT_FALSE(stored.empty());
    EXPECT_GE(std::atoll(stored.c_str()), before);
    EXPECT_LE(std::atoll(stored.c_str()), static_cast<int64_t>(time(nullptr)));
  }

  // cp -a and tar x of a tree owned by the mounting user: exit 0, the
  // source's times stored.
  ScopedTempFolder source;
  const std::string tree = (source.Path() / "tree").string();
  ASSERT_EQ(0, Shell("mkdir -p " + tree + "/sub && echo one > \"" + tree + "/a file.txt\" && echo two > " + tree +
                     "/sub/\xc3\xa9t\xc3\xa9.txt && touch -h -d @" + std::to_string(kSourceTime) + " " + tree +
                     "/sub/* \"" + tree + "/a file.txt\""));
  EXPECT_EQ(0, Shell("cp -a " + tree + " " + At("copied")));
  EXPECT_EQ(0, Shell("tar cf " + source.Path().string() + "/tree.tar -C " + tree + " . && mkdir " + At("untarred") +
                     " && tar xf " + source.Path().string() + "/tree.tar -C " + At("untarred")));
  for (const char* copy : {"/copied", "/untarred"}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(std::to_string(kSourceTime), Stored(std::string(copy) + "/a file.txt"));
    EXPECT_EQ(std::to_string(kSourceTime), Stored(std::string(copy) + "/sub/\xc3\xa9t\xc3\xa9.txt"));
    EXPECT_EQ("one\n", TextOf(At(std::string(copy).substr(1) + "/a file.txt")));
  }

  // Names differing only in case: never written through (a rename onto one
  // replaces the file: ARenameOntoAnotherSpellingOfAFilesNameReplacesIt).
  ASSERT_EQ(0, Shell("echo a > " + At("readme.txt") + " && echo b > " + At("other.txt")));
  errno = 0;
  EXPECT_EQ(-1, open(At("README.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_NE(0, Shell("echo b > " + At("README.TXT")));
  EXPECT_EQ("a\n", TextOf(At("readme.txt")));
  EXPECT_EQ("b\n", TextOf(At("other.txt")));

  // Owners: the mount's own succeed as no-ops, others are refused.
  EXPECT_EQ(0, chown(At("readme.txt").c_str(), getuid(), getgid()));
  EXPECT_EQ(-1, chown(At("readme.txt").c_str(), getuid() + 4242, static_cast<gid_t>(-1)));
  EXPECT_EQ(EPERM, errno);
  // No made-up size.
  struct statvfs volume {};
  ASSERT_EQ(0, statvfs(mountPath.c_str(), &volume));
  EXPECT_EQ(0u, volume.f_blocks);
  EXPECT_EQ(0, Stop());
}

// The storage stops answering (the relay in front of it stops moving bytes)
// while a program writes: its close fails within the bound with EIO, the
// data lands in "FailedUploads" beside the settings, and a folder the mount
// has listed answers meanwhile.
TEST_F(ZvdiskMountTest, AStorageOutageFailsTheCloseWithinTheBoundAndKeepsTheData) {
  PausableRelay relay(std::atoi(peer.Value("PROXY").c_str()));
  ASSERT_NE(0, relay.Port());
  ASSERT_TRUE(Start({"--outage-limit", "3"}, "127.0.0.1:" + std::to_string(relay.Port())));
  ASSERT_EQ(0, Shell("mkdir " + At("cached") + " && echo here > " + At("cached/a.txt") + " && ls " + At("cached")));
  relay.Pause(true);
  const int fd = open(At("cached/new.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(12, write(fd, "unsaved data", 12));
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> closed{1};
  std::atomic<int> closeError{0};
  std::thread closer([&] {
    closed = close(fd);
    closeError = errno;
  });
  EXPECT_EQ(0, Shell("timeout 10 ls " + At("cached") + " > /dev/null"));
  closer.join();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(-1, closed.load());
  EXPECT_EQ(EIO, closeError.load());
  EXPECT_LT(took, std::chrono::seconds(30));  // the bound is 3 s of no progress; generous for busy machines
  // The release runs after the close: wait (bounded) for the kept copy.
  const std::filesystem::path failed = std::filesystem::path(settingsFile).parent_path() / "FailedUploads";
  bool kept = false;
  for (int i = 0; i < 300 && !kept; ++i) {
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(failed, error)) {
      if (item.is_regular_file() && TextOf(item.path()) == "unsaved data") kept = true;
    }
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(kept);
  relay.Pause(false);
  EXPECT_EQ(0, Stop());
}

// Whether a process waits in close(2) (/proc/<pid>/syscall names the call
// it is in: 3 on x86-64, 57 on arm64).
bool WaitsInClose(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
#if defined(__aarch64__)
  return number == 57;
#else
  return number == 3;
#endif
}

// With a long bound, a program stopped by a signal while its close waits on
// the frozen storage ends at once: the drive sees the kernel's interrupt
// and gives up the upload, keeping the data in "FailedUploads".
TEST_F(ZvdiskMountTest, AProgramSignalledWhileItsCloseWaitsOnAFrozenStorageEndsAtOnce) {
  PausableRelay relay(std::atoi(peer.Value("PROXY").c_str()));
  ASSERT_NE(0, relay.Port());
  ASSERT_TRUE(Start({"--outage-limit", "600"}, "127.0.0.1:" + std::to_string(relay.Port())));
  ASSERT_EQ(0, Shell("ls " + mountPath));
  relay.Pause(true);
  const std::string file = At("interrupted.txt");
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, "interrupted data", 16) != 16) _exit(2);
    close(fd);
    _exit(0);
  }
  ASSERT_GT(writer, 0);
  // Wait (bounded) until the writer waits in the kernel for its close.
  bool waiting = false;
  for (int i = 0; i < 300 && !waiting; ++i) {
    waiting = WaitsInClose(writer);
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(waiting);
  const auto signalled = std::chrono::steady_clock::now();
  kill(writer, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 300 && (done = waitpid(writer, &status, WNOHANG)) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (done == 0) {
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
  }
  EXPECT_EQ(writer, done) << "the writer did not end within 30 s of its signal";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(30));
  const std::filesystem::path failed = std::filesystem::path(settingsFile).parent_path() / "FailedUploads";
  bool kept = false;
  for (int i = 0; i < 300 && !kept; ++i) {
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(failed, error)) {
      if (item.is_regular_file() && TextOf(item.path()) == "interrupted data") kept = true;
    }
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(kept);
  relay.Pause(false);
  EXPECT_EQ(0, Stop());
}

}  // namespace

namespace {

// The safe-save pattern of editors and a rename of a new file while it is
// open; names differing only in Unicode form; chmod +x; folder times.
TEST_F(ZvdiskMountTest, SafeSaveRenamesUnicodeFormsChmodAndFolderTimesBehaveAsOnALocalFolder) {
  ASSERT_TRUE(Start());
  const std::string script = R"(
import os, sys, tempfile
d = sys.argv[1]
with open(os.path.join(d, "doc.txt"), "w") as f:
    f.write("old")
f = open(os.path.join(d, "new.txt"), "w")
f.write("renamed data")
f.flush()
os.rename(os.path.join(d, "new.txt"), os.path.join(d, "renamed.txt"))
f.close()
editor = open(os.path.join(d, "doc.txt"))
with tempfile.NamedTemporaryFile("w", dir=d, delete=False) as tmp:
    tmp.write("saved")
    tmp.flush()
    os.fsync(tmp.fileno())
    os.replace(tmp.name, os.path.join(d, "doc.txt"))
print(" ".join(sorted(os.listdir(d))))
print(editor.read())
editor.close()
)";
  ASSERT_EQ(0, Shell("mkdir " + At("save")));
  // The editor's own open of the document reads what it opened.
  EXPECT_EQ("doc.txt renamed.txt\nold\n", RunCommand({"/usr/bin/python3", "-c", script, At("save")}));
  EXPECT_EQ("saved", TextOf(At("save/doc.txt")));
  EXPECT_EQ("renamed data", TextOf(At("save/renamed.txt")));

  // NFC first, then the same name decomposed: created through it is
  // refused, the first intact and readable through either form; a rename
  // onto it replaces the file, which takes the decomposed name.
  const std::string composed = At("caf\xc3\xa9");
  const std::string decomposed = At("cafe\xcc\x81");
  ASSERT_EQ(0, Shell("echo nfc > " + composed));
  errno = 0;
  EXPECT_EQ(-1, open(decomposed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ("nfc\n", TextOf(composed));
  EXPECT_EQ("nfc\n", TextOf(decomposed));
  ASSERT_EQ(0, Shell("echo other > " + At("other.txt")));
  EXPECT_EQ(0, rename(At("other.txt").c_str(), decomposed.c_str()));
  EXPECT_EQ("other\n", TextOf(composed));
  EXPECT_EQ("other\n", TextOf(decomposed));

  // No execute bit is stored: chmod +x is accepted and dropped, so running
  // the script still fails.
  ASSERT_EQ(0, Shell("printf \"#!/bin/sh\\necho ran\\n\" > " + At("x.sh")));
  EXPECT_EQ(0, Shell("chmod +x " + At("x.sh")));
  struct stat st {};
  ASSERT_EQ(0, stat(At("x.sh").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0111);
  EXPECT_NE(0, Shell(At("x.sh") + " > /dev/null 2>&1"));
  EXPECT_EQ(0, chmod(At("x.sh").c_str(), 0444));  // the read-only bit is kept
  ASSERT_EQ(0, stat(At("x.sh").c_str(), &st));
  EXPECT_EQ(0400u, st.st_mode & 0777);
  EXPECT_EQ(0, chmod(At("x.sh").c_str(), 0644));

  // A folder's time follows its entries; a time set on it stands.
  ASSERT_EQ(0, Shell("mkdir " + At("times") + " && touch -d @1500000000 " + At("times")));
  ASSERT_EQ(0, stat(At("times").c_str(), &st));
  EXPECT_EQ(1500000000, st.st_mtime);
  const int64_t before = time(nullptr);
  ASSERT_EQ(0, Shell("echo x > " + At("times/a")));
  ASSERT_EQ(0, stat(At("times").c_str(), &st));
  EXPECT_GE(st.st_mtime, before);
  EXPECT_EQ(0, Stop());
  EXPECT_EQ("saved", RunCommand(Args({"get", "/save/doc.txt"})));
  EXPECT_EQ("renamed data", RunCommand(Args({"get", "/save/renamed.txt"})));
  EXPECT_EQ("other\n", RunCommand(Args({"get", "/cafe\xcc\x81"})));
}

// The storage stops answering (the relay pauses): what the mount has
// listed still answers from its cache, what it has not is an I/O error,
// never "no such file"; once the storage answers again, so does the mount.
TEST_F(ZvdiskMountTest, AStatOrListingThatNeedsAStoppedStorageIsEIO) {
  ASSERT_TRUE(SeedAway({"f.txt"}));

  PausableRelay relay(std::atoi(peer.Value("PROXY").c_str()));
  ASSERT_NE(0, relay.Port());
  ASSERT_TRUE(Start({"--outage-limit", "3"}, "127.0.0.1:" + std::to_string(relay.Port())));
  ASSERT_EQ(0, Shell("ls " + mountPath + " > /dev/null"));
  relay.Pause(true);
  struct stat st {};
  EXPECT_EQ(0, stat(At("away").c_str(), &st));  // the cached root listing, still valid
  errno = 0;
  EXPECT_EQ(-1, stat(At("away/f.txt").c_str(), &st));
  EXPECT_EQ(EIO, errno);
  DIR* folder = opendir(At("away").c_str());
  ASSERT_NE(nullptr, folder);
  errno = 0;
  EXPECT_EQ(nullptr, readdir(folder));
  EXPECT_EQ(EIO, errno);
  closedir(folder);
  relay.Pause(false);
  // Once a request gets through again (the mount tries the storage again
  // every few seconds), so do the others.
  bool back = false;
  for (int i = 0; i < 300 && !back; ++i) {
    back = stat(At("away/f.txt").c_str(), &st) == 0;
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(back);
  EXPECT_EQ(9, st.st_size);
  EXPECT_EQ("kept data", TextOf(At("away/f.txt")));
  EXPECT_EQ(0, Stop());
}

}  // namespace

namespace {

// A file created under a decomposed name is its own file: listed under that
// name, byte for byte, and written, appended, replaced by mv and by sed -i
// through it; its composed spelling is refused for creating and writing,
// and so is the decomposed spelling of a composed name (both orders), the
// first file intact on the storage.
TEST_F(ZvdiskMountTest, AFileMadeUnderADecomposedNameStaysWritableThroughItAndNoOtherFormReplacesIt) {
  ASSERT_TRUE(Start());
  const std::string nfd = "cafe\xcc\x81.txt";
  const std::string nfc = "caf\xc3\xa9.txt";
  ASSERT_EQ(0, Shell("mkdir " + At("own")));
  const std::string file = At("own/" + nfd);
  ASSERT_EQ(0, Shell("echo one > " + file));
  EXPECT_EQ((std::vector<std::string>{nfd}), FilesIn(At("own")));
  EXPECT_EQ(0, Shell("echo two >> " + file));
  EXPECT_EQ("one\ntwo\n", TextOf(file));
  EXPECT_EQ(0, Shell("echo three > " + file));
  EXPECT_EQ("three\n", TextOf(file));
  EXPECT_EQ(0, Shell("echo four > " + At("own/tmp") + " && mv " + At("own/tmp") + " " + file));
  EXPECT_EQ("four\n", TextOf(file));
  EXPECT_EQ(0, Shell("sed -i s/four/five/ " + file));
  EXPECT_EQ("five\n", TextOf(file));
  EXPECT_EQ((std::vector<std::string>{nfd}), FilesIn(At("own")));  // no temporary left behind
  EXPECT_EQ("five\n", Fetched("/own/" + nfd));

  struct Order {
    const char* name;
    std::string first;
    std::string second;
  };
  const Order orders[] = {{"nfd then nfc", nfd, nfc}, {"nfc then nfd", nfc, nfd}};
  int n = 0;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    const std::string folder = "pair" + std::to_string(++n);
    ASSERT_EQ(0, Shell("mkdir " + At(folder) + " && echo first > " + At(folder + "/" + order.first)));
    errno = 0;
    EXPECT_EQ(-1, open(At(folder + "/" + order.second).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_EQ(EEXIST, errno);
    errno = 0;
    EXPECT_EQ(-1, open(At(folder + "/" + order.second).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ("first\n", TextOf(At(folder + "/" + order.second)));  // reading finds it
    EXPECT_EQ((std::vector<std::string>{order.first}), FilesIn(At(folder)));
    EXPECT_EQ("first\n", Fetched("/" + folder + "/" + order.first));
  }
  EXPECT_EQ(0, Stop());
}

// rsync -a, cp -a and tar x of a tree holding scripts and read-only files
// exit 0 and store every file's data: modes asking for bits the disk cannot
// keep (execute bits) are accepted and dropped, the read-only bit is kept.
TEST_F(ZvdiskMountTest, CopyToolsCopyATreeWithScriptsAndReadOnlyFilesWhole) {
  ASSERT_TRUE(Start());
  ScopedTempFolder source;
  const std::string tree = (source.Path() / "tree").string();
  struct Item {
    const char* path;
    const char* data;
    mode_t mode;
  };
  const Item items[] = {
      {"bin/run.sh", "#!/bin/sh\necho run\n", 0755}, {"bin/tool", "#!/bin/sh\necho tool\n", 0750},
      {"notes.txt", "plain notes\n", 0644},          {"locked/readonly.txt", "read only\n", 0444},
      {"locked/key", "secret key\n", 0400},          {"empty", "", 0644},
  };
  for (const Item& item : items) {
    const std::filesystem::path path = std::filesystem::path(tree) / item.path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << item.data;
    ASSERT_EQ(0, chmod(path.c_str(), item.mode));
  }
  const std::string tarFile = source.Path().string() + "/tree.tar";
  ASSERT_EQ(0, Shell("tar cf " + tarFile + " -C " + tree + " ."));
  struct Tool {
    const char* folder;
    std::string command;
  };
  const Tool tools[] = {
      {"rsynced", "rsync -a " + tree + "/ " + At("rsynced") + "/"},
      {"copied", "cp -a " + tree + " " + At("copied")},
      {"untarred", "mkdir " + At("untarred") + " && tar xf " + tarFile + " -C " + At("untarred")},
      {"installed", "mkdir " + At("installed") + " && install -m 755 " + tree + "/bin/run.sh " + At("installed")},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.command);
    EXPECT_EQ(0, Shell(tool.command + " 2>&1"));
  }
  for (const char* copy : {"rsynced", "copied", "untarred"}) {
    for (const Item& item : items) {
      SCOPED_TRACE(std::string(copy) + "/" + item.path);
      EXPECT_EQ(item.data, Fetched("/" + std::string(copy) + "/" + item.path));
      struct stat st {};
      ASSERT_EQ(0, stat(At(std::string(copy) + "/" + item.path).c_str(), &st));
      EXPECT_EQ(0u, st.st_mode & 0111);  // what the disk keeps
      EXPECT_EQ((item.mode & 0200) == 0, (st.st_mode & 0200) == 0);
    }
  }
  EXPECT_EQ("#!/bin/sh\necho run\n", Fetched("/installed/run.sh"));
  // chmod asking for execute bits succeeds and shows what the disk keeps.
  EXPECT_EQ(0, chmod(At("copied/notes.txt").c_str(), 0755));
  struct stat st {};
  ASSERT_EQ(0, stat(At("copied/notes.txt").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(0, Stop());
}

}  // namespace

namespace {

// Ten calls that need the folder "away" (seeded with a.txt to d.txt) from
// the storage, each of another kind.
std::vector<std::string> CallsNeedingAway(const std::string& away) {
  return {
      "stat " + away + "/a.txt",
      "cat " + away + "/b.txt",
      "ls " + away,
      "cp /etc/hostname " + away + "/copied",
      "mkdir " + away + "/made",
      "rm " + away + "/c.txt",
      "mv " + away + "/d.txt " + away + "/moved.txt",
      "stat " + away + "/missing",
      "echo new > " + away + "/new.txt",
      "touch " + away + "/a.txt",
  };
}

// Ten calls made together while the storage has stopped answering (the
// relay in front of it stops moving bytes), all needing a folder the mount
// never listed: each answers EIO within the mount's bound and a few seconds,
// whether it waits for the storage itself, for another call's request or
// for a lock that request holds. Once the storage answers again nothing is
// lost.
TEST_F(ZvdiskMountTest, CallsMadeTogetherDuringAnOutageEachAnswerEIOWithinTheBound) {
  ASSERT_TRUE(SeedAway({"a.txt", "b.txt", "c.txt", "d.txt"}));

  constexpr int kBoundSeconds = 4;
  PausableRelay relay(std::atoi(peer.Value("PROXY").c_str()));
  ASSERT_NE(0, relay.Port());
  ASSERT_TRUE(Start({"--outage-limit", std::to_string(kBoundSeconds)}, "127.0.0.1:" + std::to_string(relay.Port())));
  ASSERT_EQ(0, Shell("ls " + mountPath + " > /dev/null"));
  relay.Pause(true);
  const std::string away = At("away");
  const std::vector<std::string> calls = CallsNeedingAway(away);
  ScopedTempFolder outputs;
  std::vector<std::chrono::steady_clock::duration> took(calls.size());
  std::vector<int> status(calls.size(), -1);
  std::vector<std::thread> callers;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < calls.size(); ++i) {
    callers.emplace_back([&, i] {
      const std::string output = (outputs.Path() / std::to_string(i)).string();
      status[i] = Shell("( " + calls[i] + " ) > " + output + " 2>&1");
      took[i] = std::chrono::steady_clock::now() - start;
    });
  }
  for (std::thread& caller : callers) caller.join();
  const auto limit = std::chrono::seconds(kBoundSeconds) + ScaledLimit(std::chrono::seconds(6));
  for (size_t i = 0; i < calls.size(); ++i) {
    std::printf("%5lld ms  %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took[i]).count()),
                calls[i].c_str());
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i]);
    const std::string said = TextOf(outputs.Path() / std::to_string(i));
    EXPECT_NE(0, status[i]) << said;
    EXPECT_NE(std::string::npos, said.find("Input/output error")) << said;
    EXPECT_LT(took[i], limit) << std::chrono::duration_cast<std::chrono::milliseconds>(took[i]).count() << " ms";
  }
  relay.Pause(false);
  // The storage answers again: so does the mount, and the seeded files are
  // all there.
  bool back = false;
  for (int i = 0; i < 300 && !back; ++i) {
    back = Shell("ls " + away + " > /dev/null 2>&1") == 0;
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(back);
  EXPECT_EQ("kept data", TextOf(At("away/b.txt")));
  EXPECT_EQ(0, Stop());
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    EXPECT_EQ("kept data", Fetched(std::string("/away/") + name)) << name;
  }
}

}  // namespace

namespace {

// Milliseconds since start.
long long MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// With the default bound (120 s) a storage that takes connections and
// never answers makes each try of a request end at its own stall limit, so
// the request uses up its retries well inside the bound: that too is the
// storage not answering. The mount's stall limits and retry pauses are
// divided by 10 here (the decision is the default one, only its clock runs
// faster; the storage is probed again only after a minute): ten calls made
// together, a stat among them, all answer EIO about as soon as one request's
// retries end (about 6 s here), none queueing behind another's, and the next
// call answers at once without asking the storage.
TEST_F(ZvdiskMountTest, WithTheDefaultBoundAStorageThatNeverAnswersEngagesTheOutageOnceTheRetriesEnd) {
  ASSERT_TRUE(SeedAway({"a.txt", "b.txt", "c.txt", "d.txt"}));
  PausableRelay relay(std::atoi(peer.Value("PROXY").c_str()));
  ASSERT_NE(0, relay.Port());
  ASSERT_TRUE(
      Start({"--time-divisor", "10", "--probe-interval-ms", "60000"}, "127.0.0.1:" + std::to_string(relay.Port())));
  ASSERT_EQ(0, Shell("ls " + mountPath + " > /dev/null"));
  relay.Pause(true);
  const std::string away = At("away");
  const std::vector<std::string> calls = CallsNeedingAway(away);
  std::vector<long long> took(calls.size());
  std::vector<int> status(calls.size(), -1);
  std::vector<std::thread> callers;
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < calls.size(); ++i) {
    callers.emplace_back([&, i] {
      status[i] = Shell("( " + calls[i] + " ) > /dev/null 2>&1");
      took[i] = MsSince(start);
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (size_t i = 0; i < calls.size(); ++i) {
    std::printf("%5lld ms  %s\n", took[i], calls[i].c_str());
    EXPECT_NE(0, status[i]) << calls[i];
    // Within the bound in any case; queueing behind each other's retries
    // the calls took a minute and more here.
    EXPECT_LT(took[i], ScaledLimit(std::chrono::seconds(20)).count()) << calls[i];
  }
  const int asked = relay.Accepted();
  struct stat st {};
  start = std::chrono::steady_clock::now();
  errno = 0;
  EXPECT_EQ(-1, stat(At("away/b.txt").c_str(), &st));
  EXPECT_EQ(EIO, errno);
  std::printf("next stat: %lld ms\n", MsSince(start));
  EXPECT_EQ(asked, relay.Accepted()) << "the next call asked the storage again";
  relay.Pause(false);
  EXPECT_EQ(0, Stop());
  EXPECT_EQ("kept data", Fetched("/away/c.txt"));
}

// A storage that answers again, but only after a delay longer than a fixed
// probe wait would allow (the mount's clock divided by 10: 0.7 s where the
// old wait was 0.5 s), ends the outage at the next probe: the probe waits
// as long as the call's bound (2 s here).
TEST_F(ZvdiskMountTest, AStorageThatAnswersSlowlyAfterAnOutageEndsItAtTheNextProbe) {
  ASSERT_TRUE(SeedAway({"f.txt"}));
  PausableRelay relay(std::atoi(peer.Value("PROXY").c_str()));
  ASSERT_NE(0, relay.Port());
  ASSERT_TRUE(Start({"--outage-limit", "2", "--time-divisor", "10", "--probe-interval-ms", "100"},
                    "127.0.0.1:" + std::to_string(relay.Port())));
  ASSERT_EQ(0, Shell("ls " + mountPath + " > /dev/null"));
  relay.Pause(true);
  struct stat st {};
  errno = 0;
  EXPECT_EQ(-1, stat(At("away/f.txt").c_str(), &st));
  EXPECT_EQ(EIO, errno);
  relay.DelayAnswers(700);
  relay.Pause(false);
  bool back = false;
  int calls = 0;
  for (; calls < 30 && !back; ++calls) {
    back = stat(At("away/f.txt").c_str(), &st) == 0;
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(back) << "every call after the outage failed";
  std::printf("answered at call %d\n", calls);
  EXPECT_EQ(0, Stop());
}

}  // namespace

namespace {

// close(2) returns before the kernel sends the file's release, so a delete
// made at once can come while the mount still counts the file open: it is
// deleted once the release has come. 200 files made, closed and deleted
// while another program writes leave nothing behind; sqlite3 in its default
// journal mode (its journal closed and deleted at each commit) succeeds in
// each of 100 commits. A file a program still holds open is refused at
// once, as before.
TEST_F(ZvdiskMountTest, AFileDeletedRightAfterItsCloseIsDeletedAndSqliteCommitsEveryTime) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(0, Shell("mkdir " + At("loop") + " " + At("db")));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop && i < 100000; ++i) {
      std::ofstream(At("busy.txt"), std::ios::binary | std::ios::trunc) << "busy " << i;
    }
  });
  std::vector<std::string> refused;
  for (int i = 0; i < 200; ++i) {
    const std::string file = At("loop/f" + std::to_string(i) + ".tmp");
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && write(fd, "data\n", 5) == 5;
    if (fd < 0 || close(fd) != 0 || !written) {
      ADD_FAILURE() << file << ": " << std::strerror(errno);
      break;
    }
    if (unlink(file.c_str()) != 0) refused.push_back(file + ": " + std::strerror(errno));
  }
  stop = true;
  writer.join();
  EXPECT_TRUE(refused.empty()) << refused.size() << " refused, first " << (refused.empty() ? "" : refused.front());
  EXPECT_TRUE(FilesIn(At("loop")).empty());

  // A file held open is refused at once.
  const int held = open(At("loop/held.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  errno = 0;
  EXPECT_EQ(-1, unlink(At("loop/held.txt").c_str()));
  EXPECT_EQ(EACCES, errno);
  close(held);

  ScopedTempFolder scripts;
  const std::string script = (scripts.Path() / "commits.py").string();
  std::ofstream(script) << "import sqlite3, sys\n"
                           "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                           "db.execute('create table t(x)')\n"
                           "failed = 0\n"
                           "for i in range(int(sys.argv[2])):\n"
                           "    try:\n"
                           "        db.execute('begin')\n"
                           "        db.execute('insert into t values(?)', (i,))\n"
                           "        db.execute('commit')\n"
                           "    except sqlite3.Error:\n"
                           "        failed += 1\n"
                           "        if db.in_transaction: db.execute('rollback')\n"
                           "print(db.execute('pragma journal_mode').fetchone()[0], failed,\n"
                           "      db.execute('select count(*) from t').fetchone()[0])\n";
  const std::string said = RunCommand({"/usr/bin/timeout", "600", "/usr/bin/python3", script, At("db/test.db"), "100"});
  EXPECT_EQ("delete 0 100\n", said);
  EXPECT_NE(0, access(At("db/test.db-journal").c_str(), F_OK));
  EXPECT_EQ(0, Stop());
  EXPECT_EQ("exit 256", Fetched("/db/test.db-journal"));
}

}  // namespace

namespace {

// Folders show 0700 whatever chmod asks (cp -a and rsync -a of a read-only
// folder included), so copy tools find them as they left them.
TEST_F(ZvdiskMountTest, FoldersShow0700WhateverChmodAsks) {
  ASSERT_TRUE(Start());
  ScopedTempFolder source;
  const std::string tree = (source.Path() / "src").string();
  std::filesystem::create_directories(tree + "/sub");
  std::ofstream(tree + "/sub/f.txt") << "data";
  ASSERT_EQ(0, chmod((tree + "/sub").c_str(), 0555));
  EXPECT_EQ(0, Shell("rsync -a " + tree + "/ " + At("rsynced") + "/ 2>&1"));
  EXPECT_EQ(0, Shell("cp -a " + tree + " " + At("copied") + " 2>&1"));
  chmod((tree + "/sub").c_str(), 0755);
  ASSERT_EQ(0, Shell("mkdir " + At("folder")));
  for (const mode_t mode : {0555, 0500, 0700, 0755}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(0, chmod(At("folder").c_str(), mode));
    struct stat st {};
    ASSERT_EQ(0, stat(At("folder").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
  }
  for (const char* copy : {"rsynced/sub", "copied/sub"}) {
    struct stat st {};
    ASSERT_EQ(0, stat(At(copy).c_str(), &st)) << copy;
    EXPECT_EQ(0700u, st.st_mode & 0777) << copy;
  }
  EXPECT_EQ(0, Shell("echo more > " + At("folder/new.txt")));
  EXPECT_EQ(0, Stop());
}

}  // namespace

namespace {

// A rename onto another spelling (case or Unicode form) of an existing
// file's name replaces that file, as on case-insensitive file systems, and
// the entry takes the new spelling: rsync -a --delete-after of a source
// whose file changed from its decomposed to its composed name leaves the
// mirror with the file. A folder never takes another spelling's place.
TEST_F(ZvdiskMountTest, ARenameOntoAnotherSpellingOfAFilesNameReplacesIt) {
  ASSERT_TRUE(Start());
  const std::string nfd = "Re\xcc\x81sume\xcc\x81.txt";
  const std::string nfc = "R\xc3\xa9sum\xc3\xa9.txt";
  ScopedTempFolder source;
  const std::string tree = (source.Path() / "src").string();
  std::filesystem::create_directories(tree + "/sub");
  std::ofstream(tree + "/" + nfd, std::ios::binary) << "first version\n";
  ASSERT_EQ(0, Shell("rsync -a " + tree + "/ " + At("mirror") + "/ 2>&1"));
  EXPECT_EQ((std::vector<std::string>{nfd, "sub"}), FilesIn(At("mirror")));
  std::filesystem::remove(tree + "/" + nfd);
  std::ofstream(tree + "/" + nfc, std::ios::binary) << "second, longer version\n";
  ASSERT_EQ(0, chmod((tree + "/sub").c_str(), 0555));
  EXPECT_EQ(0, Shell("rsync -a --delete-after " + tree + "/ " + At("mirror") + "/ 2>&1"));
  EXPECT_EQ((std::vector<std::string>{nfc, "sub"}), FilesIn(At("mirror")));
  EXPECT_EQ("second, longer version\n", TextOf(At("mirror/" + nfc)));
  EXPECT_EQ("second, longer version\n", Fetched("/mirror/" + nfc));
  struct stat folder {};
  ASSERT_EQ(0, stat(At("mirror/sub").c_str(), &folder));
  EXPECT_EQ(0700u, folder.st_mode & 0777);
  chmod((tree + "/sub").c_str(), 0755);

  // mv over a case variant; creating or writing through one stays refused.
  ASSERT_EQ(0, Shell("mkdir " + At("case") + " && echo old > " + At("case/readme.txt") + " && echo new > " +
                     At("case/tmp")));
  errno = 0;
  EXPECT_EQ(-1, open(At("case/README.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(0, rename(At("case/tmp").c_str(), At("case/README.txt").c_str()));
  EXPECT_EQ((std::vector<std::string>{"README.txt"}), FilesIn(At("case")));
  EXPECT_EQ("new\n", TextOf(At("case/README.txt")));
  EXPECT_EQ("new\n", Fetched("/case/README.txt"));
  // A folder is not replaced by a file, nor a file by a folder (the kernel
  // refuses those itself: EISDIR, ENOTDIR).
  ASSERT_EQ(0, Shell("mkdir " + At("case/Folder") + " " + At("case/other")));
  EXPECT_EQ(-1, rename(At("case/README.txt").c_str(), At("case/folder").c_str()));
  EXPECT_EQ(-1, rename(At("case/other").c_str(), At("case/readme.TXT").c_str()));
  EXPECT_EQ((std::vector<std::string>{"Folder", "README.txt", "other"}), FilesIn(At("case")));
  EXPECT_EQ(0, Stop());
}

}  // namespace
