// Advanced online disks on the object-storage peer: the settings of one disk
// on the peer's S3 side (under a prefix of its first bucket, so each test
// has a disk of its own) and seeding and reading objects with boto3.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetTestServers.h"
#include "SwiftPeer.h"
#include "TransferTestSupport.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "onlinedisk/ZorvikAdvS3.h"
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
    const std::vector<std::string> lines =
        peer_.RunOps("S3_CLIENT", {"list:" + bucket_ + ":" + HexText(prefix_ + start)});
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
  const std::string out =
      RunCommand({"/usr/bin/python3", "-c",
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

// A signer that signs with the peer's key and records what it signed, so
// every request of the disk is seen.
class PeerRequestSigner : public RemoteRequestSigner {
 public:
  explicit PeerRequestSigner(const SwiftPeer& peer) {
    local_.SetCredentials(peer.Value("S3_ACCESS_KEY").c_str(), peer.Value("S3_SECRET_KEY").c_str());
  }
  void SignRequest(int32_t bucketID, const char* accessKey, const char* stringToSign, const char* requestText,
                   char output[kSignatureSize]) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      signed_.emplace_back(stringToSign);
    }
    local_.SignRequest(bucketID, accessKey, stringToSign, requestText, output);
  }
  std::vector<std::string> Signed() {
    std::lock_guard<std::mutex> hold(lock_);
    return signed_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    signed_.clear();
  }
  // The signed requests of the verb whose resource (the string's last line)
  // contains part.
  int Count(const std::string& verb, const std::string& part) {
    int count = 0;
    for (const std::string& request : Signed()) {
      const std::string resource = request.substr(request.rfind('\n') + 1);
      if (request.rfind(verb + "\n", 0) == 0 && resource.find(part) != std::string::npos) ++count;
    }
    return count;
  }

 private:
  S3Request local_;
  std::mutex lock_;
  std::vector<std::string> signed_;
};

// The managed-storage stand-in that runs beside the peer
// (tests/support/managed_storage_server.py, keeping its objects at the
// peer): its host, and the calls it logged for a machine key.
class ManagedStandIn {
 public:
  ManagedStandIn() {
    const char* folder = std::getenv("ZORVIK_SWIFT_PEER");
    if (folder == nullptr) return;
    const auto values = ReadFixtureValues(std::string(folder) + "/maker/maker.env");
    const auto found = values.find("MANAGED");
    if (found == values.end()) return;
    host_ = "127.0.0.1:" + found->second;
    log_ = std::string(folder) + "/maker/managed/calls.log";
  }
  bool Available() const { return !host_.empty(); }

  // A machine key of the running test and process, behaviour in front.
  static std::string MachineKey(const std::string& behaviour) {
    return behaviour + ":" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           std::to_string(getpid());
  }

  // Points a disk's settings at the stand-in; the machine key (the
  // installation's configGUID) chooses its behaviour.
  void Use(AdvDiskSettings& settings, const std::string& machineKey) const {
    settings.bucket->plusServer.SetValue(CStr(host_.c_str()));
    settings.global.loginTicket.SetValue(CStr("tick/et 1"));
    settings.global.configGUID.SetValue(CStr(machineKey.c_str()));
  }
  // The (name, body bytes) of the calls made with machineKey, oldest first.
  std::vector<std::pair<std::string, int64_t>> Calls(const std::string& machineKey) const {
    std::vector<std::pair<std::string, int64_t>> calls;
    std::ifstream in(log_);
    std::string line;
    const std::string key = " machinekey=" + machineKey + " ";
    while (std::getline(in, line)) {
      const size_t at = line.find(key);
      const size_t bytes = line.rfind(" bytes=");
      if (at == std::string::npos || bytes == std::string::npos) continue;
      calls.emplace_back(line.substr(0, at), std::stoll(line.substr(bytes + 7)));
    }
    return calls;
  }
  int Count(const std::string& machineKey, const std::string& name) const {
    int count = 0;
    for (const auto& call : Calls(machineKey)) count += call.first == name ? 1 : 0;
    return count;
  }

 private:
  std::string host_;
  std::string log_;
};

// A disk of a managed account's bucket on the peer (signed by a recording
// signer, so every request of the disk is seen), under a prefix of its own.
class SignedAdvDiskTest : public S3PeerTest {
 protected:
  static constexpr const char* kBucket = "zv2-0123456789abcdef0123456789abcdef-us";

  // adjust (may be empty) changes the settings before the disk takes them.
  void SetUpDisk(const std::string& name, const std::function<void(AdvDiskSettings&)>& adjust = {}) {
    S3Request maker;
    Configure(maker, kBucket);
    try {
      maker.CreateAndSetBucket(kBucket, nullptr);
    } catch (const ZVException&) {
      // made by an earlier test of this peer
    }
    prefix = Key(name);
    settings = std::make_unique<AdvDiskSettings>(peer, std::string(kBucket) + "/" + prefix);
    settings->global.amazonAccounts.GetHead()->secretKey.SetValue(CStr());
    settings->bucket->accountType.SetValue(atAmazonShared);
    objects = std::make_unique<AdvDiskObjects>(peer, kBucket, prefix + "/");
    if (adjust) adjust(*settings);
    signer = std::make_unique<PeerRequestSigner>(peer);
    disk = std::make_unique<ZorvikAdvS3>();
    disk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
    disk->SetInitialConfiguration(settings->bucket, signer.get(), nullptr);
  }
  // Writes and reads a file of the disk, bypassing the local cache.
  void Put(const std::string& path, const std::string& text, const CStr* attributes = nullptr) {
    TextWriteSource source{text};
    disk->WriteFile(CStr(path.c_str()), static_cast<int64_t>(text.size()), TextWriteSource::Get, &source, true, true,
                    attributes, nullptr, nullptr, 0, nullptr);
  }
  std::string Get(const std::string& path) {
    std::string content;
    disk->ReadFile(CStr(path.c_str()), CollectRead, &content, true, true, 0);
    return content;
  }

  void TearDown() override {
    disk.reset();
    S3PeerTest::TearDown();
  }

  std::string prefix;
  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::unique_ptr<PeerRequestSigner> signer;
  std::unique_ptr<ZorvikAdvS3> disk;
};
