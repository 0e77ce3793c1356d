#include "service/ZVLoggerProxy.h"

#include <memory>

#include "core/ZVErrorCodes.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "core/ZorvikTrace.h"

namespace {

// A "logger." call with "objectHandle" first; the caller adds the rest.
class LoggerCall {
 public:
  LoggerCall(const char* method, int32_t handle) : call_(CStrFormat("logger.%s", method).c_str()) {
    call_.AddIntParam("objectHandle", handle);
  }
  ZXRMethodCall& Call() { return call_; }
  // Sends the finished call; the reply's "return" text.
  ZXRMethodResponse& Send() {
    call_.Finish();
    GetTransport()->Perform(call_, response_, ZXRTransport::kDefaultTimeout);
    return response_;
  }
  CStr SendForText() { return ZXRValue::StringFromValueXml(Send().GetElementForParamByName("return")); }

 private:
  ZXRMethodCall call_;
  ZXRMethodResponse response_;
};

// Parses a "return" text; 10 "xXMLParseFailed" with message (holding one
// %s for the parser's text) when it is not a document with a root.
void ParseReturn(ZXMLDocument& document, const CStr& text, const char* message, const char* function) {
  if (document.Parse(text.c_str(), false) == 1 && document.GetRoot() != nullptr) return;
  throw ZVException(ZVCode::xXMLParseFailed, __FILE__, __LINE__, function, "xXMLParseFailed", message,
                    ZXMLDocument::GetErrorString(document.GetLastError()));
}

OperationInfoList* ReadOperationLog(const CStr& text, const char* message, const char* function) {
  ZXMLDocument document;
  ParseReturn(document, text, message, function);
  std::unique_ptr<OperationInfoList> list(new OperationInfoList());
  list->ReadXML(*document.GetRoot());
  return list.release();
}

_BackupLog* ReadBackupLogEntry(const ZXMLElement& element) {
  std::unique_ptr<_BackupLog> entry(new _BackupLog());
  auto number = [&element](const char* name) { return ZXRValue::ParseInt64(element.GetAttribute(name, "0")); };
  entry->backupID = static_cast<int32_t>(number("backupID"));
  entry->startTime = static_cast<uint32_t>(number("startTime"));
  entry->duration = static_cast<int32_t>(number("duration"));
  entry->totalFileCount = static_cast<int32_t>(number("totalFileCount"));
  entry->backupFileCount = static_cast<int32_t>(number("backupFileCount"));
  entry->errorCount = static_cast<int32_t>(number("errorCount"));
  entry->totalBackupSize = number("totalBackupSize");
  entry->backupFileSize = number("backupFileSize");
  _BackupLog::SetText(entry->bucket, sizeof(entry->bucket), element.GetAttribute("bucket", ""), sizeof(entry->bucket));
  _BackupLog::SetText(entry->result, sizeof(entry->result), element.GetAttribute("result", ""), sizeof(entry->result));
  _BackupLog::SetText(entry->jobName, sizeof(entry->jobName), element.GetAttribute("jobName", ""),
                      sizeof(entry->jobName));
  return entry.release();
}

}  // namespace

ZVLoggerProxy* ZVLoggerProxy::Create() {
  ZXRMethodCall call("logger.Create");
  call.Finish();
  ZXRMethodResponse response;
  try {
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
  } catch (ZXRException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVLoggerProxy::Create");
    throw;
  }
  return new ZVLoggerProxy(ZXRValue::IntFromValueXml(response.GetElementForParamByName("objectHandle")));
}

ZVLoggerProxy::~ZVLoggerProxy() {
  try {
    LoggerCall("Delete", objectHandle_).Send();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVLoggerProxy::~ZVLoggerProxy");
    ZREPORT(2, 2, e, "%s", "Error");
  }
}

int64_t ZVLoggerProxy::GetLastModifiedTime() {
  try {
    LoggerCall call("GetLastModifiedTime", objectHandle_);
    return ZXRValue::IntFromValueXml(call.Send().GetElementForParamByName("return"));
  } catch (ZVException& e) {
    ZREPORT(4, 1, e, "%s", "XML-RPC error");
    return 0;
  }
}

ZorvikList<ZFoundFile, ZNullMutex>* ZVLoggerProxy::EnumerateOperationLogFiles() {
  const CStr text = LoggerCall("EnumerateOperationLogFiles", objectHandle_).SendForText();
  ZXMLDocument document;
  ParseReturn(document, text, "Error parsing operation log: %s", "ZVLoggerProxy::EnumerateOperationLogFiles");
  std::unique_ptr<ZorvikList<ZFoundFile, ZNullMutex>> list(new ZorvikList<ZFoundFile, ZNullMutex>());
  try {
    for (const ZXMLElement* child = document.GetRoot()->GetFirstChild(); child != nullptr;
         child = child->GetNextSibling()) {
      std::unique_ptr<ZFoundFile> file(new ZFoundFile());
      file->ReadXML(*child);
      list->Append(file.release());
    }
  } catch (...) {
    list->RemoveAll(true);
    throw;
  }
  return list.release();
}

OperationInfoList* ZVLoggerProxy::LoadOperationLog(const char* fileName) {
  LoggerCall call("LoadOperationLog", objectHandle_);
  call.Call().AddParam("filename", fileName == nullptr ? "" : fileName);
  return ReadOperationLog(call.SendForText(), "Error parsing operation log: %s", "ZVLoggerProxy::LoadOperationLog");
}

BackupLogList* ZVLoggerProxy::LoadBackupLog() {
  const CStr text = LoggerCall("LoadBackupLog", objectHandle_).SendForText();
  ZXMLDocument document;
  ParseReturn(document, text, "Unable to parse backup log: %s", "ZVLoggerProxy::LoadBackupLog");
  std::unique_ptr<BackupLogList> list(new BackupLogList());
  for (const ZXMLElement* child = document.GetRoot()->GetFirstChild(); child != nullptr;
       child = child->GetNextSibling()) {
    list->Append(ReadBackupLogEntry(*child));
  }
  return list.release();
}

OperationInfoList* ZVLoggerProxy::LoadBackupOperationLog(int32_t backupId) {
  LoggerCall call("LoadBackupOperationLog", objectHandle_);
  call.Call().AddIntParam("backupJobID", backupId);
  return ReadOperationLog(call.SendForText(), "Error parsing backup operation log: %s",
                          "ZVLoggerProxy::LoadBackupOperationLog");
}
