// ZVServiceProxy: the manager's events as queued texts, and the "data"
// snapshot a monitor's poll carries. Every text taken from an argument is
// XML-encoded (XMLEncode also turns text that is not UTF-8 into UTF-8).
#include <ctime>
#include <memory>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikLogRecords.h"
#include "core/ZorvikUtil.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ZVServiceProxy.h"

namespace Names = ZorvikManagerEventNames;

namespace {

// A struct element of "operationReports": the disk's id and its two reports.
ZXRStruct* ReportsOf(ZorvikManager* manager, int32_t bucketID) {
  auto element = std::make_unique<ZXRStruct>();
  element->AddIntMember("bucketID", bucketID);
  std::unique_ptr<OperationReport> active(manager->GetActiveOperationReport(bucketID));
  if (active != nullptr) element->AddObjectMember("activeOperationReport", *active);
  std::unique_ptr<OperationReport> pending(manager->GetPendingOperationReport(bucketID));
  if (pending != nullptr) element->AddObjectMember("pendingOperationReport", *pending);
  return element.release();
}

}  // namespace

void ZVServiceProxy::Queue(const char* type, const CStr& content, bool skipDuplicate) {
  events_.Append(type, content.c_str(), skipDuplicate);
}

void ZVServiceProxy::OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles,
                                      int32_t bucketID, int32_t backupJobID, int32_t notifyParam) {
  // A search result can be large: written straight into the event text.
  CStr text = SimpleEventQueue::BeginEvent(Names::kBackupFileList);
  text.AppendFormat("<backupFileList bucketId=\"%d\" backupJobId=\"%d\" notifyParam=\"%d\">", bucketID, backupJobID,
                    notifyParam);
  if (searchData != nullptr) searchData->SaveToXML(text);
  if (deletedFiles != nullptr) deletedFiles->ToXML(text);
  text.Append("</backupFileList>");
  events_.AppendBegun(text);
}

void ZVServiceProxy::OnConfigurationChanged() { Queue(Names::kConfigurationChanged, CStr()); }

void ZVServiceProxy::OnDebugPrint(const CStr& line) {
  // Converted here, not by XMLEncode, which would report the repair (and so
  // raise one more event per trace line).
  if (!IsValidUTF8(line.c_str())) return Queue(Names::kDebugPrint, XMLEncode(LocaleToUTF8(line.c_str()).c_str()));
  Queue(Names::kDebugPrint, XMLEncode(line.c_str()));
}

void ZVServiceProxy::OnException(int severity, const ZVException& e, const CStr& message) {
  CStr content;
  content.AppendFormat("<type>%d</type>", severity);
  content.Append(SerializeExceptionXml(e));
  content.Append("<description>");
  AppendXMLEncoded(content, message.c_str());
  content.Append("</description>");
  Queue(Names::kException, content);
}

void ZVServiceProxy::OnClearException(uint32_t exceptionActivityID) {
  CStr content;
  content.AppendFormat("%d", static_cast<int32_t>(exceptionActivityID));
  Queue(Names::kClearException, content);
}

void ZVServiceProxy::OnMapDrive(const CStr& skipPrefix, int32_t port, const CStr& localPath, bool localhostDriveMapping) {
  CStr content;
  content.AppendFormat("<mapping skipPrefix=\"%s\" port=\"%d\" localPath=\"%s\" localhostDriveMapping=\"%d\" />",
                       XMLEncode(skipPrefix.c_str()).c_str(), port, XMLEncode(localPath.c_str()).c_str(),
                       localhostDriveMapping ? 1 : 0);
  Queue(Names::kMapDrive, content, true);
}

void ZVServiceProxy::OnUnmapDrive(const CStr& path) { Queue(Names::kUnmapDrive, XMLEncode(path.c_str())); }

void ZVServiceProxy::OnFileSync(const CStr& path, int32_t fse, int32_t fso) {
  CStr content;
  content.AppendFormat("<sync path=\"%s\" fse=\"%d\" fso=\"%d\" />", XMLEncode(path.c_str()).c_str(), fse, fso);
  Queue(Names::kFileSync, content);
}

void ZVServiceProxy::OnRefreshSyncFolderIcon(const CStr& path) {
  CStr content;
  content.AppendFormat("<sync path=\"%s\" />", XMLEncode(path.c_str()).c_str());
  Queue(Names::kRefreshSyncFolderIcon, content);
}

void ZVServiceProxy::OnMoveToTrashOrDelete(const CStr& path) {
  CStr content;
  content.AppendFormat("<data path=\"%s\" />", XMLEncode(path.c_str()).c_str());
  Queue(Names::kMoveToTrashOrDelete, content);
}

void ZVServiceProxy::OnShowConfiguration(int32_t sc) {
  CStr content;
  content.AppendFormat("<configuration sc=\"%d\" />", sc);
  Queue(Names::kShowConfiguration, content);
}

// --- "data" --------------------------------------------------------------------------

void ZVServiceProxy::PopulateMonitorDataResponse(ZorvikManager* manager, int64_t lastLoggerModifiedTime,
                                                 ZXRMethodResponse& response) {
  ZXRStruct data;
  data.AddBoolMember("isActive", manager->IsActive());
  data.AddBoolMember("isConfigured", manager->IsConfigured());
  ZVException* lastException = nullptr;
  const bool online = manager->IsOnline(true, lastException);
  delete lastException;
  data.AddBoolMember("isOnline", online);

  if (manager->IsConfigured()) {
    try {
      auto reports = std::make_unique<ZXRValueArray>();
      reports->AddStruct(ReportsOf(manager, 0));
      std::unique_ptr<GlobalConfig> configuration(manager->GetActiveConfiguration());
      if (configuration != nullptr) {
        for (BucketConfig* bucket = configuration->buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
          reports->AddStruct(ReportsOf(manager, bucket->bucketID.GetValue()));
        }
      }
      data.AddMember("operationReports", ZXRValue::NewArray(reports.release()));
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVServiceProxy::PopulateMonitorDataResponse");
      throw;
    }

    int64_t nextTime = 0;
    CStr nextName;
    // False when a scheduled job was found.
    const bool found = !manager->GetNextBackupJobInfo(nextTime, nextName);
    data.AddBoolMember("nextBackupJobSchedule", found);
    data.AddInt64Member("nextBackupJobTime", found ? nextTime : 0);
    data.AddStringMember("nextBackupJobName", found ? nextName.c_str() : "");
    data.AddInt64Member("serverTime", Now());

    // The logger's times are 32-bit Unix seconds.
    int32_t loggerTime = static_cast<int32_t>(lastLoggerModifiedTime);
    std::unique_ptr<_BackupLog> entry(manager->GetLastBackupLogEntry(loggerTime));
    data.AddInt64Member("lastLoggerModifiedTime", loggerTime);
    if (entry != nullptr) data.AddMember("lastBackupLogEntry", ZXRValue::NewStruct(entry->ToStruct()));
  }

  CStr xml;
  data.SerializeTo(xml);
  response.AddParamRaw("data", xml.c_str());
}
