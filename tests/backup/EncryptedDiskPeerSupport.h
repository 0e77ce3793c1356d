// The vault peer tests' disk: an encrypted advanced disk of the
// object-storage peer under a prefix of the test's own, its key file written
// first with the password (as a disk that was given a password before), and
// a boto3 view of its objects.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "backup/DiskChunkStorage.h"
#include "backup/IChunkStorage.h"
#include "onlinedisk/KeyFileManager.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/ZorvikAdvS3.h"

// The disk's storage with a hook run before each transfer (to cancel one
// under way) and a count of attempts.
class HookedDiskStorage : public IChunkStorage {
 public:
  explicit HookedDiskStorage(ZorvikBase& disk) : disk_(disk) {}
  CStr GetEncryptionKey() override { return disk_.GetEncryptionKey(); }
  void WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t length, ZorvikGetDataCallback source,
                      void* sourceContext, int32_t logID) override {
    ++writes;
    if (beforeTransfer) beforeTransfer();
    disk_.WriteChunkFile(vaultGUID, chunkID, length, source, sourceContext, logID);
  }
  void ReadChunkFile(const CStr& vaultGUID, int64_t chunkID, ZorvikReadDataCallback consumer, void* consumerContext,
                     int32_t logID) override {
    ++reads;
    if (beforeTransfer) beforeTransfer();
    disk_.ReadChunkFile(vaultGUID, chunkID, consumer, consumerContext, logID);
  }

  std::function<void()> beforeTransfer;
  std::atomic<int> writes{0};
  std::atomic<int> reads{0};

 private:
  DiskChunkStorage disk_;
};

class EncryptedDiskPeerTest : public S3PeerTest {
 protected:
  // Writes the key file under Key(name) and makes the disk; the disk's
  // master key goes to masterKey.
  void SetUpEncryptedDisk(const std::string& name, const char* password) {
    prefix = Key(name);
    S3Request maker;
    Configure(maker, peer.Value("BUCKET") + "/" + prefix);
    KeyManager made;
    KeyFileManager(peer.Value("S3_SECRET_KEY").c_str(), nullptr, &maker, "x-amz-meta-", &made)
        .SetBucketPassword("", password, false, nullptr);
    masterKey = made.GetEncryptionKey();
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + prefix);
    settings->bucket->encryptionKey.SetValue(CStr(password));
    objects = std::make_unique<AdvDiskObjects>(peer, peer.Value("BUCKET"), prefix + "/");
    disk = std::make_unique<ZorvikAdvS3>();
    disk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
    disk->SetInitialConfiguration(settings->bucket, nullptr, nullptr);
  }
  void TearDown() override {
    disk.reset();
    S3PeerTest::TearDown();
  }

  std::string prefix;
  CStr masterKey;  // of the disk's key file
  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::unique_ptr<ZorvikAdvS3> disk;
};
