// The rules for the name of a new online disk, as the create page applies
// them: which names are accepted (ValidateBucketName, with the text a person
// is shown for the first rule a name breaks) and which name is proposed when
// the account already holds disks (NumberedBucketName). The default name
// itself is MakeDefaultBucketName (ZVMSetupWizard.h).
#ifndef ZORVIK_MONITOR_MODEL_BUCKETNAMERULES_H
#define ZORVIK_MONITOR_MODEL_BUCKETNAMERULES_H

#include "core/CStr.h"

class FoundBucketInfoList;

inline constexpr const char* kBucketNameTooShort = "Online disk names must be at least 3 letters long";
inline constexpr const char* kBucketNameBadChar =
    "Online disk names may contain only lowercase letters a-z, numbers, and dashes (-)";
inline constexpr const char* kBucketNameEndsInDash = "Online disk names cannot end in a dash (-)";

// True when some byte of name is not one of a-z, 0-9 and "-".
bool HasInvalidBucketNameChar(const CStr& name);

// The rules in order: at least 3 characters; only a-z, 0-9 and "-"; no "-"
// at the end. No upper bound; "-" may lead and may repeat. On failure,
// error holds the text of the first rule broken.
bool ValidateBucketName(const CStr& name, CStr& error);

// The first of base1, base2, ... that is no displayName of found, compared
// ignoring letter case.
CStr NumberedBucketName(const CStr& base, const FoundBucketInfoList& found);

#endif  // ZORVIK_MONITOR_MODEL_BUCKETNAMERULES_H
