// The setup state without pages: a wizard over a given manager with one disk
// record as its current one, a feedback seam that records the reports and
// progress dialogs a person would see and stands in for the maker's storage
// settings, and fake services with the answers the setup pages need.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ZVException.h"
#include "monitor/model/IWizardFeedback.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZVWebServices.h"
#include "tests/support/monitor/FakeManager.h"

class RecordingFeedback : public IWizardFeedback {
 public:
  void ReportErrorToUser(const ZVException&, const char* text) override { reports.push_back(text); }
  void BeginProgress(const char* title, const char*) override {
    progress.push_back(title);
    ++open;
  }
  void SetProgress(int) override {}
  void EndProgress() override { --open; }
  int GetDefaultStorageKind(bool& disabled) override {
    disabled = cloudFilesDisabled;
    return defaultStorageKind;
  }

  std::vector<std::string> reports;
  std::vector<std::string> progress;
  int open = 0;  // progress dialogs not ended
  // What the maker's settings say: 1 Amazon S3, 2 Cloud Files.
  int defaultStorageKind = 1;
  bool cloudFilesDisabled = false;
};

// A page of the flow with nothing to check or move.
struct BareWizardPage : IWizardFlowPage {
  explicit BareWizardPage(int id) : id(id) {}
  int GetPageId() const override { return id; }
  bool ValidatePage() override { return true; }
  bool TransferFromPage() override { return true; }
  void TransferToPage() override {}
  bool PageChanging(bool) override { return true; }
  void PageChanged(bool) override {}
  int id;
};

class OneDiskWizard : public ZVMSetupWizard {
 public:
  OneDiskWizard(IUserPrompter& prompter, IWizardFeedback& feedback, IZVManager& manager)
      : ZVMSetupWizard(prompter, feedback) {
    SetManager(&manager);
    buckets.Append(new WizardBucket(this));
    currentBucket = buckets.GetHead();
  }
  int GetNextPage(int) override { return 0; }
  bool IsLoggedIn() override { return loggedIn; }
};

// The fake service with what the setup steps need besides the recording:
// a platform, disks created on request, scripted answers and failures of
// the disk calls. Every call still goes through FakeManager's record.
class SetupFake : public FakeManager {
 public:
  explicit SetupFake(GlobalConfig* configuration = FakeManager::MakeServiceConfiguration())
      : FakeManager(configuration) {}

  int32_t GetPlatform() override {
    FakeManager::GetPlatform();
    return platform;
  }
  BucketConfig* CreateBucket(int32_t type, int32_t account, const char* name, int32_t location,
                             const char* key) override {
    FakeManager::CreateBucket(type, account, name, location, key);
    if (createFailure) throw *createFailure;
    auto* created = new BucketConfig();
    created->bucketName.SetValue(CStr(name) + "-made");
    created->accessKey.SetValue("AKIAMADE");
    return created;
  }
  int32_t AddBucket(BucketConfig* bucket) override {
    added.push_back(bucket->networkDrive.mountPath.GetValue().c_str());
    FakeManager::AddBucket(bucket);
    if (addFailures > 0) {
      --addFailures;
      throw ZVException(ZVCode::xFailed, __FILE__, __LINE__, "SetupFake::AddBucket", "xFailed", nullptr,
                        CStr("refused"));
    }
    return 1;
  }
  bool CheckBucketPassword(BucketConfig* bucket, const char* secret) override {
    FakeManager::CheckBucketPassword(bucket, secret);
    return passwordOpens;
  }
  bool ChangeBucketPassword(int32_t id, const char* oldPassword, const char* newPassword, bool encrypt,
                            ZorvikStringArray* keys) override {
    FakeManager::ChangeBucketPassword(id, oldPassword, newPassword, encrypt, keys);
    passwordsSet.emplace_back(oldPassword, newPassword);
    return passwordChanges;
  }

  std::vector<std::string> Methods(const std::vector<std::string>& of) const {
    std::vector<std::string> names;
    for (const Call& call : Calls()) {
      for (const std::string& name : of) {
        if (call.method == name) names.push_back(call.method);
      }
    }
    return names;
  }

  int32_t platform = 2;
  std::unique_ptr<ZVException> createFailure;
  int addFailures = 0;
  bool passwordOpens = true;
  bool passwordChanges = true;
  std::vector<std::string> added;  // mountPath of each added disk
  std::vector<std::pair<std::string, std::string>> passwordsSet;  // old and new of each change
};

// The fake service with a password per online-disk name (a disk not named
// opens with any password) and a disk search that can fail.
class SetupPagesFake : public FakeManager {
 public:
  explicit SetupPagesFake(GlobalConfig* configuration = FakeManager::MakeServiceConfiguration())
      : FakeManager(configuration) {}

  bool CheckBucketPassword(BucketConfig* bucket, const char* password) override {
    FakeManager::CheckBucketPassword(bucket, password);
    const auto found = passwords.find(bucket->bucketName.GetValue().c_str());
    return found == passwords.end() || found->second == password;
  }
  FoundBucketInfoList* GetBucketList() override {
    FoundBucketInfoList* list = FakeManager::GetBucketList();
    if (!searchFails) return list;
    delete list;
    throw ZVException(ZVCode::xHTTPBadResult, __FILE__, __LINE__, "SetupPagesFake::GetBucketList", "xHTTPBadResult",
                      nullptr, CStr("search refused"));
  }
  // The names of the calls so far, in order.
  std::vector<std::string> Methods() const {
    std::vector<std::string> names;
    for (const Call& call : Calls()) names.push_back(call.method);
    return names;
  }

  std::map<std::string, std::string> passwords;
  bool searchFails = false;
};
