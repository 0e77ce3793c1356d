#include "onlinedisk/types/ZorvikSupport.h"

#include <openssl/evp.h>

#include <cstring>
#include <string_view>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"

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
void MD5OfText(std::string_view text, unsigned char (&digest)[16]) {
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != sizeof digest) {
    ZV_THROW(xFailed, "%s", "MD5 digest failed");
  }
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
      unsigned char digest[16];
      MD5OfText(ViewOf(accessKey), digest);
      CStr result;
      for (unsigned char byte : digest) result.AppendFormat("%x", static_cast<uint32_t>(byte));
      result.Append('-');
      result.Append(name.data(), name.size());
      return result;
    }
    case btAdv: {
      unsigned char digest[16];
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
