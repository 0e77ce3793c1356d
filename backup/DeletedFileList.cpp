#include "backup/DeletedFileList.h"

#include <new>

#include "core/ZVException.h"
#include "core/ZXRValue.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikUtil.h"

DeletedFileList::DeletedFileList() : arena_(kArenaBlockSize) {}

void DeletedFileList::AddFile(const char* path, bool isDir) {
  void* cell = arena_.AllocAligned(static_cast<int32_t>(sizeof(DeletedFileEntry)), alignof(DeletedFileEntry));
  const char* copy = arena_.AddString(path);
  ZV_ASSERT(cell != nullptr && copy != nullptr);
  auto* entry = new (cell) DeletedFileEntry;
  entry->path = copy;
  entry->isDir = isDir;
  if (tail_ != nullptr) {
    tail_->next = entry;
  } else {
    head_ = entry;
  }
  tail_ = entry;
  ++count_;
}

void DeletedFileList::AddFile(const CStr& folder, const char* name, bool isDir) {
  AddFile(JoinPath(folder, name, true).c_str(), isDir);
}

void DeletedFileList::ToXML(CStr& out) const {
  out.AppendFormat("<deletedFileList bucketID=\"%d\" backupJobID=\"%d\">", bucketID, backupJobID);
  for (const DeletedFileEntry* entry = head_; entry != nullptr; entry = entry->next) {
    out.AppendFormat("<file isDir=\"%d\" path=\"", entry->isDir ? 1 : 0);
    AppendXMLEncoded(out, entry->path);
    out += "\" />";
  }
  out += "</deletedFileList>";
}

void DeletedFileList::LoadFromXML(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  bucketID = ZXRValue::ParseInt32(element->GetAttribute("bucketID", "0"));
  backupJobID = ZXRValue::ParseInt32(element->GetAttribute("backupJobID", "0"));
  for (const ZXMLElement* child = element->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    AddFile(child->GetAttribute("path", ""), ZXRValue::ParseInt32(child->GetAttribute("isDir", "0")) != 0);
  }
}
