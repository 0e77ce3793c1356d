// zvdisk on legacy disks of the storage peer: the decoded tree, and the
// upgrade of a seeded legacy disk into an advanced one (convert), read back
// file by file from the new disk and run a second time through the peer's
// request-logging relay.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <map>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "SimpleDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "config/ZorvikConfigFile.h"
#include "support/RunCommand.h"

namespace {

class ZvdiskSimplePeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    legacy = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + Key("legacy"));
    adv = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + Key("adv"));
    legacyFile = legacy->cache / "legacy.xml";
    advFile = adv->cache / "adv.xml";
    ZorvikConfigFile::SaveConfigToFile(legacyFile.c_str(), legacy->global);
    ZorvikConfigFile::SaveConfigToFile(advFile.c_str(), adv->global);
    // The conversion's settings: the legacy disk, then the advanced one.
    auto* second = new BucketConfig();
    second->bucketName.SetValue(adv->bucket->bucketName.GetValue());
    second->accessKey.SetValue(adv->bucket->accessKey.GetValue());
    legacy->global.AddBucket(second);
    convertFile = legacy->cache / "convert.xml";
    ZorvikConfigFile::SaveConfigToFile(convertFile.c_str(), legacy->global);
  }

  std::string Zvdisk(const std::string& settings, std::vector<std::string> words, const std::string& layout = "",
                     const std::string& endpoint = "") {
    std::vector<std::string> argv = {ZVDISK_PROGRAM, "--settings", settings, "--s3-endpoint",
                                     endpoint.empty() ? peer.Endpoint().c_str() : endpoint, "--ca", peer.CAFile()};
    if (!layout.empty()) argv.insert(argv.end(), {"--layout", layout});
    argv.insert(argv.end(), words.begin(), words.end());
    return RunCommand(argv);
  }
  static std::string Sha256(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return HexText(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
  }
  std::string RelayFolder() const { return std::string(std::getenv("ZORVIK_SWIFT_PEER")) + "/relay"; }
  std::string RelayEndpoint() const {
    std::ifstream in(RelayFolder() + "/relay.env");
    std::string line;
    std::getline(in, line);
    return line.rfind("RELAY=", 0) == 0 ? "127.0.0.1:" + line.substr(6) : "";
  }
  // Request lines of the relay's log that name text.
  std::vector<std::string> RelayLines(const std::string& text) const {
    std::ifstream in(RelayFolder() + "/requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  std::unique_ptr<AdvDiskSettings> legacy;
  std::unique_ptr<AdvDiskSettings> adv;
  std::string legacyFile;
  std::string advFile;
  std::string convertFile;
};

// About a dozen runs of the sanitized program: a few seconds.
TEST_F(ZvdiskSimplePeerTest, ConvertsASeededLegacyDiskIntoAnIdenticalAdvancedOneAndSkipsItAfterwards) {
  const std::map<std::string, std::string> files = SeedSimpleDisk(peer, Key("legacy") + "/", "legacy");
  ASSERT_EQ(files.size(), 7u);
  const std::string root = Zvdisk(legacyFile, {"ls", "/"}, "legacy");
  for (const char* name : {" docs\n", " x_y.z\n", " \xC3\x84\n", " a\n"}) {
    EXPECT_NE(root.find(name), std::string::npos) << name << root;
  }
  EXPECT_EQ(Zvdisk(legacyFile, {"ls", "/a"}, "legacy").find(".."), std::string::npos);

  EXPECT_EQ(Zvdisk(convertFile, {"convert"}), "files=7 done=7 failed=1 finished=1\n");
  // The two names that differ only in a byte that is not UTF-8 arrive apart,
  // the later one in listing order tagged with its own bytes' digest.
  std::map<std::string, std::string> renamed = {{"/r\xE8", "/r_"}, {"/r\xE9", "/r_-" + MD5Of("r\xE9").substr(0, 8)}};
  for (const auto& [path, sha] : files) {
    const std::string target = renamed.count(path) != 0 ? renamed[path] : path;
    EXPECT_EQ(Sha256(Zvdisk(advFile, {"get", target}, "adv")), sha) << target;
  }
  EXPECT_NE(Zvdisk(advFile, {"stat", "/docs/a.txt"}, "adv").find("attr.mtime=9\n"), std::string::npos);

  // A second run through the relay: every file counts as done, nothing is
  // copied or written.
  const std::string relay = RelayEndpoint();
  ASSERT_FALSE(relay.empty()) << "relay not running";
  const size_t before = RelayLines(Key("")).size();
  EXPECT_EQ(Zvdisk(convertFile, {"convert"}, "", relay), "files=7 done=7 failed=1 finished=1\n");
  const std::vector<std::string> lines = RelayLines(Key(""));
  EXPECT_GT(lines.size(), before);  // the run went through the relay
  for (size_t i = before; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("PUT ", 0), 0u) << lines[i];
}

}  // namespace
