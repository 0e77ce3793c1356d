// zvdisk mount on a disk of the storage peer: a file copied into the mount
// is on the disk after the drive stops, byte for byte. Skipped (with the
// reason) where /dev/fuse or the right to mount is missing. The program is
// stopped and the mount detached in every path; each wait is bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "AdvDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "config/ZorvikConfigFile.h"
#include "onlinedisk/ZVFS.h"
#include "support/RunCommand.h"

namespace {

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

  std::vector<std::string> Args(std::vector<std::string> words) {
    std::vector<std::string> argv = {ZVDISK_PROGRAM,  "--settings",  settingsFile,    "--s3-endpoint",
                                     peer.Endpoint().c_str(), "--ca", peer.CAFile(), "--layout", "adv"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  // Starts zvdisk mount and waits (at most 30 s) for its "mounted" line.
  bool Start() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> argv = Args({"mount", mountPath});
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

TEST_F(ZvdiskMountTest, AFileCopiedIntoTheMountIsOnTheDisk) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(0, std::system(("timeout 20 cp /etc/services " + mountPath + "/services").c_str()));
  EXPECT_EQ(0, std::system(("timeout 20 cmp -s /etc/services " + mountPath + "/services").c_str()));
  EXPECT_EQ(0, Stop());
  const std::string stored = RunCommand(Args({"get", "/services"}));
  EXPECT_EQ(RunCommand({"/bin/cat", "/etc/services"}), stored);
}

}  // namespace
