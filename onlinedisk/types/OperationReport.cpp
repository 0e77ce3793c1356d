#include "onlinedisk/types/OperationReport.h"

#include <new>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"

OperationReport::OperationReport() = default;

// The entries are arena memory (invariant 1): forget them, the arena frees
// them all at once.
OperationReport::~OperationReport() { RemoveAll(false); }

OperationReportEntry* OperationReport::AddEntry(int32_t opType, int32_t operationID, const char* path,
                                                int64_t maxProgress, int32_t elapsedTime, int64_t totalProgress) {
  void* cell = arena_.AllocAligned(sizeof(OperationReportEntry), alignof(OperationReportEntry));
  const char* pathCopy = arena_.AddString(path);
  ZV_ASSERT(cell != nullptr && pathCopy != nullptr);
  auto* entry = new (cell) OperationReportEntry;
  entry->opType = opType;
  entry->operationID = operationID;
  entry->path = pathCopy;
  entry->elapsedTime = elapsedTime;
  entry->totalProgress = totalProgress;
  entry->maxProgress = maxProgress;
  Append(entry);
  return entry;
}

void OperationReport::SerializeTo(CStr& out) const {
  out.Append("<struct>");
  ZXRWriteIntMember(out, "extraOperations", extraOperations);
  ZXRWriteInt64Member(out, "extraSize", extraSize);
  out.Append("<member><name>entries</name><value><array><data>");
  for (const OperationReportEntry* entry = GetHead(); entry != nullptr; entry = entry->next) {
    out.Append("<value><struct>");
    ZXRWriteIntMember(out, "opType", entry->opType);
    ZXRWriteIntMember(out, "operationID", entry->operationID);
    ZXRWriteStringMember(out, "path", entry->path);
    ZXRWriteIntMember(out, "elapsedTime", entry->elapsedTime);
    ZXRWriteInt64Member(out, "totalProgress", entry->totalProgress);
    ZXRWriteInt64Member(out, "maxProgress", entry->maxProgress);
    out.Append("</struct></value>");
  }
  out.Append("</data></array></value></member>");
  out.Append("</struct>");
}

void OperationReport::DeserializeFrom(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* report = element->FindChild("struct");
  if (report == nullptr) ZV_THROW(xNotSupported, "%s", "Operation report without struct");
  ZXRForEachMember(report, [this](const CStr& name, const ZXMLElement* value) {
    if (name == "extraOperations") {
      extraOperations = DeserializeInt(value);
    } else if (name == "extraSize") {
      extraSize = DeserializeInt64(value);
    } else if (name == "entries") {
      ReadEntries(value);
    }
  });
}

void OperationReport::ReadEntries(const ZXMLElement* value) {
  const ZXMLElement* data = value->FindArrayData();
  if (data == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Operation report entries without array data");
  for (const ZXMLElement* item = data->GetFirstChild(); item != nullptr; item = item->GetNextSibling()) {
    const ZXMLElement* entry = item->FindChild("struct");
    if (entry == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Operation report entry without struct");
    ReadEntry(entry);
  }
}

void OperationReport::ReadEntry(const ZXMLElement* entry) {
  int32_t opType = 0;
  int32_t operationID = 0;
  int32_t elapsedTime = 0;
  int64_t totalProgress = 0;
  int64_t maxProgress = 0;
  CStr path;
  ZXRForEachMember(entry, [&](const CStr& name, const ZXMLElement* value) {
    if (name == "opType") {
      opType = DeserializeInt(value);
    } else if (name == "operationID") {
      operationID = DeserializeInt(value);
    } else if (name == "elapsedTime") {
      elapsedTime = DeserializeInt(value);
    } else if (name == "totalProgress") {
      totalProgress = DeserializeInt64(value);
    } else if (name == "maxProgress") {
      maxProgress = DeserializeInt64(value);
    } else if (name == "path") {
      path = DeserializeString(value);
    }
  });
  AddEntry(opType, operationID, path.c_str(), maxProgress, elapsedTime, totalProgress);
}
