#include "monitor/model/BackupSelectionRules.h"

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"

int32_t ChoiceForIncludeType(int32_t includeType, int32_t current) {
  switch (includeType) {
    case 0: return kChoiceOnlyTypes;
    case 1: return kChoiceAllExceptTypes;
    case 2: return kChoiceAllFiles;
    case 3: return kChoiceSelectedFiles;
    default: return current;
  }
}

int32_t IncludeTypeForChoice(bool backupSelected, int32_t choice) {
  if (!backupSelected) return kIncludeTypeNotBackedUp;
  switch (choice) {
    case kChoiceOnlyTypes: return 0;
    case kChoiceAllExceptTypes: return 1;
    case kChoiceSelectedFiles: return 3;
    default: return 2;
  }
}

SelectionPanelState ApplySelectionPanelChange(SelectionPanelState state, bool radioEvent) {
  const bool b = state.backupSelected;
  const bool selectedFiles = state.choice == kChoiceSelectedFiles;
  state.choiceEnabled = b;
  state.advancedEnabled = b;
  if (radioEvent) state.includeSubdirs = b && !selectedFiles;
  if (b && selectedFiles) state.includeSubdirs = false;
  state.subdirsEnabled = b && !selectedFiles;
  state.advancedShown = b;
  return state;
}

SelectionPanelState SelectionPanelStateFor(int32_t includeType, bool includeSubdirs, int32_t current) {
  SelectionPanelState state;
  state.backupSelected = includeType != kIncludeTypeNotBackedUp;
  state.choice = ChoiceForIncludeType(includeType, current);
  state.includeSubdirs = includeSubdirs;
  return ApplySelectionPanelChange(state, false);
}

BackupViewLayout BackupViewLayoutFor(int32_t view) {
  BackupViewLayout layout;
  layout.changesPanel = view >= 0 && view <= 6;
  layout.folderSections = view == 1 || view == 5 || view == 6;
  layout.keepsFileTypes = view == 1;
  switch (view) {
    case 0:
      layout.informationText =
          "These folders are the most common folders that contain data to backup.\nIf you have data to backup in "
          "other folders on your machine, expand the All Folders list and select those folders as well.";
      break;
    case 1: layout.panel = SelectionOptionPanel::Backup; break;
    case 3:
      layout.informationText =
          "The All Folders list allows you to browse all of the folders on your local machine. You can backup an "
          "entire folder by clicking the check box, or select the folder for more backup options.";
      break;
    case 4: layout.panel = SelectionOptionPanel::AddNetworkShare; break;
    case 5: layout.panel = SelectionOptionPanel::ChildFolder; break;
    case 6: layout.panel = SelectionOptionPanel::ExcludedFolder; break;
    default: break;  // 2 and unknown views: the information panel, text kept
  }
  return layout;
}

bool FileTypesShownFor(int32_t includeType) { return includeType == 0 || includeType == 1; }

const char* FileTypesTitleFor(int32_t includeType) {
  if (includeType == 0) return "File types to backup";
  if (includeType == 1) return "File types to exclude";
  return nullptr;
}

const char* ExcludedReasonText(int32_t reason) {
  return reason == 8 ? "This folder will not be backed up because it is excluded based on a wildcard rule."
                     : "This folder will not be backed up because a parent folder has been manually excluded.";
}

std::unique_ptr<ZorvikStringArray> ParseWildcardLines(const CStr& text, int32_t servicePlatform) {
  CStr lines = text;
  if (servicePlatform == 0 && !lines.IsEmpty()) lines.ReplaceChar('/', '\\');
  return std::unique_ptr<ZorvikStringArray>(lines.Split("\r\n", false));
}

CStr NormaliseRemoteBackupPath(const CStr& path) {
  CStr normalised = path;
  normalised.ReplaceChar('\\', '/');
  while (normalised.ReplaceAll("//", "/") > 0) {
  }
  if (normalised.IsEmpty() || normalised.c_str()[0] != '/') normalised.Insert(0, "/");
  if (!normalised.EndsWith('/')) normalised.Append('/');
  return normalised;
}

std::vector<CStr> CollectMountPaths(const BackupJobConfig& job, int32_t servicePlatform) {
  std::vector<CStr> paths;
  if (job.bucketConfig == nullptr || job.bucketConfig->globalConfig == nullptr) return paths;
  for (BucketConfig* bucket = job.bucketConfig->globalConfig->buckets.GetHead(); bucket != nullptr;
       bucket = bucket->next) {
    const CStr& value = servicePlatform == 0 ? bucket->networkDrive.mapDrive.GetValue()
                                             : bucket->networkDrive.mountPath.GetValue();
    if (!value.IsEmpty()) paths.push_back(value);
  }
  return paths;
}

int32_t DefaultNodeTypeForStoredValue(int32_t stored) {
  switch (stored) {
    case 1: return 4;
    case 2: return 2;
    case 3: return 3;
    default: return 1;
  }
}

int32_t StoredValueForDefaultNodeType(int32_t type) {
  switch (type) {
    case 4: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return 0;
  }
}

SelectionFailurePath ClassifySelectionFailure(const ZVException& e) {
  if (e.FindCode(ZVCode::xBadObjectHandle) != nullptr) return SelectionFailurePath::AnotherClient;
  if (e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport) {
    return SelectionFailurePath::ServiceLost;
  }
  return SelectionFailurePath::CloseOnly;
}
