// The "data" struct of a "GetEvents" reply, built as the service builds it,
// and a refill of a snapshot from its text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ZXMLDocument.h"
#include "core/ZXRValue.h"
#include "core/ZorvikLogRecords.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ZVManagerMonitorData.h"

inline ZXRStruct* DataFlags(bool active, bool configured, bool online) {
  ZXRStruct* data = new ZXRStruct();
  data->AddBoolMember("isActive", active);
  data->AddBoolMember("isConfigured", configured);
  data->AddBoolMember("isOnline", online);
  return data;
}

// An element of "operationReports" whose reports hold one entry each, with
// the paths "active-<bucket>" and "pending-<bucket>".
inline ZXRStruct* ReportElement(int32_t bucketID) {
  ZXRStruct* element = new ZXRStruct();
  element->AddIntMember("bucketID", bucketID);
  OperationReport active;
  active.AddEntry(1, 10 + bucketID, ("active-" + std::to_string(bucketID)).c_str(), 100, 5, 50);
  OperationReport pending;
  pending.AddEntry(2, 0, ("pending-" + std::to_string(bucketID)).c_str(), 0, 0, 0);
  element->AddObjectMember("activeOperationReport", active);
  element->AddObjectMember("pendingOperationReport", pending);
  return element;
}

inline void AddReports(ZXRStruct& data, std::initializer_list<ZXRStruct*> elements) {
  ZXRValueArray* array = new ZXRValueArray();
  for (ZXRStruct* element : elements) array->AddStruct(element);
  data.AddMember("operationReports", ZXRValue::NewArray(array));
}

// The members a configured service adds after the reports.
inline void AddConfiguredMembers(ZXRStruct& data, const char* jobName, int64_t loggerTime) {
  data.AddBoolMember("nextBackupJobSchedule", true);
  data.AddInt64Member("nextBackupJobTime", 1700000000);
  data.AddStringMember("nextBackupJobName", jobName);
  data.AddInt64Member("serverTime", 1699999000);
  data.AddInt64Member("lastLoggerModifiedTime", loggerTime);
}

inline void AddLogEntry(ZXRStruct& data, const char* jobName) {
  _BackupLog entry;
  entry.backupID = 41;
  _BackupLog::SetText(entry.jobName, sizeof entry.jobName, jobName, 64);
  _BackupLog::SetText(entry.result, sizeof entry.result, "Success", 64);
  data.AddMember("lastBackupLogEntry", ZXRValue::NewStruct(entry.ToStruct()));
}

// "<value>" + the struct's XML + "</value>"; takes the struct.
inline std::string DataValueText(ZXRStruct* data) {
  std::unique_ptr<ZXRValue> value(ZXRValue::NewStruct(data));
  CStr text("<value>");
  value->SerializeTo(text);
  text.Append("</value>");
  return text.c_str();
}

// Refills snapshot from the value text under its data lock, as the poll does.
inline void Refill(ZVManagerMonitorData& snapshot, const std::string& valueText, int64_t& loggerTime) {
  ZXMLDocument document;
  ASSERT_EQ(1, document.Parse(valueText.c_str(), false));
  ZFastMutexLock hold(snapshot.GetDataLock());
  snapshot.RefillFromPoll(document.GetRoot(), loggerTime);
}

inline std::string FirstPath(const OperationReport* report) {
  return report == nullptr || report->GetHead() == nullptr ? "<none>" : report->GetHead()->path;
}
