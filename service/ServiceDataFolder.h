// The service's data folder belongs to the service: it is checked before the
// service reads or writes anything there, and the start stops when another
// user could have put or changed anything in it.
//
// The folder must be a folder of the service's user that nobody else can
// write (a missing one is fine: it is made 0700). Every entry at its top
// must belong to the service's user, and every entry that is not a folder
// must be a regular file that nobody else can write, not a link: the files
// the service opens there by fixed names (settings, host settings, lock,
// token, status, registry store, data-protection key) are thus its own.
#pragma once

#include <vector>

#include "core/CStr.h"

// Throws 31 "xSettingsDataPermissions" naming the path, the reason and what
// to do. Answers the warnings a person should see (a folder other users can
// read or list).
std::vector<CStr> CheckServiceDataFolder(const CStr& folder);
