#include "monitor/model/RemoteFolderChooserModel.h"

#include <memory>

#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/model/BlockRestoreModel.h"
#include "monitor/model/RestoreNames.h"
#include "onlinedisk/DirectoryList.h"

RemoteFolderChooserModel::RemoteFolderChooserModel(IZVManager& manager, IUserPrompter& prompter,
                                                   RepairErrorReporter reporter, CStr serviceName)
    : manager_(manager), prompter_(prompter), reporter_(std::move(reporter)), serviceName_(std::move(serviceName)) {
  if (serviceName_.IsEmpty()) serviceName_ = "/";
}

void RemoteFolderChooserModel::Open() {
  try {
    platform_ = manager_.GetPlatform();
  } catch (ZVException& e) {
    platform_ = 2;
    ReportRepairFailure(e, "ZVMRemoteFolderChooserDialog::TransferDataToWindow", "Error obtaining remote platform",
                        reporter_);
    return;
  }
  Populate();
}

CStr RemoteFolderChooserModel::CurrentPath() const { return RemoteChooserPath(components_, platform_); }

std::vector<CStr> RemoteFolderChooserModel::PathItems() const {
  std::vector<CStr> items(components_.rbegin(), components_.rend());
  items.push_back(serviceName_);
  return items;
}

void RemoteFolderChooserModel::Populate() {
  folders_.clear();
  try {
    std::unique_ptr<DirectoryList> listing(manager_.GetLocalDirectoryListing(CurrentPath().c_str(), false));
    if (listing == nullptr) return;
    DropUnshowableEntries(*listing);
    for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry)) {
      if (!entry->isDirectory) continue;
      const CStr name(entry->fileName);
      // The top of a slash service lists its one root as "/".
      if (!IsAcceptableNewFolderName(name) && !(components_.empty() && name.View() == "/")) continue;
      folders_.push_back(name);
    }
  } catch (ZVException& e) {
    folders_.clear();
    ReportRepairFailure(e, "ZVMRemoteFolderChooserDialog::PopulateForPath", "Error obtaining remote directory listing",
                        reporter_);
  }
}

void RemoteFolderChooserModel::GoUp() {
  if (!components_.empty()) components_.pop_back();
  Populate();
}

void RemoteFolderChooserModel::Enter(int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(folders_.size())) return;
  const CStr name = folders_[row];
  // The root entry "/" of the top is the top itself on a slash service.
  if (name.View() != "/") components_.push_back(name);
  Populate();
}

void RemoteFolderChooserModel::Climb(int32_t levels) {
  for (int32_t i = 0; i < levels && !components_.empty(); ++i) components_.pop_back();
  Populate();
}

CStr RemoteFolderChooserModel::Result(int32_t row) const {
  std::vector<CStr> chosen = components_;
  if (row >= 0 && row < static_cast<int32_t>(folders_.size()) && folders_[row].View() != "/") {
    chosen.push_back(folders_[row]);
  }
  return RemoteChooserPath(chosen, platform_);
}

bool RemoteFolderChooserModel::CreateFolder() {
  CStr typed;
  for (;;) {
    std::optional<CStr> name =
        prompter_.AskText("New Folder Name:", "Please enter a name for the new folder", typed, false);
    if (!name) return false;
    typed = *name;
    if (!IsAcceptableNewFolderName(typed)) {
      prompter_.ShowMessage("A folder name cannot be empty, \".\" or \"..\", or hold \"/\", \"\\\" or control "
                            "characters.",
                            "Invalid Folder Name", PromptButtons::Ok, PromptIcon::Error);
      continue;
    }
    CStr path = CurrentPath();
    if (!path.EndsWith('/')) path.Append('/');
    path.Append(typed);
    try {
      if (!manager_.CreateLocalDirectory(path.c_str())) {
        prompter_.ShowMessage("Error Creating Remote Folder", path, PromptButtons::Ok, PromptIcon::Error);
        continue;
      }
    } catch (ZVException& e) {
      ReportRepairFailure(e, "ZVMRemoteFolderChooserDialog::OnCreateFolder", "Error creating new folder", reporter_);
      continue;
    }
    components_.push_back(typed);
    Populate();
    return true;
  }
}
