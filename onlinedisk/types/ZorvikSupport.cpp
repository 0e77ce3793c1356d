#include "onlinedisk/types/ZorvikSupport.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "core/ZVException.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr std::string_view kAdvS3Prefix = "zv2-";
// "zv2-", 32 hex digits and "-us" or "-eu".
constexpr size_t kAdvS3NameLength = 39;
constexpr size_t kAdvS3DigestLength = 32;
// "cfzv2-" and "us-" or "eu-".
constexpr size_t kAdvCFPrefixLength = 9;
constexpr size_t kLegacyMinDigits = 17;
constexpr size_t kLegacyMaxDigits = 32;
constexpr int32_t kAccountTypeCloudFiles = 2;
// Separator of remote paths inside a bucket name (not a local path).
constexpr char kRemoteSeparator = '/';

bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of non-ASCII characters count as letters: they belong to a
// character, never to a separator.
bool IsLetterOrDigit(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || u >= 0x80;
}

std::string_view ViewOf(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

bool IsLegacyName(std::string_view name) {
  size_t digits = 0;
  while (digits < name.size() && IsLowerHexDigit(name[digits])) ++digits;
  return digits < name.size() && name[digits] == '-' && digits >= kLegacyMinDigits && digits <= kLegacyMaxDigits &&
         digits + 1 < name.size();
}

bool IsAdvS3Name(std::string_view name) {
  if (name.size() < kAdvS3NameLength || name.substr(0, kAdvS3Prefix.size()) != kAdvS3Prefix) return false;
  for (size_t i = kAdvS3Prefix.size(); i < kAdvS3Prefix.size() + kAdvS3DigestLength; ++i) {
    if (!IsLowerHexDigit(name[i])) return false;
  }
  const std::string_view region = name.substr(kAdvS3Prefix.size() + kAdvS3DigestLength, 3);
  if (region != "-us" && region != "-eu") return false;
  return name.size() == kAdvS3NameLength || name[kAdvS3NameLength] == kRemoteSeparator;
}

CStr AdvS3DisplayName(std::string_view name) {
  const size_t slash = name.rfind(kRemoteSeparator);
  if (slash == std::string_view::npos) return CStr(name);
  std::string_view rest = name.substr(slash + 1);
  if (!rest.empty() && IsDigit(rest[0])) {
    size_t digits = 0;
    while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
    if (digits < rest.size()) {
      rest.remove_prefix(digits);
      if (!IsLetterOrDigit(rest[0])) rest.remove_prefix(1);
    }
  }
  return CStr(rest);
}

CStr LegacyDisplayName(std::string_view name) {
  const size_t slash = name.rfind(kRemoteSeparator);
  if (slash != std::string_view::npos) return CStr(name.substr(slash + 1));
  const size_t dash = name.find('-');
  if (dash != std::string_view::npos) return CStr(name.substr(dash + 1));
  return CStr(name);
}

// The 16 bytes of the MD5 of the text.
void MD5OfText(std::string_view text, uint8_t (&digest)[16]) { MD5OfBytes(text.data(), text.size(), digest); }

// Characters 38 and 39 of a name ("eu" of "zv2-<32 digits>-eu").
constexpr size_t kAdvS3RegionOffset = 37;
constexpr size_t kAdvS3MinLocationLength = 37;
// Characters 7 and 8 of a name ("eu" of "cfzv2-eu-").
constexpr size_t kCFRegionOffset = 6;
constexpr size_t kCFMinLocationLength = 6;

bool HasEURegionAt(std::string_view name, size_t offset) { return name.substr(offset, 2) == "eu"; }

constexpr std::string_view kArchivePrefix = "ARCHIVE";
constexpr std::string_view kForkArchivePrefix = "._ARCHIVE";
constexpr std::string_view kForkPrefix = "._";

// The length of the archive prefix the name begins with, 0 for none.
size_t ArchivePrefixLength(std::string_view name, bool& resourceFork) {
  resourceFork = name.substr(0, kForkArchivePrefix.size()) == kForkArchivePrefix;
  if (resourceFork) return kForkArchivePrefix.size();
  return name.substr(0, kArchivePrefix.size()) == kArchivePrefix ? kArchivePrefix.size() : 0;
}

CStr ArchivedName(std::string_view rest, bool resourceFork) {
  CStr result(resourceFork ? kForkPrefix : std::string_view());
  result.Append(rest.data(), rest.size());
  return result;
}

std::mutex& HelperDomainLock() {
  static std::mutex lock;
  return lock;
}

CStr& HelperDomainSetting() {
  static CStr domain(kDefaultHelperServerDomain);
  return domain;
}

}  // namespace

int32_t GetBucketTypeFromName(const char* bucketName, const char* /*accessKey*/, int32_t accountType) {
  if (accountType == kAccountTypeCloudFiles) return btAdvCF;
  const std::string_view name = ViewOf(bucketName);
  if (IsLegacyName(name)) return btLegacy;
  if (IsAdvS3Name(name)) return btAdv;
  return btCompat;
}

CStr GetBucketNameForType(const char* diskName, const char* accessKey, int32_t bucketType, bool euRegion) {
  const std::string_view name = ViewOf(diskName);
  switch (bucketType) {
    case btCompat:
      return CStr(name);
    case btLegacy: {
      uint8_t digest[16];
      MD5OfText(ViewOf(accessKey), digest);
      CStr result;
      for (unsigned char byte : digest) result.AppendFormat("%x", static_cast<uint32_t>(byte));
      result.Append('-');
      result.Append(name.data(), name.size());
      return result;
    }
    case btAdv: {
      uint8_t digest[16];
      MD5OfText(ViewOf(accessKey), digest);
      CStr result(kAdvS3Prefix);
      result.Append(HexEncode(digest, sizeof digest));
      result.Append(euRegion ? "-eu" : "-us");
      result.Append(kRemoteSeparator);
      result.Append(name.data(), name.size());
      return result;
    }
    case btAdvCF: {
      CStr result(euRegion ? "cfzv2-eu-" : "cfzv2-us-");
      result.Append(name.data(), name.size());
      return result;
    }
    default:
      break;
  }
  ZV_ASSERT(0);
  return CStr();
}

CStr GetDisplayNameFromBucketName(const char* bucketName, const char* accessKey, int32_t accountType) {
  const std::string_view name = ViewOf(bucketName);
  switch (GetBucketTypeFromName(bucketName, accessKey, accountType)) {
    case btAdvCF:
      return name.size() > kAdvCFPrefixLength ? CStr(name.substr(kAdvCFPrefixLength)) : CStr();
    case btAdv:
      return AdvS3DisplayName(name);
    case btLegacy:
      return LegacyDisplayName(name);
    default:
      return CStr(name);
  }
}

int32_t GetS3BucketLocationFromPath(const char* bucketName) {
  const std::string_view name = ViewOf(bucketName);
  if (name.size() < kAdvS3MinLocationLength) ZV_THROW(xInvalidBucketName, "Invalid bucket name: %s", bucketName);
  return HasEURegionAt(name, kAdvS3RegionOffset) ? blEU : blUS;
}

int32_t GetCFBucketLocationFromPath(const char* bucketName) {
  const std::string_view name = ViewOf(bucketName);
  if (name.size() < kCFMinLocationLength) ZV_THROW(xInvalidBucketName, "Invalid bucket name: %s", bucketName);
  return HasEURegionAt(name, kCFRegionOffset) ? blEU : blUS;
}

int32_t GetBucketLocationFromBucket(int32_t accountType, const char* bucketName) {
  switch (GetBucketTypeFromName(bucketName, nullptr, accountType)) {
    case btAdv:
      return GetS3BucketLocationFromPath(bucketName);
    case btAdvCF:
      return GetCFBucketLocationFromPath(bucketName);
    default:
      ZV_THROW(xNotSupported, "%s", "Unable to get a location for this online disk type");
  }
}

CStr GetHelperServerForBucket(const char* bucketName, int32_t serverCount) {
  const std::string_view name = ViewOf(bucketName);
  const bool eu = name.size() >= kAdvS3RegionOffset + 2 && HasEURegionAt(name, kAdvS3RegionOffset);
  // The one-at-a-time hash of the lower-cased name (the table hash of
  // ZorvikHash), modulo the count.
  const uint32_t server = HashStringNoCase(bucketName, serverCount > 0 ? static_cast<uint32_t>(serverCount) : 0);
  return CStrFormat("%ss%u%!", eu ? "eu-" : "", server, GetHelperServerDomain());
}

void SetHelperServerDomain(const CStr& domain) {
  std::lock_guard<std::mutex> hold(HelperDomainLock());
  HelperDomainSetting() = domain;
}

CStr GetHelperServerDomain() {
  std::lock_guard<std::mutex> hold(HelperDomainLock());
  return HelperDomainSetting();
}

bool IsArchiveName(const char* name, bool& resourceFork, int32_t& number, CStr* archivedName) {
  const std::string_view text = ViewOf(name);
  const size_t prefix = ArchivePrefixLength(text, resourceFork);
  if (prefix == 0) return false;
  size_t end = prefix;
  int64_t value = 0;
  while (end < text.size() && IsDigit(text[end])) {
    // Wraps like a 32-bit number; archive numbers are far smaller.
    value = static_cast<int64_t>(static_cast<uint32_t>(value * 10 + (text[end] - '0')));
    ++end;
  }
  if (end == prefix || end >= text.size() || text[end] != '-') return false;
  number = static_cast<int32_t>(static_cast<uint32_t>(value));
  if (archivedName != nullptr) *archivedName = ArchivedName(text.substr(end + 1), resourceFork);
  return true;
}

bool IsArchiveName(const char* name, CStr& archivedName) {
  const std::string_view text = ViewOf(name);
  bool resourceFork = false;
  if (ArchivePrefixLength(text, resourceFork) == 0) return false;
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  archivedName = ArchivedName(text.substr(dash + 1), resourceFork);
  return true;
}

CStr GetOriginalNameFromArchiveName(const char* name) {
  CStr original;
  if (IsArchiveName(name, original)) return original;
  return CStr(ViewOf(name));
}

CStr GetRemoteParentDirectory(const CStr& path, bool throwIfNone) {
  return GetParentDirectory(path, throwIfNone, kRemotePathSeparator);
}

CStr GetLocalParentDirectory(const CStr& path) { return GetParentDirectory(path, true, kPathSeparator); }
