// ZorvikAsync: what is queued again at start from elsewhere than the disk's
// own `queuedoperations`: the queue journal an older version left in the
// cache folder (imported once, then deleted), and the queue of a cache
// database that was found corrupt and moved aside (read best effort, then
// renamed so that this runs once). Nothing found here is deleted: data that
// cannot be queued again goes to "FailedUploads".
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/FileCache.h"
#include "onlinedisk/ZorvikAsync.h"
#include "onlinedisk/ZorvikAsyncSupport.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/OperationTypes.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

using zorvik_async::LocalPathExists;

// A decimal integer filling the whole text (an optional leading '-').
bool ParseInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 19) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// The number of a data file path "/.tmp/<digits>.temp"; false for any other
// form (the journal is outside input: no path is ever built from it).
bool ParseDataFileNumber(const CStr& path, unsigned long& number) {
  static constexpr std::string_view kPrefix = "/.tmp/";
  static constexpr std::string_view kSuffix = ".temp";
  std::string_view text = path.View();
  if (text.size() <= kPrefix.size() + kSuffix.size() || text.substr(0, kPrefix.size()) != kPrefix ||
      text.substr(text.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  const std::string_view digits = text.substr(kPrefix.size(), text.size() - kPrefix.size() - kSuffix.size());
  if (digits.empty() || digits.size() > 10) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long value = std::strtoull(std::string(digits).c_str(), nullptr, 10);
  if (value > 0xFFFFFFFFull) return false;
  number = static_cast<unsigned long>(value);
  return true;
}

bool IsQueueableType(int32_t type) {
  switch (type) {
    case otCopyFile:
    case otWrite:
    case otDeleteFile:
    case otDeleteDir:
    case otCreateDir:
    case otCopyDir:
    case otSetAttr:
    case otChkDsk:
    case otArchiveCleanup:
    case otMoveFile:
    case otMoveDir:
      return true;
    default:
      return false;
  }
}

CStr ColumnBlobText(sqlite3_stmt* statement, int column) {
  const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, column));
  const int length = sqlite3_column_bytes(statement, column);
  return text != nullptr ? CStr(text, static_cast<size_t>(length), 0) : CStr();
}

}  // namespace

// Files data found outside the database as a new type-3 row and answers the
// row's cache name; the data file is moved to the row's own name.
CStr ZorvikAsync::AdoptDataFile(const CStr& dataFile, int64_t size) {
  char name[33];
  RandomHexString(name, 32);
  const CStr cacheName(name);
  const int64_t id = cacheDB_->AddFile(cacheName, kCacheEntryQueuedUpload, Now(), nullptr, size);
  if (RenameUTF8(dataFile.c_str(), fileCache_->GetCacheFilePath(id).c_str()) != 0) {
    cacheDB_->RemoveCacheEntry(id);
    ZV_THROW(xFileWriteFailed, "Could not take over %!: %!", dataFile, FormatSystemError(errno));
  }
  return cacheName;
}

// --- the older queue journal ------------------------------------------------------------------------

void ZorvikAsync::LoadQueuedOperationsLog() {
  const CStr folder = fileCache_->GetCacheFolder();
  const CStr journal = folder + kJournalName;
  std::ifstream in(journal.c_str(), std::ios::binary);
  if (!in.is_open()) return;
  try {
    int32_t version = 5;
    std::vector<QueuedOperation*> imported;  // in record order; completions remove them in turn
    size_t completed = 0;
    auto readLine = [&in](std::string& line) { return static_cast<bool>(std::getline(in, line)); };
    std::string line;
    while (readLine(line)) {
      const size_t blank = line.find(' ');
      long long a = 0;
      long long b = 0;
      if (blank == std::string::npos || !ParseInteger(line.substr(0, blank), a) ||
          !ParseInteger(line.substr(blank + 1), b)) {
        break;
      }
      if (a == -1) {
        version = static_cast<int32_t>(b);
        continue;
      }
      if (b == -1) {
        if (completed < imported.size()) {
          QueuedOperation* done = imported[completed++];
          if (done != nullptr) {
            RemoveQueuedOperation(done);
            semaphore_.TryWait();
          }
        }
        continue;
      }
      std::string fields[5];
      bool complete = true;
      for (std::string& field : fields) complete = complete && readLine(field);
      long long ignored = 0;
      long long size = 0;
      if (!complete || !ParseInteger(fields[2], ignored) || !ParseInteger(fields[3], ignored) ||
          !ParseInteger(fields[4], size) || size < 0) {
        break;
      }
      std::string attributeLine;
      bool hasAttributes = false;
      if (version == 6) {
        if (!readLine(attributeLine)) break;
        hasAttributes = attributeLine != "*";
        for (char& c : attributeLine) {
          if (c == '\x01') c = '\0';
        }
      }
      auto pathOf = [](const std::string& text) {
        return !text.empty() && text[0] == '*' ? CStr() : CStr(text.data(), text.size(), 0);
      };
      const CStr path = pathOf(fields[0]);
      const CStr second = pathOf(fields[1]);
      const CStr attributes(attributeLine.data(), attributeLine.size(), 0);
      const auto type = static_cast<int32_t>(b);
      const CStr none;
      QueuedOperation* operation = nullptr;
      switch (type) {
        case otCopyFile:
          operation = NewOperation(type, path, second, 0, nullptr);
          break;
        case otWrite: {
          CStr cacheName;
          unsigned long number = 0;
          if (ParseDataFileNumber(second, number)) {
            CStr dataFile;
            dataFile.Format("%!2._-tmp.%lu_-temp.file", folder, number);
            if (LocalPathExists(dataFile)) cacheName = AdoptDataFile(dataFile, size);
          }
          if (cacheName.IsEmpty()) {
            // No data: the upload fails later and says so.
            char name[33];
            RandomHexString(name, 32);
            cacheName = CStr(name);
          }
          operation = NewOperation(type, path, cacheName, size, nullptr);
          break;
        }
        case otDeleteFile:
        case otDeleteDir:
        case otCreateDir:
        case otArchiveCleanup:
          operation = NewOperation(type, path, CStr(), 0, nullptr);
          break;
        case otSetAttr:
          operation = NewOperation(type, path, CStr(), 0, hasAttributes ? &attributes : &none);
          break;
        case otChkDsk:
          operation = NewOperation(type, CStr(), CStr(), 0, nullptr);
          break;
        default:
          break;
      }
      if (operation != nullptr) AddQueuedOperation(operation);
      imported.push_back(operation);
    }
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Error while importing ZV1.0 queued operations");
  }
  in.close();
  UnlinkUTF8(journal.c_str());
}

// --- a corrupt cache database --------------------------------------------------------------------------

void ZorvikAsync::SalvageCorruptDatabase() {
  const CStr corrupt = fileCache_->GetCacheFolder() + CacheDB::kFileName + CacheDB::kCorruptSuffix;
  if (!LocalPathExists(corrupt)) return;
  bool read = false;
  try {
    read = QueueSalvagedRows(corrupt);
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Could not queue the operations of the damaged cache database again");
  }
  if (!read) ParkUnknownDataFiles();
  CStr renamed;
  renamed.Format("%!-%lld", corrupt, static_cast<long long>(Now()));
  for (const char* sidecar : {"-wal", "-shm", ""}) {
    const CStr from = corrupt + sidecar;
    if (LocalPathExists(from)) RenameUTF8(from.c_str(), (renamed + sidecar).c_str());
  }
}

bool ZorvikAsync::QueueSalvagedRows(const CStr& corruptPath) {
  struct Row {
    int32_t type;
    CStr path;
    CStr source;
    int64_t size;
    CStr attributes;
    bool attrset;
  };
  std::vector<Row> rows;
  std::map<std::string, int64_t> dataIDs;  // cache name of a type-3 row -> its cacheid
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(corruptPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  bool readable = false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "select optype, path, srcpath, filesize, attributes, attrset from queuedoperations"
                         " order by operationid",
                         -1, &statement, nullptr) == SQLITE_OK) {
    readable = true;
    // Best effort: the rows before a damaged page are kept.
    while (sqlite3_step(statement) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int(statement, 0), ColumnBlobText(statement, 1), ColumnBlobText(statement, 2),
                      sqlite3_column_int64(statement, 3), ColumnBlobText(statement, 4),
                      sqlite3_column_int64(statement, 5) == 1});
    }
  }
  sqlite3_finalize(statement);
  statement = nullptr;
  if (readable && sqlite3_prepare_v2(db, "select path, cacheid from cacheentries where type = 3", -1, &statement,
                                     nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      dataIDs[std::string(ColumnBlobText(statement, 0).View())] = sqlite3_column_int64(statement, 1);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (!readable) return false;

  int32_t queued = 0;
  for (const Row& row : rows) {
    if (!IsQueueableType(row.type)) continue;
    CStr source = row.source;
    if (row.type == otWrite) {
      const auto found = dataIDs.find(std::string(row.source.View()));
      const CStr dataFile = found != dataIDs.end() ? fileCache_->GetCacheFilePath(found->second) : CStr();
      if (!dataFile.IsEmpty() && LocalPathExists(dataFile)) source = AdoptDataFile(dataFile, row.size);
    }
    AddQueuedOperation(NewOperation(row.type, row.path, source, row.size, row.attrset ? &row.attributes : nullptr));
    ++queued;
  }
  ZTRACE(2, "Queued %d operations of the damaged cache database again", queued);
  return true;
}

void ZorvikAsync::ParkUnknownDataFiles() {
  const CStr folder = fileCache_->GetCacheFolder();
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() > 7 && name.compare(0, 3, "cf-") == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  CStr parkedIn;
  for (const std::string& name : names) {
    long long id = 0;
    if (!ParseInteger(name.substr(3, name.size() - 7), id)) continue;
    try {
      if (cacheDB_->GetCacheEntryByID(id)) continue;
      const CStr destination = UniqueFailedUploadPath(CStr(name.c_str()));
      if (RenameUTF8((folder + name.c_str()).c_str(), destination.c_str()) == 0) {
        parkedIn = GetLocalParentDirectory(destination);
      }
    } catch (ZVException& e) {
      ZREPORT(3, 1, e, "%s", "Could not keep the data of a damaged cache database");
    }
  }
  if (parkedIn.IsEmpty()) return;
  ZVException info(ZVCode::xDatabaseCorrupt, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xDatabaseCorrupt");
  info.SetActivityID(NextActivityID());
  std::lock_guard<std::recursive_mutex> hold(ZorvikTraceLock());
  ReportException(0, info, "Data of queued uploads that the damaged cache database held was kept in \"%!\"",
                  parkedIn);
}
