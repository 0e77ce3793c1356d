// Advanced online disks on the object-storage peer: the settings of one disk
// on the peer's S3 side (under a prefix of its first bucket, so each test
// has a disk of its own) and seeding and reading objects with boto3.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SwiftPeer.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "support/RunCommand.h"
#include "support/ScopedTempFolder.h"

// A settings tree with one S3 disk named bucket "/" prefix, the peer's keys
// and a cache folder in a temporary folder.
struct AdvDiskSettings {
  AdvDiskSettings(const SwiftPeer& peer, const std::string& diskName) {
    global.cacheDirectory.SetValue(CStr((cache / "cache").c_str()));
    global.amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), CStr(peer.Value("S3_ACCESS_KEY").c_str()),
                                                             CStr(peer.Value("S3_SECRET_KEY").c_str())));
    bucket = new BucketConfig();
    bucket->bucketName.SetValue(CStr(diskName.c_str()));
    bucket->accessKey.SetValue(CStr(peer.Value("S3_ACCESS_KEY").c_str()));
    global.AddBucket(bucket);
  }

  ScopedTempFolder cache;
  GlobalConfig global;
  BucketConfig* bucket;  // owned by global
};

// Object names of the disk's prefix and the boto3 side.
class AdvDiskObjects {
 public:
  AdvDiskObjects(const SwiftPeer& peer, std::string bucket, std::string prefix)
      : peer_(peer), bucket_(std::move(bucket)), prefix_(std::move(prefix)) {}

  // Stores each (name, body) under the disk's prefix in one client run.
  void Put(const std::vector<std::pair<std::string, std::string>>& objects) const {
    std::vector<std::string> ops;
    for (const auto& [name, body] : objects) {
      ops.push_back("put:" + bucket_ + ":" + HexText(prefix_ + name) + ":" + HexText(body));
    }
    peer_.RunOps("S3_CLIENT", ops);
  }
  void Delete(const std::string& name) const {
    peer_.RunOps("S3_CLIENT", {"delete:" + bucket_ + ":" + HexText(prefix_ + name)});
  }
  // The names under the disk's prefix (without it) that begin with start.
  std::vector<std::string> List(const std::string& start = "") const {
    const std::vector<std::string> lines = peer_.RunOps("S3_CLIENT", {"list:" + bucket_ + ":" + HexText(prefix_ + start)});
    std::vector<std::string> names;
    if (lines.empty()) return names;
    size_t at = 0;
    const std::string& line = lines[0];
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      std::string name;
      for (size_t i = at; i + 1 < end; i += 2) name += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      names.push_back(name.substr(prefix_.size()));
      at = end + 1;
    }
    return names;
  }

 private:
  const SwiftPeer& peer_;
  std::string bucket_;
  std::string prefix_;
};

// The storage URL without its scheme (what a Cloud Files disk keeps as its
// access key) and the token, as python-swiftclient gets them from the
// peer's tempauth; both empty when the login failed.
struct CFLogin {
  std::string storage;
  std::string token;
};
inline CFLogin LoginCF(const SwiftPeer& peer) {
  const std::string out = RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys, swiftclient.client as c\n"
       "url, token = c.get_auth(sys.argv[1], sys.argv[2], sys.argv[3], cacert=sys.argv[4])\n"
       "print(url.split('://', 1)[1]); print(token)",
       "https://" + std::string(peer.Endpoint().c_str()) + "/auth/v1.0", peer.Value("SWIFT_USER"),
       peer.Value("SWIFT_KEY"), peer.CAFile()});
  CFLogin login;
  const size_t first = out.find('\n');
  const size_t second = first == std::string::npos ? std::string::npos : out.find('\n', first + 1);
  if (second == std::string::npos) return login;
  login.storage = out.substr(0, first);
  login.token = out.substr(first + 1, second - first - 1);
  return login;
}
