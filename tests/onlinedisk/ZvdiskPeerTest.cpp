// The test program zvdisk on a disk of the storage peer: the settings file
// in the program's own format (also named relative to the current folder),
// objects seeded with boto3, what ls, stat and get print, and the "mtime"
// put stores over an existing file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikPort.h"
#include "support/RunCommand.h"

namespace {

const std::string kDiskM1 = "00000001aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kDiskM2 = "00000002bbbbbbbbbbbbbbbbbbbbbbbb";

class ZvdiskPeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + Key("disk"));
    objects = std::make_unique<AdvDiskObjects>(peer, peer.Value("BUCKET"), Key("disk") + "/");
    settingsFile = settings->cache / "settings.xml";
    ZorvikConfigFile::SaveConfigToFile(settingsFile.c_str(), settings->global);
    // The peer's hosts in the service's host-settings format.
    endpointsFile = settings->cache / "endpoints.conf";
    std::ofstream(endpointsFile) << "S3Endpoint=" << peer.Endpoint().c_str() << "\nCAFile=" << peer.CAFile() << "\n";
  }

  std::string Zvdisk(std::vector<std::string> words) {
    std::vector<std::string> argv = {ZVDISK_PROGRAM, "--settings", settingsFile, "--endpoints", endpointsFile,
                                     "--layout", "adv"};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunCommand(argv);
  }

  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::string settingsFile;
  std::string endpointsFile;
};

TEST_F(ZvdiskPeerTest, ListsStatsAndReadsWhatAnotherClientWrote) {
  objects->Put({{"ROOT/" + kDiskM1 + "/dir/Docs", "0123456789abcdef"},
                {kDiskM1 + "/" + kDiskM2 + "/file/a.txt/5/0/mtime-5", "0123456789abcdef"},
                {"FILES/" + kDiskM2 + "/0", "hello"}});
  const std::string root = Zvdisk({"ls", "/"});
  EXPECT_EQ(0u, root.rfind("d 0 ", 0)) << root;
  EXPECT_NE(std::string::npos, root.find(" Docs\n")) << root;

  const std::string docs = Zvdisk({"ls", "/Docs"});
  ASSERT_EQ(0u, docs.rfind("- 5 ", 0)) << docs;
  EXPECT_GT(std::stoll(docs.substr(4)), 1600000000LL) << docs;  // the entry object's time
  EXPECT_NE(std::string::npos, docs.find(" a.txt\n")) << docs;

  const std::string stat = Zvdisk({"stat", "/Docs/a.txt"});
  EXPECT_NE(std::string::npos, stat.find("type=file\nsize=5\n")) << stat;
  EXPECT_NE(std::string::npos, stat.find("marker=" + kDiskM2 + "\n")) << stat;
  EXPECT_NE(std::string::npos, stat.find("attr.mtime=5\n")) << stat;

  EXPECT_EQ("hello", Zvdisk({"get", "/Docs/a.txt"}));
  // A failure of the disk and a usage error end with different statuses.
  const std::string missing = Zvdisk({"get", "/Docs/missing.txt"});
  const std::string usage = Zvdisk({"frobnicate", "/"});
  EXPECT_EQ(0u, missing.rfind("exit ", 0)) << missing;
  EXPECT_EQ(0u, usage.rfind("exit ", 0)) << usage;
  EXPECT_NE(missing, usage);
}

TEST_F(ZvdiskPeerTest, PutOverAFileStoresItsTimeAndASettingsPathMayBeRelative) {
  const std::string local = (settings->cache.Path() / "local.txt").string();
  std::ofstream(local) << "one";
  ASSERT_TRUE(SetFileTimesUTF8(local.c_str(), 1500000000));
  ASSERT_EQ("", Zvdisk({"put", local, "/p.txt"}));
  ASSERT_EQ("", Zvdisk({"attr", "/p.txt", "wattr=32", "mtime=1500000000"}));
  std::ofstream(local) << "two, longer";
  ASSERT_TRUE(SetFileTimesUTF8(local.c_str(), 1600000000));
  ASSERT_EQ("", Zvdisk({"put", local, "/p.txt"}));

  // Run from the settings' folder with the file's bare name.
  const std::string stat =
      RunCommand({"/bin/sh", "-c",
                  "cd '" + settings->cache.Path().string() +
                      "' && exec '" ZVDISK_PROGRAM
                      "' --settings settings.xml --endpoints endpoints.conf --layout adv stat /p.txt"});
  EXPECT_NE(std::string::npos, stat.find("size=11\n")) << stat;
  EXPECT_NE(std::string::npos, stat.find("attr.mtime=1600000000\n")) << stat;
  EXPECT_NE(std::string::npos, stat.find("attr.wattr=32\n")) << stat;
}

}  // namespace
