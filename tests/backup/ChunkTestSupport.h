// Helpers for the chunk tests: a decoder of block records written from the
// record format with OpenSSL and zlib directly (never the program's codec),
// block contents, and a fixture with a real backup database, the in-memory
// storage and a chunk manager whose waits, online check and random bytes
// are the test's.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "BackupDBTestSupport.h"
#include "MemoryChunkStorage.h"
#include "backup/ChunkManager.h"
#include "core/ZorvikSecurityUtil.h"

inline std::string RandomBlock(size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

inline std::string TextBlock(size_t n, uint32_t seed) {
  std::string text;
  while (text.size() < n) text += "line " + std::to_string(seed++ % 97) + " of a log file\n";
  text.resize(n);
  return text;
}

inline std::string Md5Of(const std::string& data) {
  uint8_t digest[16];
  MD5OfBytes(data.data(), data.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

inline std::string Md5Hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : Md5Of(data)) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The block of a record, decoded from the format alone: EVP_BytesToKey with
// MD5 over key text + salt text, AES-256-CTR from MD5(salt text), inflate.
inline std::string TestDecodeRecord(const std::string& record, const std::string& key) {
  const auto flags = static_cast<unsigned char>(record.at(0));
  std::string payload = record.substr(1);
  if ((flags & 2) != 0) {
    const std::string random = record.substr(1, 16);
    payload = record.substr(17);
    const std::string salt = Md5Hex(random);
    const std::string material = key + salt;
    unsigned char keyBytes[32];
    EVP_BytesToKey(EVP_aes_256_ecb(), EVP_md5(), nullptr, reinterpret_cast<const unsigned char*>(material.data()),
                   static_cast<int>(material.size()), 1, keyBytes, nullptr);
    const std::string iv = Md5Of(salt);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, keyBytes, reinterpret_cast<const unsigned char*>(iv.data()));
    std::string plain(payload.size(), '\0');
    int n = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                      reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()));
    EVP_CIPHER_CTX_free(ctx);
    payload = plain;
  }
  if ((flags & 1) != 0) {
    std::string out(4 * 1024 * 1024, '\0');
    uLongf length = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(payload.data()),
                   payload.size()) != Z_OK) {
      return "(inflate failed)";
    }
    out.resize(length);
    payload = out;
  }
  return payload;
}

// The local chunk files in a restore's cache folder.
inline int CountLocalChunkFiles(const std::filesystem::path& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".chunk") ++n;
  }
  return n;
}

// The chunks that the restored files of a 120-chunk vault need, file by
// file: eight of 7 chunks, one of 60 (more than the restore keeps), and one
// that comes back to chunks already dropped.
inline std::vector<std::vector<int64_t>> RestoredFilesOf120Chunks() {
  std::vector<std::vector<int64_t>> files;
  for (int64_t first = 1; first <= 56; first += 7) {
    files.push_back({first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6});
  }
  std::vector<int64_t> big;
  for (int64_t id = 57; id <= 116; ++id) big.push_back(id);
  files.push_back(big);
  files.push_back({117, 118, 119, 120, 1, 2});
  return files;
}

class ChunkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db.Open(C(folder / "vault-backup.db"));
    MakeManager("");
  }
  void TearDown() override { manager.reset(); }

  // A new manager over the fixture's database and storage; the disk's key
  // text is key.
  void MakeManager(const std::string& key) {
    manager.reset();
    storage.SetKey(C(key));
    manager = std::make_unique<ChunkManager>();
    ChunkManager::Hooks hooks;
    hooks.sleepMs = [this](uint32_t ms) {
      std::lock_guard<std::mutex> hold(hookLock);
      sleeps.push_back(ms);
    };
    hooks.isOnline = [this](bool forced) {
      std::lock_guard<std::mutex> hold(hookLock);
      if (!forced) return cachedOnline;
      if (forcedAnswers.empty()) return true;
      const bool answer = forcedAnswers.front();
      forcedAnswers.pop_front();
      return answer;
    };
    hooks.random = [this](unsigned char* out, size_t n) {
      std::lock_guard<std::mutex> hold(hookLock);
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(randomSource());
    };
    manager->SetHooks(hooks);
    manager->SetVault(&db, &storage, "vault-guid", C(folder.Path().string()));
  }

  void Add(int64_t blockID, const std::string& data) {
    manager->AddBlock(blockID, data.data(), static_cast<int32_t>(data.size()),
                      reinterpret_cast<const unsigned char*>(Md5Of(data).data()));
  }

  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> hold(hookLock);
    return sleeps;
  }

  int LocalChunkFiles() { return CountLocalChunkFiles(folder.Path()); }

  ScopedTempFolder folder;
  TracedBackupDB db;
  MemoryChunkStorage storage;
  std::mutex hookLock;
  std::vector<uint32_t> sleeps;
  bool cachedOnline = true;
  std::deque<bool> forcedAnswers;
  std::mt19937 randomSource{42};
  std::unique_ptr<ChunkManager> manager;
};
