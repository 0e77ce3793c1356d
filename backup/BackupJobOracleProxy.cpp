#include "backup/BackupJobOracleProxy.h"

#include <memory>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "core/ZorvikTrace.h"

namespace {

// Performs "bjo." + method (with objectHandle when handle is not null) and
// answers the response.
std::unique_ptr<ZXRMethodResponse> CallOracle(const char* method, const int32_t* handle,
                                              void (*params)(ZXRMethodCall&, const void*) = nullptr,
                                              const void* context = nullptr) {
  ZXRMethodCall call((CStr("bjo.") + method).c_str());
  if (handle != nullptr) call.AddIntParam("objectHandle", *handle);
  if (params != nullptr) params(call, context);
  call.Finish();
  auto response = std::make_unique<ZXRMethodResponse>();
  GetTransport()->Perform(call, *response, ZXRTransport::kDefaultTimeout);
  return response;
}

// The settings document of one folder, as the service's oracle reads it.
CStr FolderDocument(const BackupDirectoryConfig& folder) {
  ZXMLDocument document;
  folder.SaveToXML(document.AddElement(nullptr, "document", nullptr), nullptr);
  return document.ToString();
}

}  // namespace

BackupJobOracleProxy::BackupJobOracleProxy(BackupJobConfig* jobConfig) {
  try {
    CStr text;
    {
      std::unique_ptr<BackupJobConfig> owned(jobConfig);
      text = owned->ToXMLString();
    }
    auto response = CallOracle(
        "Create", nullptr,
        [](ZXRMethodCall& call, const void* configuration) {
          call.AddParam("configuration", static_cast<const CStr*>(configuration)->c_str());
        },
        &text);
    handle_ = ZXRValue::IntFromValueXml(response->GetElementForParamByName("objectHandle"));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

BackupJobOracleProxy::~BackupJobOracleProxy() {
  try {
    CallOracle("Delete", &handle_);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "Error");
  }
}

void BackupJobOracleProxy::StartBackupEnumeration(const BackupDirectoryConfig& folder, bool countTypes) {
  try {
    struct Params {
      CStr document;
      bool countTypes;
    } params{FolderDocument(folder), countTypes};
    CallOracle(
        "StartBackupEnumeration", &handle_,
        [](ZXRMethodCall& call, const void* context) {
          const auto* p = static_cast<const Params*>(context);
          call.AddParam("configuration", p->document.c_str());
          call.AddBoolParam("count", p->countTypes);
        },
        &params);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupJobOracleProxy::CancelBackupEnumeration() {
  try {
    CallOracle("CancelBackupEnumeration", &handle_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupJobOracleProxy::GetEnumerationCounts(int32_t& fileCount, int64_t& byteCount) {
  try {
    auto response = CallOracle("GetEnumerationCounts", &handle_);
    fileCount = ZXRValue::IntFromValueXml(response->GetElementForParamByName("count"));
    byteCount = ZXRValue::Int64FromValueXml(response->GetElementForParamByName("size"));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupJobOracleProxy::BackupEnumerationActive() {
  try {
    auto response = CallOracle("BackupEnumerationActive", &handle_);
    return ZXRValue::BoolFromValueXml(response->GetElementForParamByName("return"));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
