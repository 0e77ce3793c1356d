#include "service/ResultListParsers.h"

#include <memory>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"

namespace {

// Parses text into document; 10 "xXMLParseFailed" naming ParseOutXMLList as
// its origin when it is not well-formed (or has no root).
void ParseListDocument(ZXMLDocument& document, const char* text) {
  if (document.Parse(text == nullptr ? "" : text, false) == 1 && document.GetRoot() != nullptr) return;
  throw ZVException(ZVCode::xXMLParseFailed, __FILE__, __LINE__, "ParseOutXMLList", "xXMLParseFailed",
                    "Unable to parse list: %s", ZXMLDocument::GetErrorString(document.GetLastError()));
}

CStr TextAttribute(const ZXMLElement* element, const char* name) { return CStr(element->GetAttribute(name, "")); }

int64_t NumberAttribute(const ZXMLElement* element, const char* name) {
  return ZXRValue::ParseInt64(element->GetAttribute(name, "0"));
}

void Fill(BackupVaultInfo& record, const ZXMLElement* element) {
  record.backupGUID = TextAttribute(element, "backupGUID");
  record.configGUID = TextAttribute(element, "configGUID");
  record.machineID = TextAttribute(element, "machineID");
  record.computerName = TextAttribute(element, "computerName");
  record.timeStamp = NumberAttribute(element, "timeStamp");
}

void Fill(BackupInfo& record, const ZXMLElement* element) {
  record.backupID = ZXRValue::ParseInt32(element->GetAttribute("backupID", "0"));
  record.startTime = ZXRValue::ParseInt32(element->GetAttribute("startTime", "0"));
}

void Fill(FoundBucketInfo& record, const ZXMLElement* element) { record.DeserializeFrom(element); }

template <class List, class Record>
List* ParseList(const char* text) {
  ZXMLDocument document;
  ParseListDocument(document, text);
  std::unique_ptr<List> list(new List());
  for (const ZXMLElement* child = document.GetRoot()->GetFirstChild(); child != nullptr;
       child = child->GetNextSibling()) {
    std::unique_ptr<Record> record(new Record());
    Fill(*record, child);
    list->Append(record.release());
  }
  return list.release();
}

}  // namespace

template <>
BackupVaultInfoList* ParseOutXMLList<BackupVaultInfoList>(const char* text) {
  return ParseList<BackupVaultInfoList, BackupVaultInfo>(text);
}

template <>
BackupInfoList* ParseOutXMLList<BackupInfoList>(const char* text) {
  return ParseList<BackupInfoList, BackupInfo>(text);
}

template <>
FoundBucketInfoList* ParseOutXMLList<FoundBucketInfoList>(const char* text) {
  return ParseList<FoundBucketInfoList, FoundBucketInfo>(text);
}
