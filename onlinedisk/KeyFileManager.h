// KeyFileManager: reads, writes and applies "0.key", the key file of an
// advanced online disk, and changes the disk's password.
//
// Built on the stack for one call over the parts of a layer: its storage
// request, its metadata prefix, its list of active operations (the key
// file's transfers show there like any other) and its KeyManager, which
// SetupKeyManager and SetBucketPassword fill. The key file is encrypted
// under the disk's password ("aes_salted_" metadata keyed by the password)
// unless the password is empty; then it lies in the clear, readable by
// anyone who can read the bucket, and so is every key in it.
//
// The account's secret key is never written into a key file: the KeyManager
// holds it anyway (first of its decryption keys) for the oldest objects.
//
// Invariants:
//   1. A key file's master key never changes once it exists: a password
//      change rewrites the same key file under the new password.
//   2. After SetBucketPassword returns, the KeyManager holds the keys of the
//      key file just written.
//
// Threads: runs on the caller's thread; each call uses its own temporary
// KeyManager for the key file's own encryption.
#pragma once

#include <memory>

#include "core/CStr.h"
#include "core/ZorvikStringArray.h"
#include "onlinedisk/AdvKeyFile.h"
#include "onlinedisk/types/ActiveOperation.h"

class BaseStorageRequest;
class KeyManager;

class KeyFileManager {
 public:
  static constexpr const char* kKeyFileName = "0.key";
  static constexpr const char* kRootObjectName = "0.dir";

  // secretKey is copied; the rest is borrowed for the object's life.
  // activeOperations may be null.
  KeyFileManager(const char* secretKey, ActiveOperationList* activeOperations, BaseStorageRequest* storage,
                 const char* metadataPrefix, KeyManager* keyManager);

  // The bucket's key file, or null when it has none. 91
  // "xIncorrectBucketPassword" when neither the password nor the secret key
  // decrypts it; 10 when its text is not a key file; other failures with
  // this function's frame.
  std::unique_ptr<AdvKeyFile> ReadKeyFile(const char* password);
  // Stores the key file, encrypted under a non-empty password; first sets
  // its encrypt-new-files switch to whether the password is not empty.
  void WriteKeyFile(AdvKeyFile& keyFile, const char* password);
  // Loads the keys of the bucket's key file; without one the KeyManager gets
  // the secret key only (plain uploads, plain names).
  void SetupKeyManager(const char* password);
  // Fills the KeyManager from the key file: its master key encrypts new
  // files only when its switch says so, and decrypts in any case.
  void ApplyKeyFile(AdvKeyFile& keyFile);
  // Changes the disk's password (91 when oldPassword is wrong), creating the
  // key file when there is none: file names are then encrypted only when
  // asked and the bucket has no "0.dir" yet. legacyKeys (may be null) join
  // the key file's decryption keys. An empty new password stores the key
  // file in the clear and turns encryption of new files off.
  void SetBucketPassword(const char* oldPassword, const char* newPassword, bool encryptFileNames,
                         ZorvikStringArray* legacyKeys);

 private:
  CStr secretKey_;
  ActiveOperationList* activeOperations_;
  BaseStorageRequest* storage_;
  CStr metadataPrefix_;
  KeyManager* keyManager_;
};
