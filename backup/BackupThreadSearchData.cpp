#include "backup/BackupThreadSearchData.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backup/BackupDirectorySearch.h"
#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikUtil.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr int32_t kRecordAlignment = 8;
// Buckets of the string table's index while writing.
constexpr size_t kStringTableBuckets = 5000;

void AppendNumber(CStr& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.Append(digits, static_cast<size_t>(result.ptr - digits));
}

void AppendAttribute(CStr& out, const char* name, int64_t value) {
  out.Append(name);
  out.Append("=\"");
  AppendNumber(out, value);
  out.Append("\" ");
}

int64_t Int64Attribute(const ZXMLElement* element, const char* name) {
  return ZXRValue::ParseInt64(element->GetAttribute(name, "0"));
}

int32_t Int32Attribute(const ZXMLElement* element, const char* name) {
  return ZXRValue::ParseInt32(element->GetAttribute(name, "0"));
}

// The string table of SaveToXML: each distinct text once, numbered in order
// of first use. Files of one folder share their text pointers, so the last
// pointer looked up answers most lookups without hashing.
class StringTable {
 public:
  StringTable() { index_.reserve(kStringTableBuckets); }

  int32_t IndexOf(const char* text) {
    if (text == lastText_) return lastIndex_;
    const std::string_view key(text);
    auto [it, added] = index_.try_emplace(key, static_cast<int32_t>(texts_.size()));
    if (added) texts_.push_back(text);
    lastText_ = text;
    lastIndex_ = it->second;
    return it->second;
  }
  const std::vector<const char*>& Texts() const { return texts_; }

 private:
  std::unordered_map<std::string_view, int32_t> index_;
  std::vector<const char*> texts_;
  const char* lastText_ = nullptr;
  int32_t lastIndex_ = 0;
};

}  // namespace

BackupThreadSearchData::BackupThreadSearchData(int32_t ownerValue, std::atomic<int32_t>* cancelFlag)
    : startTime(static_cast<int64_t>(std::time(nullptr))), ownerValue(ownerValue), cancelFlag_(cancelFlag) {}

void BackupThreadSearchData::SetSearch(BackupDirectorySearch* search) {
  search_ = search;
  walkedFolder_ = nullptr;
}

BackupFile* BackupThreadSearchData::NewRecord() {
  void* memory = arena_.AllocAligned(static_cast<int32_t>(sizeof(BackupFile)), kRecordAlignment);
  ZV_ASSERT(memory != nullptr);
  return new (memory) BackupFile{};
}

const char* BackupThreadSearchData::StoreText(const char* text) {
  const char* stored = arena_.AddString(text);
  ZV_ASSERT(stored != nullptr);
  return stored;
}

BackupFile* BackupThreadSearchData::AddFile(const char* localPath, const char* remotePath, const char* filename,
                                            int64_t fileSize, int64_t modifiedTime, int32_t fileStatus,
                                            bool flag) {
  walkedFolder_ = nullptr;
  if (localPath == nullptr) localPath = "";
  if (remotePath == nullptr) remotePath = "";
  if (std::strcmp(localPath, lastLocalPath_) != 0) lastLocalPath_ = StoreText(localPath);
  if (std::strcmp(remotePath, lastRemotePath_) != 0) lastRemotePath_ = StoreText(remotePath);
  const char* name = StoreText(filename);
  BackupFile* file = NewRecord();
  file->localPath = lastLocalPath_;
  file->remotePath = lastRemotePath_;
  file->filename = name;
  file->fileSize = fileSize;
  file->modifiedTime = modifiedTime;
  file->fileStatus = fileStatus;
  file->flag = flag;
  files_.Append(file);
  return file;
}

bool BackupThreadSearchData::BuildRemotePath(const char* folder, CStr& remote) const {
  const CStr& root = search_->GetConfig().directoryName.GetValue();
  if (std::strncmp(folder, root.c_str(), root.Length()) != 0) return false;
  const char* rest = folder + root.Length();
  // Only whole folder names: "/data" is not the start of "/database".
  if (*rest != 0 && *rest != kPathSeparator && !root.EndsWith(kPathSeparator)) return false;
  if (*rest == kPathSeparator) ++rest;
  remote = search_->GetConfig().basePath.GetValue();
  remote.Append(rest);
  if (remote.EndsWith(kRemotePathSeparator)) remote.Delete(remote.Length() - 1, 1);
  return true;
}

void BackupThreadSearchData::OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason,
                                    bool& abort) {
  if (cancelFlag_ != nullptr && cancelFlag_->load(std::memory_order_relaxed) != 0) {
    abort = true;
    return;
  }
  if (reason != erIncluded || search_ == nullptr) return;
  const char* remote = lastRemotePath_;
  CStr built;
  // A file of the folder of the previous file of this walk has that file's
  // remote path.
  if (walkedFolder_ == nullptr || std::strcmp(folder, walkedFolder_) != 0) {
    if (!BuildRemotePath(folder, built)) return;
    remote = built.c_str();
  }
  AddFile(folder, remote, file.fileName, file.fileSize, file.modifiedTime, 1, false);
  walkedFolder_ = lastLocalPath_;
  totalBackupSize += file.fileSize;
}

void BackupThreadSearchData::SaveToXML(CStr& out) const {
  out.Append("<backupThreadSearchData totalBackupSize=\"");
  AppendNumber(out, totalBackupSize);
  out.Append("\" progress=\"");
  AppendNumber(out, progress);
  out.Append("\" startTime=\"");
  AppendNumber(out, startTime);
  out.Append("\"><fileList>");
  StringTable table;
  for (const BackupFile* file = files_.GetHead(); file != nullptr; file = file->next) {
    const int32_t remote = table.IndexOf(file->remotePath);
    const int32_t local = table.IndexOf(file->localPath);
    out.Append("<file ");
    AppendAttribute(out, "localPath", local);
    AppendAttribute(out, "remotePath", remote);
    out.Append("filename=\"");
    AppendXMLEncoded(out, file->filename);
    out.Append("\" ");
    AppendAttribute(out, "fileSize", file->fileSize);
    AppendAttribute(out, "previousSize", file->previousSize);
    AppendAttribute(out, "modifiedTime", file->modifiedTime);
    AppendAttribute(out, "fileStatus", file->fileStatus);
    out.Append("/>");
  }
  out.Append("</fileList><strings>");
  for (const char* text : table.Texts()) {
    out.Append("<s>");
    AppendXMLEncoded(out, text);
    out.Append("</s>");
  }
  out.Append("</strings></backupThreadSearchData>");
}

void BackupThreadSearchData::LoadFromXML(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  walkedFolder_ = nullptr;
  totalBackupSize = Int64Attribute(element, "totalBackupSize");
  progress = Int64Attribute(element, "progress");
  startTime = Int64Attribute(element, "startTime");

  std::vector<const char*> strings;
  if (const ZXMLElement* table = element->FindChild("strings")) {
    for (const ZXMLElement* s = table->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
      const char* stored = arena_.CopyString(s->GetText());
      ZV_ASSERT(stored != nullptr);
      strings.push_back(stored);
    }
  }
  const ZXMLElement* list = element->FindChild("fileList");
  if (list == nullptr) return;
  const auto count = static_cast<int32_t>(strings.size());
  for (const ZXMLElement* item = list->GetFirstChild(); item != nullptr; item = item->GetNextSibling()) {
    const int32_t local = Int32Attribute(item, "localPath");
    const int32_t remote = Int32Attribute(item, "remotePath");
    if (local < 0 || local >= count || remote < 0 || remote >= count) {
      strings.clear();
      ZV_THROW(xXMLParseFailed, "Invalid string array index: %d %d vs %d", local, remote, count);
    }
    BackupFile* file = NewRecord();
    file->localPath = strings[static_cast<size_t>(local)];
    file->remotePath = strings[static_cast<size_t>(remote)];
    file->filename = StoreText(item->GetAttribute("filename", ""));
    file->fileSize = Int64Attribute(item, "fileSize");
    file->previousSize = Int64Attribute(item, "previousSize");
    file->modifiedTime = Int64Attribute(item, "modifiedTime");
    file->fileStatus = Int32Attribute(item, "fileStatus");
    files_.Append(file);
  }
}
