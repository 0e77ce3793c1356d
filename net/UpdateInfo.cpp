#include "net/UpdateInfo.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"

namespace {

uint32_t ReadBigEndian32(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

bool NameIs(const ZXMLElement* element, const char* name) {
  const size_t length = std::strlen(name);
  return element->GetNameLength() == length && std::memcmp(element->GetName(), name, length) == 0;
}

bool IsXMLBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A whole decimal text, white space around it allowed (a server may put the
// number on a line of its own); false for anything else.
bool ParseDecimal(const CStr& text, long long& value) {
  const char* start = text.c_str();
  while (IsXMLBlank(*start)) ++start;
  if (!(*start == '-' || *start == '+' || (*start >= '0' && *start <= '9'))) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(start, &end, 10);
  if (errno != 0 || end == nullptr || end == start) return false;
  while (IsXMLBlank(*end)) ++end;
  return *end == 0;
}

bool ParseInt32(const CStr& text, int32_t& value) {
  long long parsed = 0;
  if (!ParseDecimal(text, parsed) || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

}  // namespace

UpdateInfo::UpdateInfo() {
  for (int32_t& head : buckets) head = -1;
}

UpdateInfo::~UpdateInfo() {
  EVP_MD_CTX_free(md5Context_);
  EVP_MD_free(md5_);
}

uint32_t UpdateInfo::GetWeakChecksum(int32_t block) const {
  uint32_t weak;
  std::memcpy(&weak, blockTable.c_str() + static_cast<size_t>(block) * (hashSize + 4), 4);
  return weak;
}

const uint8_t* UpdateInfo::GetStrongHash(int32_t block) const {
  return reinterpret_cast<const uint8_t*>(blockTable.c_str() + static_cast<size_t>(block) * (hashSize + 4) + 4);
}

int64_t UpdateInfo::GetExpectedLength(int32_t block) const {
  if (block != numBlocks - 1) return blockSize;
  const int64_t rest = fileSize % blockSize;
  return rest == 0 ? blockSize : rest;
}

void UpdateInfo::ComputeStrongHash(const char* data, uint32_t length, uint8_t out[16]) {
  if (md5_ == nullptr) {
    md5_ = EVP_MD_fetch(nullptr, "MD5", nullptr);
    md5Context_ = EVP_MD_CTX_new();
    if (md5_ == nullptr || md5Context_ == nullptr) ZV_THROW(xFailed, "%s is not available", "MD5");
  }
  unsigned int size = 0;
  if (EVP_DigestInit_ex(md5Context_, md5_, nullptr) != 1 || EVP_DigestUpdate(md5Context_, hashSeed, 4) != 1 ||
      EVP_DigestUpdate(md5Context_, data, length) != 1 || EVP_DigestFinal_ex(md5Context_, out, &size) != 1) {
    ZV_THROW(xFailed, "%s failed", "MD5");
  }
}

bool UpdateInfo::VerifyBlock(int32_t block, const char* data, uint32_t length) {
  if (block < 0 || block >= numBlocks) return false;
  uint8_t hash[16];
  ComputeStrongHash(data, length, hash);
  return std::memcmp(hash, GetStrongHash(block), static_cast<size_t>(hashSize)) == 0;
}

void UpdateInfo::BuildIndex() {
  for (int32_t& head : buckets) head = -1;
  chain.assign(static_cast<size_t>(numBlocks), -1);
  std::fill(weakFilter_.begin(), weakFilter_.end(), 0);
  std::vector<int32_t> tails(kBucketCount, -1);
  for (int32_t i = 0; i < numBlocks; ++i) {
    const uint32_t weak = GetWeakChecksum(i);
    const uint32_t bit = weak & (kFilterBits - 1);
    weakFilter_[bit >> 6] |= uint64_t{1} << (bit & 63);
    const uint32_t bucket = weak % kBucketCount;
    if (tails[bucket] < 0) {
      buckets[bucket] = i;
    } else {
      chain[static_cast<size_t>(tails[bucket])] = i;
    }
    tails[bucket] = i;
  }
}

uint32_t ComputeWeakChecksum(const char* data, uint32_t length) {
  uint16_t s1 = 0;
  uint16_t s2 = 0;
  for (uint32_t i = 0; i < length; ++i) {
    s1 = static_cast<uint16_t>(s1 + static_cast<int8_t>(data[i]));
    s2 = static_cast<uint16_t>(s2 + s1);
  }
  return (uint32_t{s2} << 16) | s1;
}

bool ParseUpdateInfo(UpdateInfo& info, const ZXMLDocument& document, const CStr& table) {
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr || !NameIs(root, "updateinfo")) return false;
  info.fileSize = -1;
  info.blockSize = info.numBlocks = info.hashSize = -1;
  bool valid = true;
  for (const ZXMLElement* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    const CStr text = child->GetText();
    if (NameIs(child, "crypttype")) {
      info.cryptType = text;
    } else if (NameIs(child, "cryptsalt")) {
      info.cryptSalt = text;
    } else if (NameIs(child, "updatekey")) {
      info.updateKey = text;
    } else if (NameIs(child, "filesize")) {
      long long size = 0;
      valid = valid && ParseDecimal(text, size);
      info.fileSize = size;
    } else if (NameIs(child, "blocksize")) {
      valid = valid && ParseInt32(text, info.blockSize);
    } else if (NameIs(child, "numblocks")) {
      valid = valid && ParseInt32(text, info.numBlocks);
    } else if (NameIs(child, "hashsize")) {
      valid = valid && ParseInt32(text, info.hashSize);
    } else if (NameIs(child, "hashseed")) {
      long long seed = 0;
      valid = valid && ParseDecimal(text, seed) && seed >= 0 && seed <= UINT32_MAX;
      const auto value = static_cast<uint32_t>(seed);
      info.hashSeed[0] = static_cast<uint8_t>(value >> 24);
      info.hashSeed[1] = static_cast<uint8_t>(value >> 16);
      info.hashSeed[2] = static_cast<uint8_t>(value >> 8);
      info.hashSeed[3] = static_cast<uint8_t>(value);
    }
  }
  if (!valid || info.fileSize < 0 || info.blockSize <= 0 || info.blockSize > UpdateInfo::kMaxBlockSize ||
      info.numBlocks < 0 || info.hashSize < 1 || info.hashSize > 16) {
    return false;
  }
  const uint32_t recordSize = static_cast<uint32_t>(info.hashSize) + 4;
  if (table.Length() / recordSize != static_cast<uint32_t>(info.numBlocks)) return false;
  info.blockTable = table;
  char* bytes = info.blockTable.Reserve(info.blockTable.Length());
  for (int32_t i = 0; i < info.numBlocks; ++i) {
    char* record = bytes + static_cast<size_t>(i) * recordSize;
    const uint32_t weak = ReadBigEndian32(record);
    std::memcpy(record, &weak, 4);
  }
  info.blockTable.ReleaseBuffer(static_cast<int32_t>(info.blockTable.Length()));
  info.BuildIndex();
  return true;
}
