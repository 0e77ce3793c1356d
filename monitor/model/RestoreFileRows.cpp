#include "monitor/model/RestoreFileRows.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/ZorvikFileTypes.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikLocalTime.h"
#include "core/ZorvikUtil.h"
#include "monitor/model/RestoreNames.h"
#include "onlinedisk/DirectoryEntry.h"

namespace {

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareBy(int32_t column, const RestoreFileListData& a, const RestoreFileListData& b) {
  switch (column) {
    case RestoreFileRows::kName:
      return CompareStringNoCase(a.name.c_str(), b.name.c_str());
    case RestoreFileRows::kSize:
      return Order(a.size, b.size);
    case RestoreFileRows::kTime:
      return Order(a.time, b.time);
    case RestoreFileRows::kArchiveTime:
      return Order(a.archiveTime, b.archiveTime);
    default:
      return 0;
  }
}

}  // namespace

RestoreFileListData MakeFileListRecord(const CStr& remotePath, const DirectoryEntry& entry, bool hasResourceFork) {
  RestoreFileListData record;
  const ArchivedName parsed = ParseArchivedName(CStr(entry.GetBaseName()));
  record.name = parsed.shownName;
  record.remotePath = remotePath;
  record.hasResourceFork = hasResourceFork;
  record.size = entry.fileSize;
  record.archiveTime = parsed.archiveTime;
  if (parsed.archived) {
    const char* birth = entry.attributes.GetAttribute("btime");
    record.time = birth != nullptr ? strtoll(birth, nullptr, 10) : 0;
  } else {
    record.time = entry.modifiedTime;
  }
  const FileTypeEntry* type = LookupFileType(record.name.c_str());
  record.image = type != nullptr && type->iconNumber >= 0 && type->iconNumber < 19 ? type->iconNumber : 0;
  return record;
}

CStr FormatListDateTime(int64_t seconds) {
  const time_t value = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&value, &local) == nullptr) return CStr();
  return FormatLocalDateTimeParts(local.tm_year + 1900, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
                                  local.tm_sec);
}

CStr RestoreFileRows::Text(int64_t row, int32_t column) const {
  const RestoreFileListData* record = At(row);
  if (record == nullptr) return CStr();
  switch (column) {
    case kName:
      return record->name;
    case kSize:
      return FormatByteSize(record->size, false);
    case kTime:
      return record->time > 0 ? FormatListDateTime(record->time) : CStr();
    case kArchiveTime:
      return record->archiveTime > 0 ? FormatListDateTime(record->archiveTime) : CStr();
    default:
      return CStr();
  }
}

int RestoreFileRows::Compare(const RestoreFileListData& a, const RestoreFileListData& b) const {
  int result = CompareBy(sortColumn_, a, b);
  if (result == 0) result = CompareBy(previousSortColumn_, a, b);
  return sortAscending_ ? result : -result;
}

bool RestoreFileRows::ClickColumn(int32_t column) {
  sortAscending_ = column != sortColumn_ ? true : !sortAscending_;
  previousSortColumn_ = sortColumn_;
  sortColumn_ = column;
  return SortRows();
}

bool RestoreFileRows::SortRows() {
  auto less = [this](const RestoreFileListData& a, const RestoreFileListData& b) { return Compare(a, b) < 0; };
  if (std::is_sorted(rows_.begin(), rows_.end(), less)) return false;
  std::stable_sort(rows_.begin(), rows_.end(), less);
  return true;
}
