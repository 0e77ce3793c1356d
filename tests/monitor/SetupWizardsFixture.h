// The general first-time setup wizard with all its pages over the fake
// service, for the window tests and the gallery: the fake answers free drive
// letters, folders that exist on the service's machine and the platform's
// common folders, each as the test sets them.
#ifndef ZORVIK_TESTS_MONITOR_SETUPWIZARDSFIXTURE_H
#define ZORVIK_TESTS_MONITOR_SETUPWIZARDSFIXTURE_H

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "monitor/model/ZVMSetupWizards.h"
#include "monitor/wizard/BackupSetupPages.h"
#include "monitor/wizard/NetworkDrivePages.h"
#include "monitor/wizard/SyncSetupPages.h"
#include "monitor/wizard/ZVMSetupWizardWindows.h"
#include "monitor/wizard/ZVMWizard.h"
#include "tests/support/monitor/FakeSelectionController.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/SetupWizardHarness.h"

class WizardPagesFake : public SetupFake {
 public:
  int32_t GetAvailableDrives() override {
    SetupFake::GetAvailableDrives();
    return static_cast<int32_t>(freeDrives);
  }
  bool DirectoryExistsUTF8(const char* path) override {
    SetupFake::DirectoryExistsUTF8(path);
    return existingFolders.count(path) != 0;
  }
  uint32_t freeDrives = 0;  // bit 0: A
  std::set<std::string> existingFolders;
};

// The platform's common folders, as the service's controller lists them.
class CommonFoldersController : public FakeSelectionController {
 public:
  CommonFoldersController(std::shared_ptr<Log> log, std::vector<CommonFolderInfo> folders)
      : FakeSelectionController(std::move(log)), folders_(std::move(folders)) {}
  std::vector<CommonFolderInfo> GetPlatformCommonFoldersList(const char*) override { return folders_; }

 private:
  std::vector<CommonFolderInfo> folders_;
};

struct SetupWizardsFixture {
  // platform: the service's (0 Windows, 1 Mac, 2 another system).
  explicit SetupWizardsFixture(int32_t platform = 2) {
    fake.platform = platform;
    wizard = std::make_unique<ZVMFirstTimeSetupWizard>(prompter, feedback, &fake);
    pages = CreateFirstTimeSetupPages(nullptr, *wizard);
    pages.schedule->SetControllerFactory([this] {
      return std::make_unique<CommonFoldersController>(controllerLog, commonFolders);
    });
  }
  ~SetupWizardsFixture() {
    if (pages.dialog != nullptr) pages.dialog->Destroy();
  }
  // A disk record (the first one, then new ones), added to the service as
  // disk id with name as its storage name.
  WizardBucket* Disk(int id, const char* name) {
    WizardBucket* disk = id == 1 ? wizard->buckets.GetHead() : nullptr;
    if (disk == nullptr) {
      disk = new WizardBucket(wizard.get());
      wizard->buckets.Append(disk);
    }
    disk->accountType = 1;
    disk->bucketName = name;
    disk->bucketID = id;
    disk->bucketConfig = std::make_unique<BucketConfig>();
    disk->bucketConfig->bucketName.SetValue(CStr(name));
    disk->bucketConfig->bucketID.SetValue(id);
    return disk;
  }
  int Shown() const {
    IWizardFlowPage* page = wizard->GetCurrentPage();
    return page == nullptr ? 0 : page->GetPageId();
  }

  WizardPagesFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  std::shared_ptr<FakeSelectionController::Log> controllerLog = std::make_shared<FakeSelectionController::Log>();
  std::vector<CommonFolderInfo> commonFolders;
  std::unique_ptr<ZVMFirstTimeSetupWizard> wizard;
  SetupWizardPages pages;
};

#endif  // ZORVIK_TESTS_MONITOR_SETUPWIZARDSFIXTURE_H
