// The setup state without pages: a wizard over a given manager with one disk
// record as its current one, a feedback seam that records the reports and
// progress dialogs a person would see, and a fake service with the answers
// the setup pages need.
#pragma once

#include <map>
#include <string>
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

  std::vector<std::string> reports;
  std::vector<std::string> progress;
  int open = 0;  // progress dialogs not ended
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
