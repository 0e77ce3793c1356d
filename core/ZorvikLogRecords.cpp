#include "core/ZorvikLogRecords.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikUtil.h"

// --- operations -------------------------------------------------------------------

const char* OperationInfoList::Copy(const char* text) {
  const char* copy = arena_.AddString(text);
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

void OperationInfoList::AddOperation(int32_t opType, const char* bucket, const char* remotePath, int64_t fileSize,
                                     int64_t amountTransferred, int64_t startTime, int32_t duration,
                                     const char* result, const char* details) {
  auto info = std::make_unique<_OperationInfo>();
  info->opType = opType;
  info->bucket = Copy(bucket);
  info->remotePath = Copy(remotePath);
  info->fileSize = fileSize;
  info->amountTransferred = amountTransferred;
  info->startTime = startTime;
  info->duration = duration;
  info->result = Copy(result);
  info->details = Copy(details);
  Append(info.release());
}

void OperationInfoList::WriteXML(CStr& out) const {
  out.Append("<operationLog>");
  for (_OperationInfo* info = GetHead(); info != nullptr; info = Next(info)) {
    out.AppendFormat(
        "<info opType='%d' bucket='%!' remotePath='%!' fileSize='%lld' amountTransferred='%lld' startTime='%d' "
        "duration='%d' result='%!' details='%!' />",
        info->opType, XMLEncode(info->bucket), XMLEncode(info->remotePath), info->fileSize, info->amountTransferred,
        static_cast<int32_t>(info->startTime), info->duration, XMLEncode(info->result), XMLEncode(info->details));
  }
  out.Append("</operationLog>");
}

void OperationInfoList::ReadXML(const ZXMLElement& element) {
  for (const ZXMLElement* child = element.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    const auto number = [child](const char* name) { return ZXRValue::ParseInt64(child->GetAttribute(name, "0")); };
    AddOperation(static_cast<int32_t>(number("opType")), child->GetAttribute("bucket", ""),
                 child->GetAttribute("remotePath", ""), number("fileSize"), number("amountTransferred"),
                 number("startTime"), static_cast<int32_t>(number("duration")), child->GetAttribute("result", ""),
                 child->GetAttribute("details", ""));
  }
}

// --- finished backups -------------------------------------------------------------

void _BackupLog::SetText(char* field, size_t fieldSize, const char* text, size_t maxLength) {
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length > maxLength) length = maxLength;
  if (length > fieldSize - 1) length = fieldSize - 1;
  if (length != 0) std::memcpy(field, text, length);
  field[length] = 0;
}

ZXRStruct* _BackupLog::ToStruct() const {
  auto members = std::make_unique<ZXRStruct>();
  members->AddIntMember("backupID", backupID);
  members->AddIntMember("startTime", static_cast<int32_t>(startTime));
  members->AddIntMember("duration", duration);
  members->AddStringMember("bucket", bucket);
  members->AddIntMember("totalFileCount", totalFileCount);
  members->AddIntMember("backupFileCount", backupFileCount);
  members->AddInt64Member("backupFileSize", backupFileSize);
  members->AddIntMember("errorCount", errorCount);
  members->AddStringMember("result", result);
  members->AddStringMember("jobName", jobName);
  return members.release();
}

_BackupLog* _BackupLog::FromStruct(ZXRStruct& members) {
  auto entry = std::make_unique<_BackupLog>();
  entry->backupID = members.LookupValue("backupID")->GetInt();
  entry->startTime = static_cast<uint32_t>(members.LookupValue("startTime")->GetInt());
  entry->duration = members.LookupValue("duration")->GetInt();
  SetText(entry->bucket, kBucketSize, members.LookupValue("bucket")->GetString().c_str(), kStructBucketLength);
  entry->totalFileCount = members.LookupValue("totalFileCount")->GetInt();
  entry->backupFileCount = members.LookupValue("backupFileCount")->GetInt();
  entry->backupFileSize = members.LookupValue("backupFileSize")->GetInt64();
  entry->errorCount = members.LookupValue("errorCount")->GetInt();
  SetText(entry->result, kResultSize, members.LookupValue("result")->GetString().c_str(), kStructTextLength);
  SetText(entry->jobName, kJobNameSize, members.LookupValue("jobName")->GetString().c_str(), kStructTextLength);
  return entry.release();
}

void _BackupLog::WriteXML(CStr& out) const {
  out.AppendFormat(
      "<entry backupID='%d' startTime='%d' duration='%d' bucket='%!' totalFileCount='%d' totalBackupSize='%lld' "
      "backupFileCount='%d' backupFileSize='%lld' errorCount='%d' result='%!' jobName='%!' />",
      backupID, static_cast<int32_t>(startTime), duration, XMLEncode(bucket), totalFileCount, totalBackupSize,
      backupFileCount, backupFileSize, errorCount, XMLEncode(result), XMLEncode(jobName));
}

void BackupLogList::WriteXML(CStr& out) const {
  out.Append("<backupLog>");
  for (_BackupLog* entry = GetHead(); entry != nullptr; entry = Next(entry)) entry->WriteXML(out);
  out.Append("</backupLog>");
}
