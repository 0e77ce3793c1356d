#include "monitor/model/BucketNameRules.h"

#include <strings.h>

#include "net/ZVWebServices.h"

namespace {

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
int CharacterCount(const CStr& text) {
  int count = 0;
  for (const char* c = text.c_str(); *c != '\0'; ++c) {
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++count;
  }
  return count;
}



}  // namespace

bool HasInvalidBucketNameChar(const CStr& name) {
  for (const char* c = name.c_str(); *c != '\0'; ++c) {
    if (!IsNameChar(*c)) return true;
  }
  return false;
}

bool ValidateBucketName(const CStr& name, CStr& error) {
  if (CharacterCount(name) < 3) {
    error = kBucketNameTooShort;
    return false;
  }
  if (HasInvalidBucketNameChar(name)) {
    error = kBucketNameBadChar;
    return false;
  }
  if (name.c_str()[name.Length() - 1] == '-') {
    error = kBucketNameEndsInDash;
    return false;
  }
  return true;
}

CStr NumberedBucketName(const CStr& base, const FoundBucketInfoList& found) {
  // Each name of found rules out at most one candidate, so this ends by
  // count + 1.
  for (int n = 1;; ++n) {
    const CStr candidate = CStrFormat("%s%d", base.c_str(), n);
    bool taken = false;
    for (FoundBucketInfo* b = found.GetHead(); b != nullptr && !taken; b = found.Next(b)) {
      taken = strcasecmp(candidate.c_str(), b->displayName.c_str()) == 0;
    }
    if (!taken) return candidate;
  }
}
