// The network drive mounted in-process over an advanced disk of the storage
// peer whose every request is signed (and so counted) by the test: copying
// a tree of small files with cp -a costs at most four storage requests per
// file. Skipped (with the reason) where /dev/fuse or the right to mount is
// missing; the drive is unmounted in every path.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "core/ZVException.h"
#include "onlinedisk/ZVFS.h"
#include "support/ScopedTempFolder.h"

namespace {

class ZVFSMountPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    if (!ZVFS::IsDriverInstalled()) GTEST_SKIP() << "/dev/fuse or the right to mount is missing";
    SignedAdvDiskTest::SetUp();
    if (IsSkipped()) return;
    SetUpDisk("mount");
    mountPath = (local.Path() / "mnt").string();
    drive = std::make_unique<ZVFS>(CStr("Peer Disk"), 1, 2, CStr((local.Path() / "drive").c_str()),
                                   CStr(local.Path().c_str()), disk.get());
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
    SignedAdvDiskTest::TearDown();
  }

  ScopedTempFolder local;
  std::string mountPath;
  std::unique_ptr<ZVFS> drive;
};

TEST_F(ZVFSMountPeerTest, CopyingSmallFilesTakesAtMostFourRequestsEach) {
  constexpr int kFiles = 20;
  const std::string tree = (local.Path() / "tree").string();
  std::filesystem::create_directories(tree + "/sub");
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(tree + (i % 2 == 0 ? "/f" : "/sub/f") + std::to_string(i) + ".txt") << "small file " << i;
  }
  ASSERT_EQ(0, std::system(("timeout 60 mkdir " + mountPath + "/tree").c_str()));
  signer->Clear();
  const int status = std::system(("timeout 60 cp -a " + tree + "/. " + mountPath + "/tree/").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> requests = signer->Signed();
  // One folder is made on the way (a few requests of its own).
  EXPECT_LE(requests.size(), static_cast<size_t>(4 * kFiles)) << "requests: " << requests.size();
  std::string verbs;
  for (const std::string& request : requests) verbs += request.substr(0, request.find('\n')) + " ";
  std::printf("cp -a of %d small files: %zu storage requests (%.2f per file): %s\n", kFiles, requests.size(),
              static_cast<double>(requests.size()) / kFiles, verbs.c_str());
  EXPECT_EQ("small file 7", Get("/tree/sub/f7.txt"));
}

}  // namespace
