// The sample listing of the directory-listing tests, the ZXR reader check and
// the benchmark: count entries whose names, sizes, times and attributes
// exercise the wire form ("&" and "<" in texts, sizes above 4 GiB, empty
// attribute lists, folders). Entry i is the same in every run.
#pragma once

#include <cstdint>

#include "onlinedisk/DirectoryList.h"

void FillSampleListing(DirectoryList& list, int32_t count);
