#include "service/ZVManagerMonitorData.h"

#include <memory>

#include "core/ZXRValue.h"
#include "core/ZorvikLogRecords.h"
#include "onlinedisk/types/OperationReport.h"

namespace {

// The member's value when the struct has it, checked against type; null
// when absent.
ZXRValue* OptionalMember(ZXRStruct& members, const char* name, int32_t type) {
  ZXRStructMember* member = members.Find(name);
  if (member == nullptr) return nullptr;
  member->value->VerifyType(type);
  return member->value;
}
ZXRValue* RequiredMember(ZXRStruct& members, const char* name, int32_t type) {
  ZXRValue* value = members.LookupValue(name);
  value->VerifyType(type);
  return value;
}

}  // namespace

ZVManagerMonitorData::OperationReportPair::~OperationReportPair() { delete report; }

ZVManagerMonitorData::~ZVManagerMonitorData() { Clear(); }

void ZVManagerMonitorData::Clear() {
  ZFastMutexLock hold(dataLock_);
  ClearOperationReports();
  delete pendingReport_;
  pendingReport_ = nullptr;
  delete lastBackupLogEntry;
  lastBackupLogEntry = nullptr;
  nextBackupJobSchedule = false;
}

void ZVManagerMonitorData::ClearOperationReports() { operationReports.RemoveAll(); }

void ZVManagerMonitorData::RefillFromPoll(const ZXMLElement* dataValue, int64_t& lastLoggerModifiedTime) {
  std::unique_ptr<ZXRValue> decoded(ZXRValue::Deserialize(dataValue));
  decoded->VerifyType(ZXRTypeStruct);
  ZXRStruct& data = *decoded->GetStruct();

  isActive = RequiredMember(data, "isActive", ZXRTypeBoolean)->GetBool();
  isConfigured = RequiredMember(data, "isConfigured", ZXRTypeBoolean)->GetBool();
  isOnline = RequiredMember(data, "isOnline", ZXRTypeBoolean)->GetBool();

  ClearOperationReports();
  delete pendingReport_;
  pendingReport_ = nullptr;

  if (ZXRValue* reports = OptionalMember(data, "operationReports", ZXRTypeArray)) {
    ZXRValueArray& elements = *reports->GetArray();
    for (int32_t i = 0; i < elements.GetCount(); ++i) {
      ZXRValue* item = elements.GetAt(i);
      item->VerifyType(ZXRTypeStruct);
      ZXRStruct& element = *item->GetStruct();
      const int32_t bucketID = RequiredMember(element, "bucketID", ZXRTypeInt)->GetInt();
      std::unique_ptr<OperationReport> active(new OperationReport());
      element.LookupObjectValue("activeOperationReport", *active);
      // Lock order: data (held by the caller), then list.
      operationReports.Append(new OperationReportPair(bucketID, active.release()));
      if (bucketID == pendingReportBucketID) {
        std::unique_ptr<OperationReport> pending(new OperationReport());
        element.LookupObjectValue("pendingOperationReport", *pending);
        pendingReport_ = pending.release();
      }
    }
  }

  if (ZXRValue* value = OptionalMember(data, "nextBackupJobName", ZXRTypeString)) nextBackupJobName = value->GetString();
  if (ZXRValue* value = OptionalMember(data, "nextBackupJobSchedule", ZXRTypeBoolean)) {
    nextBackupJobSchedule = value->GetBool();
  }
  if (ZXRValue* value = OptionalMember(data, "nextBackupJobTime", ZXRTypeInt64)) nextBackupJobTime = value->GetInt64();
  if (ZXRValue* value = OptionalMember(data, "serverTime", ZXRTypeInt64)) serverTime = value->GetInt64();

  if (ZXRValue* value = OptionalMember(data, "lastBackupLogEntry", ZXRTypeStruct)) {
    _BackupLog* entry = _BackupLog::FromStruct(*value->GetStruct());
    delete lastBackupLogEntry;
    lastBackupLogEntry = entry;
  }

  if (ZXRValue* value = OptionalMember(data, "lastLoggerModifiedTime", ZXRTypeInt64)) {
    lastLoggerModifiedTime = value->GetInt64();
  }
}
