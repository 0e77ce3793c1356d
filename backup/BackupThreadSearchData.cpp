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
// What SaveToXML reserves: the document's frame, a file element without its
// name, and the name and distinct texts (textBytes_) on top.
constexpr uint64_t kHeaderBytes = 256;
constexpr uint32_t kBytesPerFile = 160;
constexpr uint64_t kMaxReserve = 0x7FFFFFFF;

// One file element, built in a local buffer and appended to the document
// at once: a CStr append per piece would cost more than the text itself.
class FileElementWriter {
 public:
  void Text(const char* text, size_t n) {
    Reserve(n);
    std::memcpy(buffer_.data() + length_, text, n);
    length_ += n;
  }
  void Text(const char* text) { Text(text, std::strlen(text)); }
  void Number(int64_t value) {
    Reserve(24);
    const auto result = std::to_chars(buffer_.data() + length_, buffer_.data() + buffer_.size(), value);
    length_ = static_cast<size_t>(result.ptr - buffer_.data());
  }
  void Attribute(const char* name, int64_t value) {
    Text(name);
    Text("=\"", 2);
    Number(value);
    Text("\" ", 2);
  }
  // Names that need no escaping go in as they stand.
  void Encoded(const char* text) {
    size_t length = 0;
    if (IsPlainXMLText(text, length)) {
      Text(text, length);
    } else {
      const CStr encoded = XMLEncode(text);
      Text(encoded.c_str(), encoded.Length());
    }
  }
  void AppendTo(CStr& out) {
    out.Append(buffer_.data(), length_);
    length_ = 0;
  }

 private:
  void Reserve(size_t n) {
    if (length_ + n > buffer_.size()) buffer_.resize((length_ + n) * 2);
  }
  std::vector<char> buffer_ = std::vector<char>(512);
  size_t length_ = 0;
};

int64_t Int64Attribute(const ZXMLElement* element, const char* name) {
  return ZXRValue::ParseInt64(element->GetAttribute(name, "0"));
}

int32_t Int32Attribute(const ZXMLElement* element, const char* name) {
  return ZXRValue::ParseInt32(element->GetAttribute(name, "0"));
}

// The string table of SaveToXML: each distinct text once, numbered in order
// of first use. Files of one folder share their text pointers, so the last
// pointer looked up in the same slot (remote or local) answers most lookups
// without hashing.
class StringTable {
 public:
  enum Slot { kRemote = 0, kLocal = 1 };

  StringTable() { index_.reserve(kStringTableBuckets); }

  int32_t IndexOf(const char* text, Slot slot) {
    Last& last = last_[slot];
    if (text == last.text) return last.index;
    const std::string_view key(text);
    auto [it, added] = index_.try_emplace(key, static_cast<int32_t>(texts_.size()));
    if (added) texts_.push_back(text);
    last = {text, it->second};
    return it->second;
  }
  const std::vector<const char*>& Texts() const { return texts_; }

 private:
  struct Last {
    const char* text = nullptr;
    int32_t index = 0;
  };
  std::unordered_map<std::string_view, int32_t> index_;
  std::vector<const char*> texts_;
  Last last_[2];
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
  textBytes_ += static_cast<int64_t>(std::strlen(stored));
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
  // Room for the whole document at once: growing a large text step by step
  // copies it over and over.
  const uint64_t estimate = uint64_t{out.Length()} + kHeaderBytes + uint64_t{kBytesPerFile} * files_.GetCount() +
                            static_cast<uint64_t>(textBytes_);
  if (estimate < kMaxReserve) {
    const uint32_t length = out.Length();
    out.Reserve(static_cast<uint32_t>(estimate));
    out.ReleaseBuffer(static_cast<int32_t>(length));
  }
  FileElementWriter writer;
  writer.Text("<backupThreadSearchData totalBackupSize=\"");
  writer.Number(totalBackupSize);
  writer.Text("\" progress=\"");
  writer.Number(progress);
  writer.Text("\" startTime=\"");
  writer.Number(startTime);
  writer.Text("\"><fileList>");
  writer.AppendTo(out);
  StringTable table;
  for (const BackupFile* file = files_.GetHead(); file != nullptr; file = file->next) {
    const int32_t remote = table.IndexOf(file->remotePath, StringTable::kRemote);
    const int32_t local = table.IndexOf(file->localPath, StringTable::kLocal);
    writer.Text("<file ");
    writer.Attribute("localPath", local);
    writer.Attribute("remotePath", remote);
    writer.Text("filename=\"");
    writer.Encoded(file->filename);
    writer.Text("\" ");
    writer.Attribute("fileSize", file->fileSize);
    writer.Attribute("previousSize", file->previousSize);
    writer.Attribute("modifiedTime", file->modifiedTime);
    writer.Attribute("fileStatus", file->fileStatus);
    writer.Text("/>");
    writer.AppendTo(out);
  }
  writer.Text("</fileList><strings>");
  for (const char* text : table.Texts()) {
    writer.Text("<s>");
    writer.Encoded(text);
    writer.Text("</s>");
    writer.AppendTo(out);
  }
  writer.Text("</strings></backupThreadSearchData>");
  writer.AppendTo(out);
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
      textBytes_ += s->GetTextLength();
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
