#include "backup/RemoteSelectionView.h"

#include "backup/ZFoundBackupFileList.h"
#include "core/ZXRSerializable.h"
#include "core/ZXRValue.h"
#include "core/ZorvikStringArray.h"

namespace {

CStr StructText(ZXRStruct& members) {
  CStr text;
  members.SerializeTo(text);
  return text;
}

CStr NumberText(int32_t value) { return CStrFormat("%d", value); }

}  // namespace

int32_t RemoteSelectionView::AddFolderTreeNode(int32_t nodeID, int32_t parentID, int32_t nodeKind, const char* name,
                                               const char* path, bool placeholder, int32_t checkState,
                                               int32_t folderType, const char* data) {
  // Members in this fixed order: readers of older monitors walk them in order.
  CStr text("<struct>");
  ZXRWriteIntMember(text, "nodeID", nodeID);
  ZXRWriteIntMember(text, "parent", parentID);
  ZXRWriteIntMember(text, "type", nodeKind);
  ZXRWriteStringMember(text, "name", name != nullptr ? name : "");
  ZXRWriteStringMember(text, "path", path != nullptr ? path : "");
  ZXRWriteBoolMember(text, "placeholder", placeholder);
  ZXRWriteIntMember(text, "checkState", checkState);
  ZXRWriteIntMember(text, "folderType", folderType);
  ZXRWriteStringMember(text, "data", data != nullptr ? data : "");
  text.Append("</struct>");
  Append("AddFolderTreeNode", text.c_str(), false);
  return nodeID;
}

void RemoteSelectionView::AddFile(const char* fileName, int64_t size, int32_t checkState) {
  CStr text("<struct>");
  ZXRWriteStringMember(text, "filename", fileName != nullptr ? fileName : "");
  ZXRWriteInt64Member(text, "size", size);
  ZXRWriteIntMember(text, "checkState", checkState);
  text.Append("</struct>");
  Append("AddFile", text.c_str(), false);
}

void RemoteSelectionView::AddFiles(const ZFoundBackupFileList& files) {
  // The batch is written straight into its event: a batch of 100,000 files
  // is tens of MB.
  CStr text = BeginEvent("AddFiles");
  files.SerializeTo(text);
  AppendBegun(text);
}

void RemoteSelectionView::ExpandDefaultTreeNode() { Append("ExpandDefaultTreeNode", "", false); }

void RemoteSelectionView::SelectTreeNode(int32_t nodeID) {
  ZXRStruct members;
  members.AddIntMember("nodeID", nodeID);
  Append("SelectTreeNode", StructText(members).c_str(), false);
}

void RemoteSelectionView::SetBackupView(int32_t viewCode) {
  Append("SetBackupView", NumberText(viewCode).c_str(), false);
}

void RemoteSelectionView::SetBackupOptionsExcludedReason(int32_t reason) {
  Append("SetBackupOptionsExcludedReason", NumberText(reason).c_str(), false);
}

void RemoteSelectionView::SetBackupOptionsIncludeType(int32_t includeType, bool includeSubdirs) {
  ZXRStruct members;
  members.AddIntMember("includeType", includeType);
  members.AddBoolMember("includeSubdirs", includeSubdirs);
  Append("SetBackupOptionsIncludeType", StructText(members).c_str(), false);
}

void RemoteSelectionView::SetBackupOptionsExcludeFolder(bool excluded) {
  Append("SetBackupOptionsExcludeFolder", excluded ? "1" : "0", false);
}

void RemoteSelectionView::SetBackupOptionsNetworkShareLogin(const char* userName, bool passwordStored) {
  ZXRStruct members;
  members.AddStringMember("username", userName);
  members.AddStringMember("password", "");  // kept for the struct's shape; never filled
  members.AddBoolMember("passwordStored", passwordStored);
  Append("SetBackupOptionsNetworkShareLogin", StructText(members).c_str(), false);
}

void RemoteSelectionView::CollapseToPlaceholder(int32_t nodeID) {
  Append("CollapseToPlaceholder", NumberText(nodeID).c_str(), false);
}

void RemoteSelectionView::SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) {
  ZXRStruct members;
  members.AddIntMember("nodeID", nodeID);
  members.AddIntMember("checkState", checkState);
  Append("SetFolderTreeNodeCheckState", StructText(members).c_str(), false);
}

void RemoteSelectionView::SetFileCheckState(const char* fileName, int32_t checkState) {
  ZXRStruct members;
  members.AddStringMember("filename", fileName);
  members.AddIntMember("checkState", checkState);
  Append("SetFileCheckState", StructText(members).c_str(), false);
}

void RemoteSelectionView::UpdateFileTypeCount(const char* typeName, int32_t count, int64_t totalSize,
                                              const ZorvikStringArray* extensions) {
  ZXRStruct members;
  members.AddStringMember("filename", typeName);
  members.AddIntMember("count", count);
  members.AddInt64Member("size", totalSize);
  const ZorvikStringArray none;
  members.AddMember("list", new ZXRValue(extensions != nullptr ? *extensions : none));
  Append("UpdateFileTypeCount", StructText(members).c_str(), false);
}

void RemoteSelectionView::UpdateFileTypeChecked(const char* typeName, int32_t checkState) {
  ZXRStruct members;
  members.AddStringMember("filename", typeName);
  members.AddIntMember("checkState", checkState);
  Append("UpdateFileTypeChecked", StructText(members).c_str(), false);
}

void RemoteSelectionView::ClearFileList() { Append("ClearFileList", "", false); }

void RemoteSelectionView::ClearTypesList() { Append("ClearTypesList", "", false); }

void RemoteSelectionView::DisplayErrorMessage(const char* message, const char* title) {
  ZXRStruct members;
  members.AddStringMember("message", message);
  members.AddStringMember("name", title);
  Append("DisplayErrorMessage", StructText(members).c_str(), false);
}
