// The setup state without pages: a wizard over a given manager with one disk
// record as its current one, and a feedback seam that records the reports
// and progress dialogs a person would see.
#pragma once

#include <string>
#include <vector>

#include "monitor/model/IWizardFeedback.h"
#include "monitor/model/ZVMSetupWizard.h"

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
