#include "onlinedisk/SampleListing.h"

void FillSampleListing(DirectoryList& list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const CStr name = CStrFormat("/photos/r&d <%d>/img_%05d.jpg", i % 10, i);
    const bool isDirectory = i % 5 == 0;
    const int64_t size = isDirectory ? 0 : int64_t{i} * 1000003 + (i % 2 == 0 ? int64_t{5000000000} : 0);
    DirectoryEntry* entry = list.AddEntry(name.c_str(), isDirectory, size, 1600000000 + i, (i % 7) * 4096);
    if (i % 4 == 0) continue;  // no attributes
    entry->attributes.SetAttributeInt64("mtime", 1500000000 + i);
    entry->attributes.SetAttribute("md5", "0123456789abcdef0123456789abcdef");
    if (i % 3 == 0) entry->attributes.SetAttribute("note", "a&b<c>");
  }
}
