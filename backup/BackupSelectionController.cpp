// The backup selection controller: tree, file lists, checks and options.
#include "backup/BackupSelectionController.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "backup/BackupDirectorySearch.h"
#include "backup/BackupSelectionTypes.h"
#include "config/BackupJobConfig.h"
#include "core/ZFileFinder.h"
#include "core/ZVException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr const char* kMethodPrefix = "backupsel.";
constexpr const char* kMountPathSeparator = "|";
constexpr const char* kLocalDriveName = "Local Drive";
constexpr std::string_view kFontsSuffixUpper = "Fonts";
constexpr std::string_view kFontsSuffixLower = "fonts";
constexpr std::string_view kUncPrefix = "\\\\";

constexpr const char* kWildcardFolderMessage =
    "The folder you selected has been excluded by a wildcard filter on the parent folder.\n"
    "You must change the wildcard filter to backup this folder.";
constexpr const char* kParentExcludedFolderMessage =
    "The folder you selected has been excluded because a parent folder is excluded.\n"
    "You must remove the parent folder exclusion to backup this folder.";
constexpr const char* kUnableToAddFolder = "Unable to add folder to backup";
constexpr const char* kEntireDriveMessage =
    "You are choosing to backup an entire drive. You may wish to consider a more narrowly focused backup.";
constexpr const char* kEntireDriveTitle = "Backup Entire Drive";
constexpr const char* kWildcardFileMessage =
    "This file is excluded based on a wildcard filter.\nYou must remove the wildcard filter to backup this file.";
constexpr const char* kTypeFileMessage =
    "This file is excluded because it is not in the list of file types included in your backup.\n"
    "You must remove add this type of file to your list of file types to backup.";
constexpr const char* kParentExcludedFileMessage =
    "The file you selected has been excluded because a parent folder is excluded.\n"
    "You must remove the parent folder exclusion to backup this file.";
constexpr const char* kUnableToAddFile = "Unable to add file to backup";
constexpr const char* kGroupCheckedMessage =
    "This file type is selected because you have selected %s, it cannot be unchecked by itself";
constexpr const char* kUnableToUncheck = "Unable to uncheck";

bool IsTypeList(int32_t includeType) { return includeType == onlyFileTypes || includeType == allExceptFileTypes; }

bool IsUncPath(const CStr& path) { return path.View().starts_with(kUncPrefix); }

bool IsExistingFolder(const CStr& path) {
  const uint32_t attributes = GetFileAttributesUTF8(path.c_str());
  return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory) != 0;
}

bool EndsInFonts(const CStr& path) {
  const std::string_view view = path.View();
  return view.ends_with(kFontsSuffixUpper) || view.ends_with(kFontsSuffixLower);
}

// The text with its first character upper-cased (ASCII letters only; names
// are shown, never looked up, in this form).
CStr CapitalizeFirst(const CStr& text) {
  std::string copy(text.View());
  if (!copy.empty() && copy[0] >= 'a' && copy[0] <= 'z') copy[0] = static_cast<char>(copy[0] - 'a' + 'A');
  return CStr(copy);
}

// The name a listed folder shows: its display name, else its last component.
CStr FolderDisplayName(const CommonFolderInfo& info) {
  if (!info.displayName.IsEmpty()) return info.displayName;
  const std::string_view path = info.path.View();
  const size_t slash = path.rfind(kPathSeparator);
  return CStr(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Drops every entry whose path equals or lies below another entry's; of two
// equal paths the later one stays.
void RemoveNestedFolders(std::vector<CommonFolderInfo>& list) {
  std::vector<CommonFolderInfo> kept;
  for (size_t i = 0; i < list.size(); ++i) {
    bool nested = false;
    for (size_t j = 0; j < list.size() && !nested; ++j) {
      if (i == j) continue;
      const bool equal = list[i].path == list[j].path;
      nested = equal ? j > i : IsPathUnder(list[j].path, list[i].path, kPathSeparator);
    }
    if (!nested) kept.push_back(list[i]);
  }
  list.swap(kept);
}

// Reads an array-of-strings parameter.
void ReadStringArrayParam(const ZXRMethodCall& call, const char* name, ZorvikStringArray& out) {
  std::unique_ptr<ZXRValue> value(ZXRValue::Deserialize(call.GetElementForParamByName(name)));
  value->GetStringArray(out);
}

int32_t IntParam(const ZXRMethodCall& call, const char* name) {
  return ZXRValue::IntFromValueXml(call.GetElementForParamByName(name));
}

bool BoolParam(const ZXRMethodCall& call, const char* name) {
  return ZXRValue::BoolFromValueXml(call.GetElementForParamByName(name));
}

}  // namespace

BackupSelectionController::BackupSelectionController(SelectionPlatform platform) : platform_(std::move(platform)) {}

BackupSelectionController::~BackupSelectionController() = default;

BackupJobOracle& BackupSelectionController::Oracle() {
  BackupJobOracle* oracle = oracle_.get();
  ZV_ASSERT(NULL != oracle);
  return *oracle;
}

int32_t BackupSelectionController::AddNode(int32_t parentID, int32_t kind, const char* name, const char* path,
                                           bool placeholder, int32_t checkState, int32_t folderType,
                                           const char* data) {
  ++nodeCount_;
  dualView_->AddFolderTreeNode(nodeCount_, parentID, kind, name, path, placeholder, checkState, folderType, data);
  return nodeCount_;
}

// --- set-up and result --------------------------------------------------------------------

void BackupSelectionController::Init(IBackupSelectionView* view, BackupJobConfig* config,
                                     std::vector<CStr> mountPaths, const CStr& systemUsername) {
  std::unique_ptr<BackupJobConfig> owned(config);
  // A controller is set up once: a second Init would hand out ids the
  // mirror already holds.
  ZV_ASSERT(NULL == oracle_ && NULL != config && NULL != view);
  mountPaths_ = std::move(mountPaths);
  dualView_ = std::make_unique<DualBackupSelectionView>(&localView_, view);
  oracle_ = std::make_unique<BackupJobOracle>(owned.release());

  hasOtherUsers_ = HasOtherUsers(systemUsername);
  if (hasOtherUsers_) otherUsersNodeID_ = AddNode(0, snkOtherUsers, "Other Users", "", true, 0, sftPlain, nullptr);
  allFoldersNodeID_ = AddNode(0, snkAllFolders, "All Folders", "", true, 0, sftPlain, nullptr);
  dualView_->ExpandDefaultTreeNode();
}

BackupJobConfig* BackupSelectionController::CreateBackupJobConfig() {
  BackupJobOracle* oracle = oracle_.get();
  ZV_ASSERT(NULL != oracle);
  oracle->RemoveUnusedNetworkShares();
  return new BackupJobConfig(oracle->GetJobConfig(), false);
}

bool BackupSelectionController::HasOtherUsers(const CStr& systemUsername) {
  const bool administrator = platform_.isAdministrator != nullptr ? platform_.isAdministrator() : IsUserAdministrator();
  if (!administrator) return false;
  ZorvikStringArray sids;
  EnumerateUserProfileSIDs(sids);
  if (sids.GetCount() < 2) return false;
  for (int32_t i = 0; i < sids.GetCount(); ++i) {
    const CStr sid = *sids.GetAt(i);
    if (sid == systemUsername) continue;
    int32_t found = 0;
    for (const CommonFolderInfo& info : GetPlatformCommonFoldersList(sid.c_str())) {
      if (EndsInFonts(info.path) || !IsExistingFolder(info.path)) continue;
      ++found;
      ZTRACE(5, "Found user folder: %!", info.path);
    }
    if (found < 2) return false;
  }
  return true;
}

std::vector<CommonFolderInfo> BackupSelectionController::GetPlatformCommonFoldersList(const char* sid) {
  return ListPlatformCommonFolders(sid);
}

bool BackupSelectionController::IsProfileSID(const char* sid) const {
  ZorvikStringArray sids;
  EnumerateUserProfileSIDs(sids);
  return sid != nullptr && sids.Find(sid) >= 0;
}

// --- the tree ------------------------------------------------------------------------------

void BackupSelectionController::ExpandPlaceholderParent(int32_t nodeID) { ExpandNode(nodeID, true); }

void BackupSelectionController::ExpandNode(int32_t nodeID, bool withPlaceholders) {
  SelectionTreeNode* node = nodeID == 0 ? nullptr : localView_.FindNode(nodeID);
  if (node == nullptr) return;
  // Listing again must not show a child twice (ExpandPath walks nodes the
  // dialog may have opened already): the old children go first.
  if (!node->children.IsEmpty()) dualView_->CollapseToPlaceholder(nodeID);
  switch (node->nodeType) {
    case snkOtherUsers:
      if (allFoldersNodeID_ >= 0) dualView_->CollapseToPlaceholder(allFoldersNodeID_);
      ListOtherUsers(nodeID, withPlaceholders);
      break;
    case snkAllFolders:
      if (otherUsersNodeID_ >= 0) dualView_->CollapseToPlaceholder(otherUsersNodeID_);
      ListDrivesAndShares(nodeID, withPlaceholders);
      break;
    case snkUserProfile:
      ListUserFolders(nodeID, node->data, withPlaceholders);
      break;
    case snkFolder:
      ListSubfolders(*node, withPlaceholders);
      break;
    default:
      break;
  }
  if (node->nodeType == snkFolder) RefreshNodeState(node);
  for (SelectionTreeNode* child = node->children.GetHead(); child != nullptr; child = node->children.Next(child)) {
    UpdateCheckStates(child, false);
  }
}

void BackupSelectionController::ListDrivesAndShares(int32_t parentID, bool withPlaceholders) {
  for (const LocalDrive& drive : EnumerateLocalDrives(platform_.volumes, mountPaths_)) {
    const CStr name = CStrFormat("%! (%!)", drive.label.IsEmpty() ? CStr(kLocalDriveName) : drive.label,
                                 drive.mountPoint);
    AddNode(parentID, snkFolder, name.c_str(), drive.mountPoint.c_str(), withPlaceholders, fsNotBackedUp, sftDrive,
            nullptr);
  }
  networkSharesNodeID_ = AddNode(parentID, snkNetworkShares, "Network Shares", "", false, 0, sftPlain, nullptr);
  std::unique_ptr<ZorvikStringArray> roots(Oracle().GetNetworkShareRoots());
  for (int32_t i = 0; i < roots->GetCount(); ++i) {
    const CStr root = *roots->GetAt(i);
    AddNode(networkSharesNodeID_, snkFolder, root.c_str(), root.c_str(), withPlaceholders, fsNotBackedUp, sftPlain,
            nullptr);
  }
}

void BackupSelectionController::ListOtherUsers(int32_t parentID, bool withPlaceholders) {
  ZorvikStringArray sids;
  EnumerateUserProfileSIDs(sids);
  for (int32_t i = 0; i < sids.GetCount(); ++i) {
    const CStr sid = *sids.GetAt(i);
    CStr name = LookupAccountBySID(sid.c_str(), true);
    if (name.IsEmpty()) continue;
    name = CapitalizeFirst(name);
    AddNode(parentID, snkUserProfile, name.c_str(), "", withPlaceholders, 0, sftPlain, sid.c_str());
  }
}

void BackupSelectionController::ListUserFolders(int32_t parentID, const CStr& sid, bool withPlaceholders) {
  std::vector<CommonFolderInfo> list = GetPlatformCommonFoldersList(sid.c_str());
  RemoveNestedFolders(list);
  for (const CommonFolderInfo& info : list) {
    if (!IsExistingFolder(info.path)) continue;
    AddNode(parentID, snkFolder, FolderDisplayName(info).c_str(), info.path.c_str(),
            withPlaceholders && HasSubdirectory(info.path), fsNotBackedUp, info.folderType, nullptr);
  }
}

void BackupSelectionController::ListSubfolders(const SelectionTreeNode& parent, bool withPlaceholders) {
  const CStr folder = parent.path;
  const int32_t parentID = parent.nodeID;
  if (IsUncPath(folder)) {
    // Shares cannot be reached on this system: the connection attempt is
    // made as for any unreachable share, and the listing finds nothing.
    if (const NetworkShareConfig* share = Oracle().GetJobConfig().FindNetworkShare(folder.c_str())) {
      NetAddConnectionUTF8(folder.c_str(), share->username.GetValue().c_str(), share->password.GetValue().c_str());
    }
    return;
  }
  if (folder.IsEmpty() || folder.c_str()[0] != kPathSeparator) return;

  // Folders are shown sorted by name (the directory's own order is
  // arbitrary here).
  std::vector<CStr> names;
  ZFileFinder finder;
  for (ZFoundFile* entry = finder.FindFirst(folder.c_str(), "*", true, false); entry != nullptr;
       entry = finder.FindNext()) {
    if (entry->IsDirectory() && !entry->IsReparsePoint()) names.emplace_back(entry->fileName);
  }
  std::sort(names.begin(), names.end(), [](const CStr& a, const CStr& b) { return a.View() < b.View(); });

  std::unique_ptr<DriveFolderFilter> filter;
  if (parent.isDrive) filter = std::make_unique<DriveFolderFilter>(platform_.volumes, folder);
  for (const CStr& name : names) {
    const CStr child = JoinPath(folder, name.c_str(), true);
    if (filter != nullptr && filter->Hides(name.c_str(), child)) continue;
    AddNode(parentID, snkFolder, name.c_str(), child.c_str(), withPlaceholders, fsNotBackedUp, sftPlain, nullptr);
  }
}

void BackupSelectionController::RefreshNodeState(SelectionTreeNode* node) {
  if (node->nodeType != snkFolder) return;
  const int32_t state = Oracle().GetFolderState(node->path);
  if (state != node->checkState) dualView_->SetFolderTreeNodeCheckState(node->nodeID, state);
}

void BackupSelectionController::UpdateCheckStates(SelectionTreeNode* node, bool withAncestors) {
  if (withAncestors) {
    for (SelectionTreeNode* up = node->parent; up != nullptr; up = up->parent) RefreshNodeState(up);
  }
  RefreshNodeState(node);
  for (SelectionTreeNode* child = node->children.GetHead(); child != nullptr; child = node->children.Next(child)) {
    UpdateCheckStates(child, false);
  }
}

SelectionTreeNode* BackupSelectionController::FindPathInChildren(const CStr& target, SelectionTreeNode* start) {
  SelectionTreeNode* current = start;
  while (current != nullptr) {
    ExpandNode(current->nodeID, true);
    // Drives nest here ("/" holds every other mount point): the child with
    // the longest path that holds the target wins, the first of equal ones.
    SelectionTreeNode* found = nullptr;
    for (SelectionTreeNode* child = current->children.GetHead(); child != nullptr;
         child = current->children.Next(child)) {
      if (!child->path.IsEmpty() && IsPathUnder(child->path, target, kPathSeparator) &&
          (found == nullptr || child->path.Length() > found->path.Length())) {
        found = child;
      }
    }
    if (found == nullptr || found->path.Length() == target.Length()) return found;
    current = found;
  }
  return nullptr;
}

void BackupSelectionController::ExpandPath(const CStr& path) {
  Oracle();
  if (hasOtherUsers_) {
    ExpandNode(otherUsersNodeID_, false);
    SelectionTreeNode* users = localView_.FindNode(otherUsersNodeID_);
    for (SelectionTreeNode* user = users != nullptr ? users->children.GetHead() : nullptr; user != nullptr;
         user = users->children.Next(user)) {
      if (SelectionTreeNode* hit = FindPathInChildren(path, user)) {
        dualView_->SelectTreeNode(hit->nodeID);
        return;
      }
      dualView_->CollapseToPlaceholder(user->nodeID);
    }
  }
  if (SelectionTreeNode* hit = FindPathInChildren(path, localView_.FindNode(allFoldersNodeID_))) {
    dualView_->SelectTreeNode(hit->nodeID);
  }
}

// --- the selected folder -------------------------------------------------------------------

SelectionTreeNode* BackupSelectionController::FindFolderNode(int32_t nodeID) {
  SelectionTreeNode* node = nodeID == 0 ? nullptr : localView_.FindNode(nodeID);
  return node != nullptr && node->nodeType == snkFolder ? node : nullptr;
}

void BackupSelectionController::OnSelectedNodeChanged(int32_t nodeID, bool refreshFileList) {
  Oracle();
  SelectionTreeNode* node = nodeID == 0 ? nullptr : localView_.FindNode(nodeID);
  if (node == nullptr) return;
  selectedNodeID_ = nodeID;
  switch (node->nodeType) {
    case snkOtherUsers:
    case snkUserProfile:
      dualView_->SetBackupView(bvcUsers);
      break;
    case snkAllFolders:
      dualView_->SetBackupView(bvcAllFolders);
      break;
    case snkNetworkShares:
      dualView_->SetBackupView(bvcNetworkShares);
      break;
    case snkFolder:
      SetBackupViewForFolder(node, refreshFileList);
      break;
    default:
      break;
  }
}

void BackupSelectionController::SetBackupViewForFolder(SelectionTreeNode* node, bool refreshFileList) {
  BackupJobOracle& oracle = Oracle();
  const CStr path = node->path;
  if (const NetworkShareConfig* share = oracle.GetJobConfig().FindNetworkShare(path.c_str())) {
    dualView_->SetBackupOptionsNetworkShareLogin(share->username.GetValue().c_str(), !share->password.IsEmpty());
  }
  bool exact = false;
  BackupDirectoryConfig* folder = oracle.FindDirectoryOrEnclosing(path, exact);
  if (folder == nullptr) {
    dualView_->SetBackupView(bvcFolderOptions);
    dualView_->SetBackupOptionsIncludeType(noFiles, false);
  } else if (exact) {
    dualView_->SetBackupView(bvcFolderOptions);
    dualView_->SetBackupOptionsIncludeType(folder->includeType.GetNumber(), folder->includeSubdirs.GetValue());
  } else {
    switch (node->checkState) {
      case fsInsideWhole:
      case fsInsidePartly:
      case fsInsideExcluded:
        dualView_->SetBackupView(bvcInsideConfigured);
        dualView_->SetBackupOptionsExcludeFolder(node->checkState == fsInsideExcluded);
        break;
      case fsInsideExcludedByWildcard:
      case fsInsideParentExcluded:
        dualView_->SetBackupView(bvcExcluded);
        dualView_->SetBackupOptionsExcludedReason(node->checkState);
        break;
      default:
        ZV_ASSERT(0);
    }
  }
  if (refreshFileList) RefreshFileList(path, folder);
  dualView_->ClearTypesList();
  if (folder != nullptr && exact && IsTypeList(folder->includeType.GetNumber())) {
    for (int32_t i = 0; i < folder->fileList.GetCount(); ++i) {
      const CStr entry = folder->fileList.GetAt(i);
      dualView_->UpdateFileTypeCount(entry.c_str(), 0, 0, nullptr);
      dualView_->UpdateFileTypeChecked(entry.c_str(), ftcChecked);
    }
    oracle.StartBackupEnumeration(*folder, true);
  } else {
    oracle.CancelBackupEnumeration();
  }
}

void BackupSelectionController::RefreshFileList(const CStr& folderPath, const BackupDirectoryConfig* folder) {
  dualView_->ClearFileList();
  Oracle().ListFolderFiles(*this, folderPath, folder);
  FlushPendingFiles();
}

void BackupSelectionController::FlushPendingFiles() {
  if (pendingFiles_.IsEmpty()) return;
  dualView_->AddFiles(pendingFiles_);
  pendingFiles_.Clear();
}

void BackupSelectionController::OnFile(const char* /*folder*/, const ZFoundFile& file, ExclusionReason reason,
                                       bool& abort) {
  if (abort) return;
  pendingFiles_.AddFile(CStr(file.fileName), file.fileSize, reason);
  if (pendingFiles_.GetCount() >= kFileBatchSize) FlushPendingFiles();
}

bool BackupSelectionController::OnDirectory(const char* /*folder*/, const ZFoundFile& /*directory*/,
                                            ExclusionReason /*reason*/, bool& abort) {
  return !abort;
}

// --- checks ------------------------------------------------------------------------------------

void BackupSelectionController::IncludeFolder(SelectionTreeNode* node, bool includeSubdirs) {
  BackupJobOracle& oracle = Oracle();
  if (BackupDirectoryConfig* folder = oracle.FindBackupDirectory(node->path)) {
    if (IsTypeList(folder->includeType.GetNumber())) folder->fileList.SetValues(ZorvikStringArray());
    folder->includeType.SetValue(allFiles);
    folder->includeSubdirs.SetValue(includeSubdirs);
  } else {
    oracle.AddBackupDirectory(node->path, allFiles, includeSubdirs);
  }
  UpdateCheckStates(node, true);
}

void BackupSelectionController::OnNodeChecked(int32_t nodeID) {
  BackupJobOracle& oracle = Oracle();
  SelectionTreeNode* node = nodeID == 0 ? nullptr : localView_.FindNode(nodeID);
  if (node == nullptr || node->checkState == fsNotCheckable) return;
  const SelectionTreeNode* selected = selectedNodeID_ == 0 ? nullptr : localView_.FindNode(selectedNodeID_);
  const int32_t remembered = selected != nullptr ? selected->checkState : 0;
  const CStr path = node->path;

  switch (node->checkState) {
    case fsNotBackedUp:
      IncludeFolder(node, true);
      break;
    case fsConfiguredBelow:
      IncludeFolder(node, false);
      break;
    case fsConfiguredWhole:
    case fsConfiguredCustom:
      if (oracle.FindBackupDirectory(path) != nullptr) oracle.RemoveBackupDirectory(path);
      UpdateCheckStates(node, true);
      break;
    case fsInsideWhole:
    case fsInsidePartly:
      if (BackupDirectoryConfig* enclosing = oracle.FindEnclosingDirectory(path)) {
        enclosing->excludeDirectories.EditValues().AddUnique(path);
      }
      UpdateCheckStates(node, true);
      break;
    case fsInsideExcluded:
      if (BackupDirectoryConfig* enclosing = oracle.FindEnclosingDirectory(path)) {
        enclosing->excludeDirectories.EditValues().RemoveValue(path.c_str());
      }
      UpdateCheckStates(node, true);
      break;
    case fsInsideExcludedByWildcard:
      dualView_->DisplayErrorMessage(kWildcardFolderMessage, kUnableToAddFolder);
      break;
    case fsInsideParentExcluded:
      dualView_->DisplayErrorMessage(kParentExcludedFolderMessage, kUnableToAddFolder);
      break;
    default:
      break;
  }

  selected = selectedNodeID_ == 0 ? nullptr : localView_.FindNode(selectedNodeID_);
  if ((selected != nullptr ? selected->checkState : 0) != remembered) OnSelectedNodeChanged(nodeID, true);
  selected = selectedNodeID_ == 0 ? nullptr : localView_.FindNode(selectedNodeID_);
  if (node->isDrive && selected != nullptr && selected->checkState == fsConfiguredWhole) {
    dualView_->DisplayErrorMessage(kEntireDriveMessage, kEntireDriveTitle);
  }
}

void BackupSelectionController::OnFileChecked(const char* fileName) {
  BackupJobOracle& oracle = Oracle();
  SelectionTreeNode* selected = selectedNodeID_ == 0 ? nullptr : localView_.FindNode(selectedNodeID_);
  if (selected == nullptr || fileName == nullptr) return;
  const SelectedFile* file = localView_.FindFile(fileName);
  if (file == nullptr) return;
  const int32_t fileState = file->checkState;
  const CStr name(fileName);
  const CStr path = selected->path;
  bool exact = false;
  BackupDirectoryConfig* backupDir = oracle.FindDirectoryOrEnclosing(path, exact);

  switch (fileState) {
    case erIncluded:
      ZV_ASSERT(NULL != backupDir);
      if (backupDir->includeType.GetNumber() == listOfFiles) {
        oracle.RemoveFileFromListOfFiles(name.c_str(), backupDir);
        dualView_->SetFileCheckState(name.c_str(), erNotInFileList);
      } else {
        oracle.ExcludeFileFromBackup(JoinPath(path, name.c_str(), true).c_str(), backupDir);
        dualView_->SetFileCheckState(name.c_str(), erExcludedByName);
      }
      break;
    case erFolderNotBackedUp: {
      BackupDirectoryConfig* own = oracle.FindBackupDirectory(path);
      if (own != nullptr) {
        if (IsTypeList(own->includeType.GetNumber())) own->fileList.SetValues(ZorvikStringArray());
        own->includeType.SetValue(listOfFiles);
        own->includeSubdirs.SetValue(false);
      } else {
        own = oracle.AddBackupDirectory(path, listOfFiles, false);
      }
      oracle.AddFileToListOfFiles(name.c_str(), own);
      dualView_->SetFileCheckState(name.c_str(), erIncluded);
      OnSelectedNodeChanged(selectedNodeID_, false);
      break;
    }
    case erNotInFileList:
      // Raised with the wording the monitor's reports know (the field is
      // read through its getter here).
      if (!(NULL != backupDir && backupDir->includeType.GetValue() == listOfFiles)) {
        throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xAssertFailed", nullptr,
                          CStr("NULL != backupDir && backupDir->includeType.value == listOfFiles"));
      }
      oracle.AddFileToListOfFiles(name.c_str(), backupDir);
      dualView_->SetFileCheckState(name.c_str(), erIncluded);
      break;
    case erExcludedByName:
      ZV_ASSERT(backupDir);
      oracle.UnexcludeFileFromBackup(JoinPath(path, name.c_str(), true).c_str(), backupDir);
      dualView_->SetFileCheckState(name.c_str(), erIncluded);
      break;
    case erExcludedByWildcard:
      dualView_->DisplayErrorMessage(kWildcardFileMessage, kUnableToAddFile);
      break;
    case erExcludedByExtension:
      dualView_->DisplayErrorMessage(kTypeFileMessage, kUnableToAddFile);
      break;
    case erParentExcluded:
      dualView_->DisplayErrorMessage(kParentExcludedFileMessage, kUnableToAddFile);
      break;
    default:
      break;
  }
  UpdateCheckStates(selected, true);
}

void BackupSelectionController::OnFileTypeChecked(const char* typeName) {
  BackupJobOracle& oracle = Oracle();
  SelectionTreeNode* selected = FindFolderNode(selectedNodeID_);
  if (selected == nullptr || typeName == nullptr) return;
  const FileTypeCounts* entry = localView_.FindFileType(typeName);
  const int32_t state = entry != nullptr ? entry->checkState : ftcUnchecked;
  const CStr path = selected->path;
  BackupDirectoryConfig* folder = oracle.FindBackupDirectory(path);
  if (folder == nullptr) return;

  switch (state) {
    case ftcChecked:
      oracle.RemoveFileFromListOfFiles(typeName, folder);
      dualView_->UpdateFileTypeChecked(typeName, ftcUnchecked);
      break;
    case ftcUnchecked:
      oracle.AddFileToListOfFiles(typeName, folder);
      if (BackupDirectorySearch::IsFileTypeGroupEntry(typeName)) {
        std::unique_ptr<ZorvikStringArray> extensions(
            GetFileTypeExtensions(BackupDirectorySearch::FileTypeGroupNumber(typeName)));
        for (int32_t i = 0; i < extensions->GetCount(); ++i) {
          oracle.RemoveFileFromListOfFiles(extensions->GetAt(i)->c_str(), folder);
        }
      }
      dualView_->UpdateFileTypeChecked(typeName, ftcChecked);
      break;
    case ftcCheckedByGroup: {
      const FileTypeEntry* known = LookupFileType(typeName);
      const CStr message = CStrFormat(kGroupCheckedMessage, GetFileTypeGroupName(known != nullptr ? known->group : 0));
      dualView_->DisplayErrorMessage(message.c_str(), kUnableToUncheck);
      break;
    }
    default:
      break;
  }
  RefreshFileList(path, folder);
}

// --- folder options ------------------------------------------------------------------------------

void BackupSelectionController::OnBackupOptionsChanged(int32_t nodeID, int32_t includeType, bool includeSubdirs) {
  BackupJobOracle& oracle = Oracle();
  SelectionTreeNode* node = FindFolderNode(nodeID);
  if (node == nullptr) return;
  oracle.SetBackupOptions(node->path, includeType, includeSubdirs);
  UpdateCheckStates(node, true);
  OnSelectedNodeChanged(nodeID, true);
}

void BackupSelectionController::OnBackupAdvancedOptionsChanged(int32_t nodeID, const CStr& basePath,
                                                               const ZorvikStringArray& folderWildcards,
                                                               const ZorvikStringArray& fileWildcards,
                                                               bool backupUnchanged) {
  BackupJobOracle& oracle = Oracle();
  SelectionTreeNode* node = FindFolderNode(nodeID);
  if (node == nullptr) return;
  const CStr path = node->path;
  BackupDirectoryConfig* folder =
      oracle.SetBackupAdvancedOptions(path, basePath, folderWildcards, fileWildcards, backupUnchanged);
  RefreshFileList(path, folder);
  UpdateCheckStates(node, true);
  OnSelectedNodeChanged(nodeID, true);
}

void BackupSelectionController::OnFolderExcludedChanged(int32_t nodeID, bool excluded) {
  BackupJobOracle& oracle = Oracle();
  SelectionTreeNode* node = FindFolderNode(nodeID);
  if (node == nullptr) return;
  const CStr path = node->path;
  if (BackupDirectoryConfig* enclosing = oracle.FindEnclosingDirectory(path)) {
    if (excluded) {
      enclosing->excludeDirectories.EditValues().AddUnique(path);
    } else {
      enclosing->excludeDirectories.EditValues().RemoveValue(path.c_str());
    }
  }
  UpdateCheckStates(node, true);
  OnSelectedNodeChanged(nodeID, true);
}

void BackupSelectionController::GetBackupAdvancedOptions(int32_t nodeID, CStr& basePath,
                                                         ZorvikStringArray& folderWildcards,
                                                         ZorvikStringArray& fileWildcards, bool& backupUnchanged) {
  BackupJobOracle& oracle = Oracle();
  if (SelectionTreeNode* node = FindFolderNode(nodeID)) {
    oracle.GetBackupAdvancedOptions(node->path, basePath, folderWildcards, fileWildcards, backupUnchanged);
  }
}

// --- network shares --------------------------------------------------------------------------------

void BackupSelectionController::StoreShareCredentials(const CStr& path, const CStr& userName, const CStr& password) {
  BackupJobConfig& job = Oracle().GetJobConfig();
  CStr kept = password;
  // The view never holds the stored password: an empty one keeps it.
  if (kept.IsEmpty()) {
    if (const NetworkShareConfig* share = job.FindNetworkShare(path.c_str())) kept = share->password.GetValue();
  }
  job.SetNetworkShareCredentials(path, userName, kept);
}

void BackupSelectionController::AddNetworkShare(const CStr& path, const CStr& userName, const CStr& password) {
  StoreShareCredentials(path, userName, password);
  const int32_t id = AddNode(networkSharesNodeID_, snkFolder, path.c_str(), path.c_str(), true, fsNotBackedUp,
                             sftPlain, nullptr);
  const int32_t state = Oracle().GetFolderState(path);
  if (state != fsNotBackedUp) dualView_->SetFolderTreeNodeCheckState(id, state);
}

void BackupSelectionController::UpdateNetworkShare(const CStr& path, const CStr& userName, const CStr& password) {
  StoreShareCredentials(path, userName, password);
}

// --- progress --------------------------------------------------------------------------------------

void BackupSelectionController::ThinkBackground() {
  AsyncBackupEnumerator* enumerator = oracle_ != nullptr ? oracle_->GetEnumerator() : nullptr;
  const int32_t count = enumerator != nullptr ? enumerator->GetSeenCount() : 0;
  if (count == lastEnumerationCount_) return;
  lastEnumerationCount_ = count;
  if (enumerator == nullptr) return;
  enumerator->ForEachType([this](const FileTypeCounts& entry) {
    dualView_->UpdateFileTypeCount(entry.name, entry.count, entry.totalSize, &entry.extensions);
    if (entry.checkState == ftcCheckedByGroup) dualView_->UpdateFileTypeChecked(entry.name, ftcCheckedByGroup);
    return true;
  });
}

// --- the wire --------------------------------------------------------------------------------------

void BackupSelectionController::HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call,
                                                 ZXRMethodResponse& response) {
  const std::string_view fullName = call.GetMethodName().View();
  const std::string_view prefix(kMethodPrefix);
  const std::string_view method = fullName.starts_with(prefix) ? fullName.substr(prefix.size()) : std::string_view();

  if (method == "Init") {
    BackupJobConfig* config = BackupJobConfig::CreateFromXML(call.GetStringParam("configuration"));
    std::unique_ptr<BackupJobConfig> owned(config);
    const CStr systemUsername = call.GetStringParam("systemUsername");
    std::unique_ptr<ZorvikStringArray> pieces(call.GetStringParam("mountPaths").Split(kMountPathSeparator, true));
    std::vector<CStr> mountPaths;
    for (int32_t i = 0; i < pieces->GetCount(); ++i) mountPaths.push_back(*pieces->GetAt(i));
    Init(&remoteView_, owned.release(), std::move(mountPaths), systemUsername);
  } else if (method == "CreateBackupJobConfig") {
    std::unique_ptr<BackupJobConfig> config(CreateBackupJobConfig());
    response.AddParam("configuration", config->ToXMLString().c_str());
  } else if (method == "ExpandPlaceholderParent") {
    Oracle();
    ExpandPlaceholderParent(IntParam(call, "nodeID"));
  } else if (method == "ExpandPath") {
    ExpandPath(call.GetStringParam("path"));
  } else if (method == "OnSelectedNodeChanged") {
    OnSelectedNodeChanged(IntParam(call, "nodeID"), BoolParam(call, "resfreshFileList"));
  } else if (method == "OnNodeChecked") {
    OnNodeChecked(IntParam(call, "nodeID"));
  } else if (method == "OnFileChecked") {
    OnFileChecked(call.GetStringParam("filename").c_str());
  } else if (method == "OnFileTypeChecked") {
    OnFileTypeChecked(call.GetStringParam("filename").c_str());
  } else if (method == "OnBackupOptionsChanged") {
    OnBackupOptionsChanged(IntParam(call, "nodeID"), IntParam(call, "includeType"), BoolParam(call, "includeSubdirs"));
  } else if (method == "OnBackupAdvancedOptionsChanged") {
    ZorvikStringArray folderWildcards;
    ZorvikStringArray fileWildcards;
    ReadStringArrayParam(call, "folderWildcards", folderWildcards);
    ReadStringArrayParam(call, "fileWildcards", fileWildcards);
    OnBackupAdvancedOptionsChanged(IntParam(call, "nodeID"), call.GetStringParam("path"), folderWildcards,
                                   fileWildcards, BoolParam(call, "backupUnchanged"));
  } else if (method == "OnFolderExcludedChanged") {
    OnFolderExcludedChanged(IntParam(call, "nodeID"), BoolParam(call, "excluded"));
  } else if (method == "AddNetworkShare") {
    AddNetworkShare(call.GetStringParam("path"), call.GetStringParam("username"), call.GetStringParam("password"));
  } else if (method == "UpdateNetworkShare") {
    UpdateNetworkShare(call.GetStringParam("path"), call.GetStringParam("username"), call.GetStringParam("password"));
  } else if (method == "Think") {
    ThinkBackground();
    response.AddParamRaw("events", remoteView_.Drain().c_str());
  } else if (method == "GetBackupAdvancedOptions") {
    CStr basePath;
    ZorvikStringArray folderWildcards;
    ZorvikStringArray fileWildcards;
    bool backupUnchanged = false;
    GetBackupAdvancedOptions(IntParam(call, "nodeID"), basePath, folderWildcards, fileWildcards, backupUnchanged);
    response.AddParam("path", basePath.c_str());
    response.AddValueParam("folderWildcards", ZXRValue(folderWildcards));
    response.AddValueParam("fileWildcards", ZXRValue(fileWildcards));
    response.AddBoolParam("backupUnchanged", backupUnchanged);
  } else if (method == "GetPlatformCommonFoldersList") {
    const CStr sid = call.GetStringParam("username");
    // Only the machine's own profiles: the text comes from the wire. An
    // account without a profile (root, a system account) has no common
    // folders: an empty list, not an error.
    const bool profile = IsProfileSID(sid.c_str());
    if (!profile && LookupAccountBySID(sid.c_str(), false).IsEmpty()) {
      ZV_THROW(xAccessDenied, "Unknown user profile \"%!\"", sid);
    }
    auto* folders = new ZXRValueArray();
    std::unique_ptr<ZXRValue> value(ZXRValue::NewArray(folders));
    for (const CommonFolderInfo& info : profile ? GetPlatformCommonFoldersList(sid.c_str()) : std::vector<CommonFolderInfo>()) {
      auto* members = new ZXRStruct();
      members->AddStringMember("displayName", info.displayName.c_str());
      members->AddStringMember("path", info.path.c_str());
      members->AddIntMember("ftype", info.folderType);
      folders->AddStruct(members);
    }
    response.AddValueParam("folders", *value);
  } else if (method == "Delete") {
    dispatcher.UnregisterCallable(this);
    dispatcher.AddDeferredDeletion(this);
  } else {
    ZV_THROW(xMethodNotFound, "Method %! not found", call.GetMethodName());
  }
}
