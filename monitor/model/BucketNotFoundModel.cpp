#include "monitor/model/BucketNotFoundModel.h"

#include <utility>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/RepairDialogResults.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"

namespace {

const char* const kListFailed = "An error occurred while fetching the list of online disks";

}  // namespace

BucketNotFoundModel::BucketNotFoundModel(const char* name, IZVManager& manager, IUserPrompter& prompter,
                                         ErrorReporter reporter)
    : name_(name),
      manager_(manager),
      prompter_(prompter),
      reporter_(std::move(reporter)),
      config_(manager.GetActiveConfiguration()) {
  if (name != nullptr) missing_ = config_->FindBucket(name);
}

BucketNotFoundModel::~BucketNotFoundModel() = default;

const char* BucketNotFoundModel::KindOfType(int32_t type) {
  switch (type) {
    case 0: return "Compatible";
    case 1: return "Zorvik 1.0";
    case 2: return "Zorvik 2.0";
    case 3: return "Zorvik 2.0CF";
    default: return "Unknown Type";
  }
}

std::unique_ptr<FoundBucketInfoList> BucketNotFoundModel::ListFreeDisks() {
  ZV_ASSERT_TEXT(missing_ != nullptr, "missingBucketConfig != NULL");
  std::unique_ptr<GlobalConfig> current(manager_.GetActiveConfiguration());
  if (current->buckets.GetHead() == nullptr) return nullptr;
  std::unique_ptr<FoundBucketInfoList> list;
  try {
    list.reset(manager_.GetBucketList());
  } catch (ZVException& e) {
    ReportRepairFailure(e, "BucketNotFoundDialog::GetBucketList", kListFailed, reporter_);
    return nullptr;
  }
  if (list == nullptr) return nullptr;
  FoundBucketInfo* info = list->GetHead();
  while (info != nullptr) {
    FoundBucketInfo* following = info->next;
    for (BucketConfig* bucket = current->buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
      if (info->fileName.Compare(bucket->bucketName.GetValue().c_str()) == 0) {
        list->Remove(info);
        delete info;
        break;
      }
    }
    info = following;
  }
  return list;
}

bool BucketNotFoundModel::Prepare() {
  if (missing_ == nullptr) {
    prompter_.ShowMessage(CStrFormat("Unable to find the configuration for the missing online disk, %s", name_),
                          "Unexpected Error", PromptButtons::Ok, PromptIcon::None);
    return false;
  }
  found_ = ListFreeDisks();
  return true;
}

bool BucketNotFoundModel::HasDisksToOffer() const { return found_ != nullptr && found_->GetHead() != nullptr; }

CStr BucketNotFoundModel::Explanation() const {
  const CStr shown = missing_ != nullptr ? missing_->GetDisplayName() : name_;
  if (HasDisksToOffer()) {
    return CStrFormat(
        "The online disk \"%s\" configured for use with Zorvik Server Dazived could not be found.\n\nApply this "
        "disk's settings to another disk from the list below. Otherwise, this disk and any associated backup jobs "
        "must be removed from the configuration in order to proceed.",
        shown);
  }
  return CStrFormat(
      "The online disk \"%s\" configured for use with Zorvik Server Dazived could not be found.\n\nIt and any "
      "associated backup jobs must be removed from the configuration in order to proceed, otherwise First Time "
      "Setup must be run.",
      shown);
}

std::vector<CStr> BucketNotFoundModel::Lines() const {
  std::vector<CStr> lines;
  if (found_ == nullptr) return lines;
  for (const FoundBucketInfo* info = found_->GetHead(); info != nullptr; info = info->next) {
    lines.push_back(CStrFormat("%s (%s)", info->displayName, KindOfType(info->type)));
  }
  return lines;
}

std::vector<BucketNotFoundModel::Button> BucketNotFoundModel::Buttons() const {
  std::vector<Button> buttons{{kRepairCancel, "Exit"},
                              {kRepairRestartSetup, "Restart Configuration"},
                              {kRepairRemoveDisk, "Remove Online Disk"}};
  if (HasDisksToOffer()) buttons.push_back({kRepairApplyToDisk, "Apply to Online Disk"});
  return buttons;
}

const FoundBucketInfo* BucketNotFoundModel::DiskAt(int line) const {
  if (found_ == nullptr || line < 0) return nullptr;
  const FoundBucketInfo* info = found_->GetHead();
  for (int i = 0; info != nullptr && i < line; ++i) info = info->next;
  return info;
}

int BucketNotFoundModel::OnButton(int id, int selectedLine) {
  if (id == kRepairApplyToDisk && HasDisksToOffer() && DiskAt(selectedLine) == nullptr) {
    prompter_.ShowMessage("Please select an online disk for this configuration.", "No Online Disk Selected",
                          PromptButtons::Ok, PromptIcon::None);
    return 0;
  }
  return id;
}
