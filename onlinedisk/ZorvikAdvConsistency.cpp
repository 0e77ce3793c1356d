// The consistency check of the advanced layout: the scan of the whole bucket
// into ConsistencyDB and the seven repairs over it (rules in ZorvikAdv.h).
#include <cstring>
#include <memory>
#include <vector>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/BaseStorageRequest.h"
#include "onlinedisk/ConsistencyDB.h"
#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/types/OperationTypes.h"

// What one run carries from repair to repair.
struct ConsistencyRun {
  ConsistencyDB* db = nullptr;
  int32_t issues = 0;  // not fixed
  int32_t fixed = 0;
  int64_t start = 0;   // the check's start, Unix seconds
  int64_t cutoff = 0;  // objects newer than this are being written
};

namespace {

constexpr const char* kLostAndFound = "/lost and found";
constexpr int32_t kScanPageSize = 1000;

bool IsCheckedMarker(const char* marker) {
  if (std::strcmp(marker, kRootMarker) == 0) return true;
  if (std::strlen(marker) != STANDARD_MARKER_LENGTH) return false;
  for (size_t i = 0; i < STANDARD_MARKER_LENGTH; ++i) {
    const char c = marker[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// An entry object's name from its fields as they stand in the bucket (the
// name field unchanged, so an encrypted name stays what it was).
CStr ComposeEntryName(const AdvObjectName& parsed, const char* parentMarker, int64_t size,
                      const char* attributesField) {
  CStr name;
  name.Format("%s/%s/%s/%s", parentMarker, parsed.marker, parsed.isDirectory ? "dir" : "file", parsed.name);
  if (!parsed.isDirectory) name.AppendFormat("/%lld/%d", size, parsed.blockSize);
  if (attributesField != nullptr && *attributesField != 0) {
    name += '/';
    name += attributesField;
  }
  return name;
}

// The texts of parsed point into its own buffer, so it is filled in place.
void ParseEntry(const CStr& objectName, AdvObjectName& parsed) {
  if (ParseAdvObject(objectName.c_str(), parsed) != 0) {
    ZV_THROW(xInvalidFilename, "Invalid object name: %!", objectName);
  }
}

// A repair's report of success: information, code 13, from the repair.
void ReportFixed(const char* function, const CStr& text) {
  if (zorvikDebugLevel.load() < 3) return;
  ZVException report(ZVCode::xInvalidFilename, __FILE__, __LINE__, function, "xInvalidFilename", nullptr, text);
  ZREPORT(3, 0, report, "%!", text);
}

// "report.txt" -> "report-<marker>.txt"; ".profile" -> "-<marker>.profile";
// "README" -> "README-<marker>".
CStr NameWithMarkerInserted(const CStr& name, const CStr& marker) {
  CStr out(name);
  const CStr insert = CStr("-") + marker;
  const char* dot = std::strrchr(name.c_str(), '.');
  if (dot != nullptr) {
    out.Insert(static_cast<uint32_t>(dot - name.c_str()), insert.c_str());
  } else {
    out += insert;
  }
  return out;
}

}  // namespace

// --- the scan -------------------------------------------------------------------------------------

bool ZorvikAdv::AddConsistencyObject(bool isPrefix, const char* objectName, int64_t size, int64_t modifiedTime,
                                     ConsistencyScanContext& context) {
  if (isPrefix || std::strcmp(objectName, "0.key") == 0) return true;
  AdvObjectName parsed;
  int kind = 0;
  CStr name;
  bool unsafe = false;
  bool isRoot = false;
  try {
    if (std::strlen(objectName) > kMaxAdvObjectNameLength) {
      ZV_THROW(xInvalidFilename, "Object name too long: %s", objectName);
    }
    if (std::strncmp(objectName, "BACKUPS/", 8) == 0) {
      if (std::strstr(objectName, "/CHUNKS/") == nullptr) return true;
      CStr vault;
      int64_t chunk = 0;
      ParseChunkObject(objectName, vault, chunk);
      try {
        context.db->AddChunk(vault, chunk, size);
      } catch (ZVException& e) {
        ZREPORT(3, 2, e, "%s", "Fatal error during consistency check");
        context.operation->cancelled.store(true);
        return false;
      }
      return true;
    }
    kind = ParseAdvObject(objectName, parsed);
    isRoot = kind == 0 && std::strcmp(objectName, kRootEntryObjectName) == 0;
    if (!IsCheckedMarker(parsed.marker) || (kind == 0 && !IsCheckedMarker(parsed.parentMarker)) ||
        (!isRoot && std::strcmp(parsed.marker, kRootMarker) == 0)) {
      ZV_THROW(xInvalidFilename, "Invalid marker in object name: %s", objectName);
    }
    if (kind == 0 && !isRoot) {
      name = keys.GetEncryptFileNames() ? DecryptAdvName(keys, parsed.marker, parsed.name) : CStr(parsed.name);
      unsafe = !name.IsEmpty() && !IsAcceptableEntryName(name);
    }
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Invalid file name: %s", objectName);
    ++*context.issues;
    return true;
  }

  try {
    CStr recorded(objectName);
    if (kind == 0 && parsed.attributes != nullptr) {
      try {
        DecodeAttributes(parsed.attributes);
      } catch (ZVException&) {
        CStr field(parsed.attributes);
        if (std::strstr(field.c_str(), "_-") == nullptr) throw;
        field.ReplaceAll("_-", "-");
        const CStr attributes = DecodeAttributes(field.c_str());
        const CStr fixedName = ComposeEntryName(parsed, parsed.parentMarker, parsed.size,
                                                EncodeAttributes(attributes).c_str());
        try {
          // The corrected entry first, the old one only once it is stored.
          WritePlaceholderFile(fixedName, nullptr);
          DeleteObject(recorded);
          recorded = fixedName;
          ++*context.fixed;
          ReportFixed("ZorvikAdv::AddConsistencyObject",
                      CStrFormat("Object %s [%!] invalid attributes %s (fixed)", objectName, name, parsed.attributes));
        } catch (ZVException& e) {
          if (e.FindCode(ZVCode::xDatabaseFailure) != nullptr) throw;
          ++*context.issues;
          ZREPORT(3, 2, e, "Object %s [%!] invalid attributes %s (failed to fix)", objectName, name,
                  parsed.attributes);
        }
      }
    }
    if (kind == 1) {
      context.db->AddFileBlock(CStr(parsed.marker), parsed.blockSize, size, modifiedTime);
    } else if (isRoot) {
      context.rootSeen = true;
      context.db->AddPointer(recorded, modifiedTime, CStr(kRootMarker), CStr(kRootMarker), CStr(), true, 0, 0);
    } else {
      context.db->AddPointer(recorded, modifiedTime, CStr(parsed.marker), CStr(parsed.parentMarker), name,
                             parsed.isDirectory, parsed.isDirectory ? 0 : parsed.size,
                             parsed.isDirectory ? 0 : parsed.blockSize, unsafe);
    }
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "%s", "Fatal error during consistency check");
    context.operation->cancelled.store(true);
    return false;
  }
  context.operation->progress.fetch_add(1);
  return !context.operation->cancelled.load();
}

// --- the run --------------------------------------------------------------------------------------

void ZorvikAdv::RunConsistencyCheck(int32_t& issues, int32_t& fixed, int32_t& files, int32_t& directories) {
  InFlight inside(*this);
  issues = fixed = files = directories = 0;
  BucketConfig* config = GetConfiguration();
  const CStr path = CStrFormat("Online Disk: %!", config != nullptr ? config->GetDisplayName() : CStr());
  ActiveOperation operation;
  operation.Start(otChkDsk, path.c_str(), &ActiveOperations(), Now());
  ConsistencyRun run;
  run.start = Now();
  run.cutoff = run.start - consistencyGrace_.load();
  ConsistencyDB db;
  run.db = &db;
  try {
    db.Open(JoinPathChecked(GetCacheDirectory(), CStr("consistency.db")));
    ConsistencyScanContext context;
    context.db = &db;
    context.issues = &run.issues;
    context.fixed = &run.fixed;
    context.layer = this;
    context.operation = &operation;

    db.BeginScan();
    CStr marker;
    bool goOn = true;
    do {
      std::unique_ptr<FoundFileList, void (*)(FoundFileList*)> page(nullptr, DeleteFoundFileList);
      {
        RequestUse use(*this);
        ZV_ASSERT(GetStorageRequest() != nullptr);
        page.reset(GetStorageRequest()->GetObjectList("", &marker, kScanPageSize, nullptr));
      }
      // Repairs of the scan write objects: the page is taken apart outside
      // the request lock.
      for (ZFoundFile* found = page->GetHead(); found != nullptr && goOn; found = found->next) {
        goOn = AddConsistencyObject(false, found->fileName, found->fileSize, found->modifiedTime, context);
      }
      if (operation.cancelled.load()) goOn = false;
    } while (goOn && !marker.IsEmpty());
    db.EndScan();
    if (operation.cancelled.load()) {
      issues = run.issues;
      fixed = run.fixed;
      return;
    }

    if (!context.rootSeen) {
      // Without the root every top-level entry would look lost.
      try {
        WritePlaceholderFile(CStr(kRootEntryObjectName), nullptr);
        db.AddPointer(CStr(kRootEntryObjectName), run.start, CStr(kRootMarker), CStr(kRootMarker), CStr(), true, 0, 0);
        ++run.fixed;
        ReportFixed("ZorvikAdv::RunConsistencyCheck", CStr("Root object 0.dir missing (written again)"));
      } catch (ZVException& e) {
        if (e.FindCode(ZVCode::xDatabaseFailure) != nullptr) throw;
        ++run.issues;
        ZREPORT(3, 2, e, "%s", "Root object 0.dir missing (failed to write)");
      }
    }

    // Each question sees the database as the earlier repairs left it.
    const auto repair = [&](const char* question, void (ZorvikAdv::*fix)(ConsistencyList&, ConsistencyRun&)) {
      std::unique_ptr<ConsistencyList> rows(db.GetConsistencyListForSql(question));
      (this->*fix)(*rows, run);
    };
    repair(kConsistencyQuestions[0], &ZorvikAdv::FixMissingParents);
    repair(kConsistencyQuestions[1], &ZorvikAdv::FixDoublyLinkedObjects);
    repair(kConsistencyQuestions[2], &ZorvikAdv::FixUnlinkedFiles);
    repair(kConsistencyQuestions[3], &ZorvikAdv::FixHangingPointers);
    repair(kConsistencyQuestions[4], &ZorvikAdv::FixFileSizeMismatches);
    repair(kConsistencyQuestions[5], &ZorvikAdv::FixDuplicateDirectoryEntries);
    if (run.fixed > 0) ClearDirectoryCache();
    repair(kConsistencyQuestions[6], &ZorvikAdv::FixEmptyFilenames);
    if (run.fixed > 0) ClearDirectoryCache();

    int64_t driveBytes = 0;
    int64_t vaultBytes = 0;
    db.GetFileTotals(files, directories, driveBytes, vaultBytes);
    issues = run.issues;
    fixed = run.fixed;
    if (zorvikDebugLevel.load() >= 1) {
      const CStr details = CStrFormat(
          "%! dirs, %! files, %! [Network Drive], %! [Backup Vaults]", FormatNumberWithCommas(directories),
          FormatNumberWithCommas(files), CStrFormat("%! bytes", FormatNumberWithCommas(driveBytes)),
          CStrFormat("%! bytes", FormatNumberWithCommas(vaultBytes)));
      ZVException summary(ZVCode::xConsistencyCheck, __FILE__, __LINE__, "ZorvikAdv::RunConsistencyCheck",
                          "xConsistencyCheck", nullptr, details);
      ZREPORT(1, 0, summary, "Consistency Check Complete (%d issues found, %d fixed)", run.issues + run.fixed,
              run.fixed);
    }
  } catch (ZVException& e) {
    issues = run.issues;
    fixed = run.fixed;
    if (e.IsNetworkError()) ProbeOnline();
    ZV_RETHROW(e);
  }
}

// --- helpers of the repairs ------------------------------------------------------------------------

void ZorvikAdv::RenameEntryObject(ConsistencyObject& row, const CStr& newName, ConsistencyRun& run) {
  WritePlaceholderFile(newName, nullptr);
  DeleteObject(row.objectName);
  row.objectName = newName;
  run.db->UpdatePointer(row);
}

bool ZorvikAdv::IsBeingWritten(const ConsistencyObject& row, ConsistencyRun& run) {
  if (row.createDate > run.cutoff) return true;
  return run.db->GetNewestDataTime(row.marker) > run.cutoff;
}

CStr ZorvikAdv::LostAndFoundMarker(const CStr& suffix) {
  const CStr path = CStr(kLostAndFound) + suffix;
  CreateDirectoryRecursive(path, 0);
  DirectoryEntryPtr entry(GetDirectoryEntry(path));
  if (entry == nullptr || entry->marker == nullptr) return CStr();
  return CStr(entry->marker);
}

// --- the seven repairs -------------------------------------------------------------------------------

void ZorvikAdv::FixMissingParents(ConsistencyList& rows, ConsistencyRun& run) {
  for (ConsistencyObject* row = rows.GetHead(); row != nullptr; row = rows.Next(row)) {
    if (IsBeingWritten(*row, run)) continue;
    try {
      const CStr home = LostAndFoundMarker(CStr("/") + row->parentMarker);
      if (home.IsEmpty()) continue;
      AdvObjectName parsed;
      ParseEntry(row->objectName, parsed);
      RenameEntryObject(*row, ComposeEntryName(parsed, home.c_str(), parsed.size, parsed.attributes), run);
      ++run.fixed;
      ReportFixed("ZorvikAdv::FixMissingParents",
                  CStrFormat("Object %! [%!] missing parent %! (restored under lost and found)", row->marker,
                             row->fileName, row->parentMarker));
    } catch (ZVException& e) {
      ++run.issues;
      ZREPORT(3, 2, e, "Object %! [%!] missing parent %! (failed to move under lost and found)", row->marker,
              row->fileName, row->parentMarker);
    }
  }
}

void ZorvikAdv::FixDoublyLinkedObjects(ConsistencyList& rows, ConsistencyRun& run) {
  ConsistencyObject* first = rows.GetHead();
  while (first != nullptr) {
    ConsistencyObject* last = first;
    while (rows.Next(last) != nullptr && rows.Next(last)->marker == first->marker) last = rows.Next(last);
    FixDoublyLinkedGroup(first, last, run);
    first = rows.Next(last);
  }
}

void ZorvikAdv::FixDoublyLinkedGroup(ConsistencyObject* first, ConsistencyObject* last, ConsistencyRun& run) {
  const auto end = last->next;
  const auto highByte = [](const CStr& name) {
    for (uint32_t i = 0; i < name.Length(); ++i) {
      if (static_cast<unsigned char>(name[i]) > 0x7F) return true;
    }
    return false;
  };
  ConsistencyObject* keeper = first;
  for (ConsistencyObject* row = first; row != end; row = row->next) {
    if (IsBeingWritten(*row, run)) return;  // another computer is renaming it
    if (row == first) continue;
    if ((highByte(row->fileName) && !highByte(keeper->fileName)) || row->createDate > keeper->createDate) {
      keeper = row;
    }
  }
  for (ConsistencyObject* row = first; row != end; row = row->next) {
    if (row == keeper) continue;
    try {
      DeleteObject(row->objectName);
      run.db->DeletePointer(row->objectID);
      ++run.fixed;
      ReportFixed("ZorvikAdv::FixDoublyLinkedGroup",
                  CStrFormat("Object %! [%!] doubly linked (extra link removed)", row->marker, row->fileName));
    } catch (ZVException& e) {
      ++run.issues;
      ZREPORT(3, 2, e, "Object %! [%!] doubly linked (failed to remove extra link)", row->marker, row->fileName);
    }
  }
}

void ZorvikAdv::FixUnlinkedFiles(ConsistencyList& rows, ConsistencyRun& run) {
  for (ConsistencyObject* row = rows.GetHead(); row != nullptr; row = rows.Next(row)) {
    if (IsBeingWritten(*row, run)) continue;
    try {
      const CStr home = LostAndFoundMarker(CStr());
      if (home.IsEmpty()) continue;
      const CStr path = CStr(kLostAndFound) + "/" + row->marker;
      DirectoryEntryPtr entry(new DirectoryEntry(path.c_str(), false, row->dataSize, Now(), 0));
      entry->SetMarker(row->marker.c_str());
      const CStr objectName = GetObjectNameFromEntry(*entry);
      WritePlaceholderFile(objectName, nullptr);
      run.db->AddPointer(objectName, Now(), row->marker, home, row->marker, false, row->dataSize, 0);
      ++run.fixed;
      ReportFixed("ZorvikAdv::FixUnlinkedFiles",
                  CStrFormat("File %! not linked (restored under lost and found)", row->marker));
    } catch (ZVException& e) {
      ++run.issues;
      ZREPORT(3, 2, e, "File %! not linked (failed to restore under lost and found)", row->marker);
    }
  }
}

void ZorvikAdv::FixHangingPointers(ConsistencyList& rows, ConsistencyRun& run) {
  for (ConsistencyObject* row = rows.GetHead(); row != nullptr; row = rows.Next(row)) {
    if (IsBeingWritten(*row, run)) continue;
    try {
      {
        // The data may have arrived after the listing passed its name.
        RequestUse use(*this);
        if (GetStorageRequest()->CheckObjectExists(GetObjectNameForFile(row->marker.c_str()).c_str())) continue;
      }
      DeleteObject(row->objectName);
      run.db->DeletePointer(row->objectID);
      ++run.fixed;
      ReportFixed("ZorvikAdv::FixHangingPointers",
                  CStrFormat("Object %! [%!] missing linked file (removed)", row->marker, row->fileName));
    } catch (ZVException& e) {
      ++run.issues;
      ZREPORT(3, 2, e, "Object %! [%!] missing linked file (failed to remove)", row->marker, row->fileName);
    }
  }
}

void ZorvikAdv::FixFileSizeMismatches(ConsistencyList& rows, ConsistencyRun& run) {
  for (ConsistencyObject* row = rows.GetHead(); row != nullptr; row = rows.Next(row)) {
    if (IsBeingWritten(*row, run)) continue;
    const long long entrySize = row->fileSize;
    const long long dataSize = row->dataSize;
    ReportFixed("ZorvikAdv::FixFileSizeMismatches",
                CStrFormat("Object %! [%!] file size mismatch (corrected) [%lld/%lld]", row->marker, row->fileName,
                           entrySize, dataSize));
    try {
      AdvObjectName parsed;
      ParseEntry(row->objectName, parsed);
      RenameEntryObject(*row, ComposeEntryName(parsed, parsed.parentMarker, row->dataSize, parsed.attributes), run);
      ++run.fixed;
    } catch (ZVException& e) {
      ++run.issues;
      ZREPORT(3, 2, e, "Object %! [%!] file size mismatch [%lld/%lld] - failed to correct", row->marker,
              row->fileName, entrySize, dataSize);
    }
  }
}

void ZorvikAdv::FixDuplicateDirectoryEntries(ConsistencyList& rows, ConsistencyRun& run) {
  ConsistencyObject* first = rows.GetHead();
  while (first != nullptr) {
    ConsistencyObject* end = first->next;
    bool busy = IsBeingWritten(*first, run);
    while (end != nullptr && end->parentMarker == first->parentMarker && end->fileName == first->fileName) {
      busy = busy || IsBeingWritten(*end, run);
      end = end->next;
    }
    // The newest keeps its name; a group with an entry being written is
    // left for a later run.
    for (ConsistencyObject* row = first->next; !busy && row != end; row = row->next) {
      const CStr newFileName = NameWithMarkerInserted(row->fileName, row->marker);
      ReportFixed("ZorvikAdv::FixDuplicateDirectoryEntries",
                  CStrFormat("Object %! [%!] duplicate directory entry (renamed to %!)", row->marker, row->fileName,
                             newFileName));
      try {
        AdvObjectName parsed;
      ParseEntry(row->objectName, parsed);
        const CStr attributes = parsed.attributes != nullptr ? DecodeAttributes(parsed.attributes) : CStr();
        RenameEntryObject(*row,
                          BuildEntryObjectName(newFileName.c_str(), parsed.marker, parsed.parentMarker,
                                               parsed.isDirectory, parsed.size, parsed.blockSize, attributes),
                          run);
        ++run.fixed;
      } catch (ZVException& e) {
        ++run.issues;
        ZREPORT(3, 2, e, "Object %! [%!] duplicate directory entry (failed to rename)", row->marker, row->fileName);
      }
    }
    first = end;
  }
}

void ZorvikAdv::FixEmptyFilenames(ConsistencyList& rows, ConsistencyRun& run) {
  for (ConsistencyObject* row = rows.GetHead(); row != nullptr; row = rows.Next(row)) {
    if (IsBeingWritten(*row, run)) continue;
    const char* what = row->unsafe ? "filename is not usable" : "filename is empty string";
    ReportFixed("ZorvikAdv::FixEmptyFilenames",
                CStrFormat("Object %! [%!] %s (renamed to %!)", row->marker, row->fileName, what, row->marker));
    try {
      AdvObjectName parsed;
      ParseEntry(row->objectName, parsed);
      const CStr attributes = parsed.attributes != nullptr ? DecodeAttributes(parsed.attributes) : CStr();
      RenameEntryObject(*row,
                        BuildEntryObjectName(row->marker.c_str(), parsed.marker, parsed.parentMarker,
                                             parsed.isDirectory, parsed.size, parsed.blockSize, attributes),
                        run);
      ++run.fixed;
    } catch (ZVException& e) {
      ++run.issues;
      ZREPORT(3, 2, e, "Object %! [%!] %s - failed to correct", row->marker, row->fileName, what);
    }
  }
}
