#include "backup/BackupSelectionProxy.h"

#include <cstring>
#include <utility>

#include "backup/IBackupSelectionView.h"
#include "backup/ZFoundBackupFileList.h"
#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikTrace.h"

namespace {

constexpr const char* kRemoteMethodPrefix = "backupsel.";
constexpr const char* kRemoteMountPathSeparator = "|";

void Perform(ZXRMethodCall& call, ZXRMethodResponse& response) {
  call.Finish();
  GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
}

// A failure of an operation that reports instead of throwing.
void ReportFailure(ZVException& e, const char* file, int32_t line, const char* function) {
  e.AddStackFrame(file, line, function);
  ZREPORT(2, 2, e, "Error");
}

// The typed members of an event's "struct" payload.
class EventStruct {
 public:
  explicit EventStruct(const ZXMLElement& event) {
    const ZXMLElement* element = event.FindChild("struct");
    if (element == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Event has no struct");
    members_.DeserializeFrom(element);
  }
  int32_t Int(const char* name) { return members_.LookupValue(name)->GetInt(); }
  int64_t Int64(const char* name) { return members_.LookupValue(name)->GetInt64(); }
  bool Bool(const char* name) { return members_.LookupValue(name)->GetBool(); }
  CStr String(const char* name) { return members_.LookupValue(name)->GetString(); }
  bool Has(const char* name) {
    try {
      members_.SafeLookup(name);
      return true;
    } catch (const ZVException&) {
      return false;
    }
  }
  ZXRValue* Value(const char* name) { return members_.LookupValue(name); }

 private:
  ZXRStruct members_;
};

int32_t NumberOf(const ZXMLElement& event) { return ZXRValue::ParseInt32(event.GetText().c_str()); }

void AddStringArrayParam(ZXRMethodCall& call, const char* name, const ZorvikStringArray& strings) {
  call.AddValueParam(name, ZXRValue(strings));
}

}  // namespace

BackupSelectionProxy* BackupSelectionProxy::Create() {
  try {
    ZXRMethodCall call("backupsel.Create");
    ZXRMethodResponse response;
    Perform(call, response);
    const int32_t handle = ZXRValue::IntFromValueXml(response.GetElementForParamByName("objectHandle"));
    return new BackupSelectionProxy(handle);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

BackupSelectionProxy::~BackupSelectionProxy() {
  try {
    Call("Delete", nullptr);
  } catch (ZVException& e) {
    ReportFailure(e, __FILE__, __LINE__, ZV_FUNCTION_NAME);
  }
  std::lock_guard<std::mutex> hold(queueLock_);
  queue_.clear();
}

std::unique_ptr<ZXRMethodResponse> BackupSelectionProxy::Call(const char* method, const Params& params) {
  ZXRMethodCall call((CStr(kRemoteMethodPrefix) + method).c_str());
  call.AddIntParam("objectHandle", handle_);
  if (params) params(call);
  auto response = std::make_unique<ZXRMethodResponse>();
  Perform(call, *response);
  return response;
}

void BackupSelectionProxy::CallLogged(const char* method, const Params& params) {
  try {
    Call(method, params);
  } catch (ZVException& e) {
    ReportFailure(e, __FILE__, __LINE__, (CStr("BackupSelectionProxy::") + method).c_str());
  }
}

void BackupSelectionProxy::OnFile(const char*, const ZFoundFile&, ExclusionReason, bool&) {
  ZV_THROW(xNotSupported, "%s", "Should not be called in the proxy.");
}

bool BackupSelectionProxy::OnDirectory(const char*, const ZFoundFile&, ExclusionReason, bool&) {
  ZV_THROW(xNotSupported, "%s", "Should not be called in the proxy.");
}

void BackupSelectionProxy::Init(IBackupSelectionView* view, BackupJobConfig* config, std::vector<CStr> mountPaths,
                                const CStr& systemUsername) {
  std::unique_ptr<BackupJobConfig> owned(config);
  view_ = view;
  try {
    ZorvikStringArray paths;
    for (const CStr& path : mountPaths) paths.Add(path);
    const CStr text = owned->ToXMLString();
    owned.reset();
    Call("Init", [&](ZXRMethodCall& call) {
      call.AddParam("configuration", text.c_str());
      call.AddParam("mountPaths", paths.Join(kRemoteMountPathSeparator).c_str());
      call.AddParam("systemUsername", systemUsername.c_str());
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

BackupJobConfig* BackupSelectionProxy::CreateBackupJobConfig() {
  try {
    std::unique_ptr<ZXRMethodResponse> response = Call("CreateBackupJobConfig", nullptr);
    return BackupJobConfig::CreateFromXML(response->GetStringParam("configuration"));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupSelectionProxy::ExpandPlaceholderParent(int32_t nodeID) {
  CallLogged("ExpandPlaceholderParent", [&](ZXRMethodCall& call) { call.AddIntParam("nodeID", nodeID); });
}

void BackupSelectionProxy::ExpandPath(const CStr& path) {
  CallLogged("ExpandPath", [&](ZXRMethodCall& call) { call.AddParam("path", path.c_str()); });
}

void BackupSelectionProxy::OnSelectedNodeChanged(int32_t nodeID, bool refreshFileList) {
  CallLogged("OnSelectedNodeChanged", [&](ZXRMethodCall& call) {
    call.AddIntParam("nodeID", nodeID);
    call.AddBoolParam("resfreshFileList", refreshFileList);  // the wire's spelling
  });
}

void BackupSelectionProxy::OnNodeChecked(int32_t nodeID) {
  CallLogged("OnNodeChecked", [&](ZXRMethodCall& call) { call.AddIntParam("nodeID", nodeID); });
}

void BackupSelectionProxy::OnFileChecked(const char* fileName) {
  CallLogged("OnFileChecked", [&](ZXRMethodCall& call) { call.AddParam("filename", fileName); });
}

void BackupSelectionProxy::OnFileTypeChecked(const char* typeName) {
  // The type's key travels as "filename".
  CallLogged("OnFileTypeChecked", [&](ZXRMethodCall& call) { call.AddParam("filename", typeName); });
}

void BackupSelectionProxy::OnBackupOptionsChanged(int32_t nodeID, int32_t includeType, bool includeSubdirs) {
  CallLogged("OnBackupOptionsChanged", [&](ZXRMethodCall& call) {
    call.AddIntParam("nodeID", nodeID);
    call.AddIntParam("includeType", includeType);
    call.AddBoolParam("includeSubdirs", includeSubdirs);
  });
}

void BackupSelectionProxy::OnBackupAdvancedOptionsChanged(int32_t nodeID, const CStr& basePath,
                                                          const ZorvikStringArray& folderWildcards,
                                                          const ZorvikStringArray& fileWildcards,
                                                          bool backupUnchanged) {
  CallLogged("OnBackupAdvancedOptionsChanged", [&](ZXRMethodCall& call) {
    call.AddIntParam("nodeID", nodeID);
    call.AddParam("path", basePath.c_str());
    AddStringArrayParam(call, "folderWildcards", folderWildcards);
    AddStringArrayParam(call, "fileWildcards", fileWildcards);
    call.AddBoolParam("backupUnchanged", backupUnchanged);
  });
}

void BackupSelectionProxy::OnFolderExcludedChanged(int32_t nodeID, bool excluded) {
  CallLogged("OnFolderExcludedChanged", [&](ZXRMethodCall& call) {
    call.AddIntParam("nodeID", nodeID);
    call.AddBoolParam("excluded", excluded);
  });
}

void BackupSelectionProxy::AddNetworkShare(const CStr& path, const CStr& userName, const CStr& password) {
  CallLogged("AddNetworkShare", [&](ZXRMethodCall& call) {
    call.AddParam("path", path.c_str());
    call.AddParam("username", userName.c_str());
    call.AddParam("password", password.c_str());
  });
}

void BackupSelectionProxy::UpdateNetworkShare(const CStr& path, const CStr& userName, const CStr& password) {
  // An empty password keeps the one the service stores.
  CallLogged("UpdateNetworkShare", [&](ZXRMethodCall& call) {
    call.AddParam("path", path.c_str());
    call.AddParam("username", userName.c_str());
    call.AddParam("password", password.c_str());
  });
}

void BackupSelectionProxy::ThinkBackground() {
  try {
    std::unique_ptr<ZXRMethodResponse> response = Call("Think", nullptr);
    if (!response->ContainsParam("events")) return;
    std::lock_guard<std::mutex> hold(queueLock_);
    queue_.push_back(std::move(response));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

size_t BackupSelectionProxy::GetQueuedReplyCount() {
  std::lock_guard<std::mutex> hold(queueLock_);
  return queue_.size();
}

void BackupSelectionProxy::ThinkForeground() {
  for (;;) {
    std::unique_ptr<ZXRMethodResponse> reply;
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      if (queue_.empty()) return;
      reply = std::move(queue_.front());
      queue_.pop_front();
    }
    // Replayed outside the lock, so ThinkBackground can append meanwhile.
    ReplayReply(*reply);
  }
}

void BackupSelectionProxy::ReplayReply(ZXRMethodResponse& reply) {
  try {
    const ZXMLElement* events = reply.GetElementForParamByName("events");
    for (const ZXMLElement* event = events->GetFirstChild(); event != nullptr; event = event->GetNextSibling()) {
      ReplayEvent(*event);
    }
  } catch (ZVException& e) {
    // The rest of this reply is dropped; the next one is replayed.
    ReportFailure(e, __FILE__, __LINE__, ZV_FUNCTION_NAME);
  }
}

void BackupSelectionProxy::ReplayEvent(const ZXMLElement& event) {
  const CStr type(event.GetAttribute("type", ""));
  ZV_ASSERT_TEXT(view_ != nullptr, "NULL != view");
  IBackupSelectionView& view = *view_;
  if (type == "AddFolderTreeNode") {
    EventStruct s(event);
    view.AddFolderTreeNode(s.Int("nodeID"), s.Int("parent"), s.Int("type"), s.String("name").c_str(),
                           s.String("path").c_str(), s.Bool("placeholder"), s.Int("checkState"),
                           s.Int("folderType"), s.String("data").c_str());
  } else if (type == "ExpandDefaultTreeNode") {
    view.ExpandDefaultTreeNode();
  } else if (type == "SelectTreeNode") {
    EventStruct s(event);
    view.SelectTreeNode(s.Int("nodeID"));
  } else if (type == "SetBackupView") {
    view.SetBackupView(NumberOf(event));
  } else if (type == "SetBackupOptionsIncludeType") {
    EventStruct s(event);
    const bool includeSubdirs = s.Bool("includeSubdirs");
    view.SetBackupOptionsIncludeType(s.Int("includeType"), includeSubdirs);
  } else if (type == "SetBackupOptionsExcludeFolder") {
    view.SetBackupOptionsExcludeFolder(NumberOf(event) == 1);
  } else if (type == "SetBackupOptionsNetworkShareLogin") {
    EventStruct s(event);
    // The service never sends a password; it says whether it stores one.
    const CStr password = s.String("password");
    const CStr userName = s.String("username");
    const bool stored = s.Has("passwordStored") ? s.Bool("passwordStored") : !password.IsEmpty();
    view.SetBackupOptionsNetworkShareLogin(userName.c_str(), stored);
  } else if (type == "SetBackupOptionsExcludedReason") {
    view.SetBackupOptionsExcludedReason(NumberOf(event));
  } else if (type == "SetFolderTreeNodeCheckState") {
    EventStruct s(event);
    const int32_t checkState = s.Int("checkState");
    view.SetFolderTreeNodeCheckState(s.Int("nodeID"), checkState);
  } else if (type == "AddFile") {
    EventStruct s(event);
    const int32_t checkState = s.Int("checkState");
    const int64_t size = s.Int64("size");
    view.AddFile(s.String("filename").c_str(), size, checkState);
  } else if (type == "AddFiles") {
    const ZXMLElement* element = event.FindChild("struct");
    if (element == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Event has no struct");
    ZFoundBackupFileList files;
    files.DeserializeFrom(element);
    view.AddFiles(files);
  } else if (type == "ClearFileList") {
    view.ClearFileList();
  } else if (type == "SetFileCheckState") {
    EventStruct s(event);
    const int32_t checkState = s.Int("checkState");
    view.SetFileCheckState(s.String("filename").c_str(), checkState);
  } else if (type == "UpdateFileTypeCount") {
    EventStruct s(event);
    ZorvikStringArray extensions;
    s.Value("list")->GetStringArray(extensions);
    const int64_t size = s.Int64("size");
    const int32_t count = s.Int("count");
    view.UpdateFileTypeCount(s.String("filename").c_str(), count, size, &extensions);
  } else if (type == "UpdateFileTypeChecked") {
    EventStruct s(event);
    const int32_t checkState = s.Int("checkState");
    view.UpdateFileTypeChecked(s.String("filename").c_str(), checkState);
  } else if (type == "ClearTypesList") {
    view.ClearTypesList();
  } else if (type == "CollapseToPlaceholder") {
    view.CollapseToPlaceholder(NumberOf(event));
  } else if (type == "DisplayErrorMessage") {
    EventStruct s(event);
    const CStr name = s.String("name");
    view.DisplayErrorMessage(s.String("message").c_str(), name.c_str());
  } else {
    ZV_THROW(xNotSupported, "event %s unknown", type.c_str());
  }
}

void BackupSelectionProxy::GetBackupAdvancedOptions(int32_t nodeID, CStr& basePath,
                                                    ZorvikStringArray& folderWildcards,
                                                    ZorvikStringArray& fileWildcards, bool& backupUnchanged) {
  std::unique_ptr<ZXRMethodResponse> response;
  try {
    response = Call("GetBackupAdvancedOptions", [&](ZXRMethodCall& call) { call.AddIntParam("nodeID", nodeID); });
  } catch (ZVException& e) {
    ReportFailure(e, __FILE__, __LINE__, ZV_FUNCTION_NAME);
    // Reading below then fails: a failed call's reply has no "path".
    response = std::make_unique<ZXRMethodResponse>();
    response->Deserialize("<?xml version=\"1.0\"?><methodResponse><params></params></methodResponse>");
  }
  basePath = response->GetStringParam("path");
  for (auto [name, out] : {std::pair<const char*, ZorvikStringArray*>{"folderWildcards", &folderWildcards},
                           std::pair<const char*, ZorvikStringArray*>{"fileWildcards", &fileWildcards}}) {
    std::unique_ptr<ZXRValue> value(ZXRValue::Deserialize(response->GetElementForParamByName(name)));
    value->GetStringArray(*out);
  }
  backupUnchanged = ZXRValue::BoolFromValueXml(response->GetElementForParamByName("backupUnchanged"));
}

std::vector<CommonFolderInfo> BackupSelectionProxy::GetPlatformCommonFoldersList(const char* userName) {
  std::unique_ptr<ZXRMethodResponse> response;
  try {
    response = Call("GetPlatformCommonFoldersList",
                    [&](ZXRMethodCall& call) { call.AddParam("username", userName != nullptr ? userName : ""); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  std::vector<CommonFolderInfo> folders;
  try {
    std::unique_ptr<ZXRValue> value(ZXRValue::Deserialize(response->GetElementForParamByName("folders")));
    ZXRValueArray* elements = value->GetArray();
    for (int32_t i = 0; i < elements->GetCount(); ++i) {
      ZXRStruct* members = elements->GetAt(i)->GetStruct();
      CommonFolderInfo info;
      info.path = members->LookupValue("path")->GetString();
      info.displayName = members->LookupValue("displayName")->GetString();
      info.folderType = members->LookupValue("ftype")->GetInt();
      folders.push_back(info);
    }
  } catch (ZVException& e) {
    // What was read so far is answered.
    ReportFailure(e, __FILE__, __LINE__, ZV_FUNCTION_NAME);
  }
  return folders;
}
