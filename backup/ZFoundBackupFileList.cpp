#include "backup/ZFoundBackupFileList.h"

#include "core/ZVException.h"
#include "core/ZXMLElement.h"

ZFoundBackupFileList::~ZFoundBackupFileList() { Clear(); }

void ZFoundBackupFileList::Clear() {
  while (ZFoundBackupFile* file = RemoveHead()) delete file;
}

void ZFoundBackupFileList::AddFile(const CStr& filename, int64_t size, int32_t checkState) {
  auto* file = new ZFoundBackupFile();
  file->filename = filename;
  file->size = size;
  file->checkState = checkState;
  Append(file);
}

void ZFoundBackupFileList::SerializeTo(CStr& out) const {
  out.Append("<struct><member><name>files</name><value><array><data>");
  for (const ZFoundBackupFile* file = GetHead(); file != nullptr; file = file->next) {
    out.Append("<value><struct>");
    ZXRWriteStringMember(out, "filename", file->filename.c_str());
    ZXRWriteInt64Member(out, "size", file->size);
    ZXRWriteIntMember(out, "checkState", file->checkState);
    out.Append("</struct></value>");
  }
  out.Append("</data></array></value></member></struct>");
}

void ZFoundBackupFileList::DeserializeFrom(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* member = element->FindChild("member");
  if (member == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Found files without member");
  const ZXMLElement* value = member->FindChild("value");
  if (value == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Found files without value");
  const ZXMLElement* data = value->FindArrayData();
  if (data == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Found files without array data");
  for (const ZXMLElement* item = data->GetFirstChild(); item != nullptr; item = item->GetNextSibling()) {
    const ZXMLElement* file = item->FindChild("struct");
    if (file == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Found file without struct");
    DeserializeStructElement(file);
  }
}

void ZFoundBackupFileList::DeserializeStructElement(const ZXMLElement* element) {
  CStr filename;
  int64_t size = 0;
  int32_t checkState = 0;
  bool hasSize = false;
  bool hasCheckState = false;
  for (const ZXMLElement* member = element->GetFirstChild(); member != nullptr;
       member = member->GetNextSibling()) {
    const ZXMLElement* name = member->FindChild("name");
    const ZXMLElement* value = member->FindChild("value");
    if (name == nullptr || value == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Found file member without name or value");
    const CStr memberName = name->GetText();
    if (memberName == "filename") {
      filename = DeserializeString(value);
    } else if (memberName == "size") {
      size = DeserializeInt64(value);
      hasSize = true;
    } else if (memberName == "checkState") {
      checkState = DeserializeInt(value);
      hasCheckState = true;
    }
  }
  if (!hasSize || !hasCheckState) ZV_THROW(xXMLParseFailed, "%s", "Found file without size or checkState");
  AddFile(filename, size, checkState);
}
