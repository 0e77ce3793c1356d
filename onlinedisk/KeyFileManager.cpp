#include "onlinedisk/KeyFileManager.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/ZVException.h"
#include "net/BaseStorageRequest.h"
#include "onlinedisk/EncryptionHeaders.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/types/NetworkTransfer.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

constexpr int32_t kStatusNotFound = 404;

// The key file's text as the reader hands it out, front to back.
struct TextProducer {
  const CStr* text = nullptr;
  uint32_t offset = 0;
};

bool ProduceText(char* buffer, uint32_t& length, uint32_t capacity, void* data) {
  auto& producer = *static_cast<TextProducer*>(data);
  const uint32_t left = producer.text->Length() - producer.offset;
  if (left == 0) return false;
  length = std::min(left, capacity);
  std::memcpy(buffer, producer.text->c_str() + producer.offset, length);
  producer.offset += length;
  return true;
}

void AppendToText(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<CStr*>(progress.context)->Append(data, length);
}

}  // namespace

KeyFileManager::KeyFileManager(const char* secretKey, ActiveOperationList* activeOperations,
                               BaseStorageRequest* storage, const char* metadataPrefix, KeyManager* keyManager)
    : secretKey_(secretKey != nullptr ? secretKey : ""),
      activeOperations_(activeOperations),
      storage_(storage),
      metadataPrefix_(metadataPrefix != nullptr ? metadataPrefix : ""),
      keyManager_(keyManager) {}

std::unique_ptr<AdvKeyFile> KeyFileManager::ReadKeyFile(const char* password) {
  // The candidates are the secret key and the password.
  KeyManager candidates;
  candidates.SetKeys(secretKey_.c_str(), password, nullptr, false, nullptr);

  CStr text;
  ActiveOperation operation;
  try {
    operation.Start(otRead, kKeyFileName, activeOperations_, time(nullptr));
    NetworkReadContext context;
    context.consumer = AppendToText;
    context.consumerData = &text;
    context.operation = &operation;
    context.keyManager = &candidates;
    context.metadataPrefix = metadataPrefix_;
    ReadDecryptedObject(*storage_, kKeyFileName, context, 0);
    operation.End();
  } catch (ZVException& e) {
    operation.End();
    if (e.GetCode() == ZVCode::xHTTPBadResult && e.GetResultCode() == kStatusNotFound) return nullptr;
    if (e.GetCode() == ZVCode::xUnknownEncryptionKey) {
      ZV_THROW(xIncorrectBucketPassword, "%s", "The online disk password is incorrect");
    }
    ZV_RETHROW(e);
  }

  auto keyFile = std::make_unique<AdvKeyFile>();
  keyFile->ParseFromXML(text.c_str());
  return keyFile;
}

void KeyFileManager::WriteKeyFile(AdvKeyFile& keyFile, const char* password) {
  ActiveOperation operation;
  try {
    operation.Start(otWrite, kKeyFileName, activeOperations_, time(nullptr));
    CStr headers;
    if (password != nullptr && *password != 0) {
      KeyManager keys;
      keys.SetKeys(secretKey_.c_str(), password, nullptr, false, nullptr);
      bool deltaUpdate = false;
      WriteEncryptionHeaders(true, deltaUpdate, headers, operation, nullptr, nullptr, keys, metadataPrefix_.c_str());
      keyFile.encryptNewFiles = true;
    } else {
      keyFile.encryptNewFiles = false;
    }
    const CStr text = keyFile.WriteXML();
    TextProducer producer;
    producer.text = &text;
    NetworkWriteContext context;
    context.source = ProduceText;
    context.sourceData = &producer;
    context.operation = &operation;
    storage_->WriteFile(kKeyFileName, text.Length(), OnNetworkWriteFileGetData, &context, false, headers.c_str(),
                        nullptr);
    operation.End();
  } catch (ZVException& e) {
    operation.End();
    ZV_RETHROW(e);
  }
}

void KeyFileManager::SetupKeyManager(const char* password) {
  try {
    std::unique_ptr<AdvKeyFile> keyFile = ReadKeyFile(password);
    if (keyFile != nullptr) {
      ApplyKeyFile(*keyFile);
    } else {
      keyManager_->SetKeys(secretKey_.c_str(), nullptr, nullptr, false, nullptr);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void KeyFileManager::ApplyKeyFile(AdvKeyFile& keyFile) {
  ZorvikStringArray keys;
  for (int32_t i = 0; i < keyFile.decryptionKeys.GetCount(); ++i) {
    const CStr* key = keyFile.decryptionKeys.GetAt(i);
    if (key != nullptr) keys.Add(*key);
  }
  // A master key that no longer encrypts still decrypts what it did.
  if (!keyFile.encryptNewFiles) keys.Add(keyFile.encryptionKey);
  keyManager_->SetKeys(secretKey_.c_str(), keyFile.encryptNewFiles ? keyFile.encryptionKey.c_str() : nullptr, &keys,
                       keyFile.encryptFileNames, keyFile.encryptionKey.c_str());
}

void KeyFileManager::SetBucketPassword(const char* oldPassword, const char* newPassword, bool encryptFileNames,
                                       ZorvikStringArray* legacyKeys) {
  try {
    std::unique_ptr<AdvKeyFile> keyFile = ReadKeyFile(oldPassword);
    if (keyFile != nullptr) {
      // The stored file-name switch stays: names already written depend on it.
      for (int32_t i = 0; legacyKeys != nullptr && i < legacyKeys->GetCount(); ++i) {
        const CStr* key = legacyKeys->GetAt(i);
        if (key != nullptr && !key->IsEmpty() && !keyFile->HasDecryptionKey(*key)) keyFile->decryptionKeys.Add(*key);
      }
    } else {
      // Names can be encrypted only from the start: a disk that already has
      // its root object holds plain names.
      const bool encryptNames =
          encryptFileNames && storage_->GetLastModifiedTime(kRootObjectName, nullptr, nullptr) == -1;
      keyFile = std::make_unique<AdvKeyFile>(nullptr, legacyKeys, encryptNames);
    }
    WriteKeyFile(*keyFile, newPassword);
    ApplyKeyFile(*keyFile);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
