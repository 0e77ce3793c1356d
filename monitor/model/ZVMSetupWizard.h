// ZVMSetupWizard: the state the setup pages collect (the service's platform,
// the login's account data, proxy and network test, one WizardBucket per
// online disk) and the final step that applies it to the service.
//
// It is the page flow of the setup wizards (ZVMWizardFlow); the derived
// wizards add GetNextPage and their pages, and the dialog
// (monitor/wizard/ZVMWizard.h) shows it. Service calls go through the
// manager; messages through the prompter; reports and progress through the
// feedback seam.
//
// Invariants:
//   1. currentBucket, when set, is an element of buckets.
//   2. foundBuckets is fetched at most once; pages that change the account
//      drop it (DropFoundBuckets) so the next search asks again.
//   3. Finish answers 1 only when every disk and every backup job reached
//      the service and the settings were saved; else 2.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_ZVMSETUPWIZARD_H
#define ZORVIK_MONITOR_MODEL_ZVMSETUPWIZARD_H

#include <memory>

#include "core/CStr.h"
#include "core/ZorvikList.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/IWizardFeedback.h"
#include "monitor/model/SetupGatewayLink.h"
#include "monitor/model/WizardBucket.h"
#include "monitor/model/ZVMWizardFlow.h"

// Page ids of the setup wizards used here.
inline constexpr int kCreateBucketPageId = 10;
inline constexpr int kCompletePageId = 21;

// The default name of a new online disk made from source: lower case, the
// part before the first '@', letters a-z only, "disk" appended when fewer
// than 3 remain.
CStr MakeDefaultBucketName(const CStr& source);

class ZVMSetupWizard : public ZVMWizardFlow {
 public:
  ZVMSetupWizard(IUserPrompter& prompter, IWizardFeedback& feedback);
  ~ZVMSetupWizard() override;

  virtual bool HasAwsAccounts();
  virtual bool HasExistingBuckets() { return FindExistingBuckets(nullptr); }
  virtual CStr GetComputerName() { return MakeDefaultBucketName(computerName); }
  virtual bool IsFirstTimeSetup() { return true; }
  // After a successful account login: the account's data. Failures reach the
  // caller with this frame added.
  virtual void PostLogin();
  virtual bool IsLoggedIn() = 0;

  // Keeps the manager and asks for the service's platform.
  void SetManager(IZVManager* newManager);
  // The relay gateway the monitor is connected through (ignored unless
  // link.throughGateway). Unset: a direct connection.
  void SetGatewayLink(const SetupGatewayLink& link);
  // Searches the account's online disks once; whether there are any. A
  // failure is copied to failure when given, never shown.
  bool FindExistingBuckets(std::unique_ptr<ZVException>* failure);
  void DropFoundBuckets() { foundBuckets.reset(); }
  // Makes sure one online disk carries the backup job.
  bool EnsureBackupBucket();

  int GetPrevPage(int pageId) override;
  int Finish() override;

  // Reports a failure: to the trace log at level 3 and to the person.
  void Report(const ZVException& e, const char* text);
  IUserPrompter& GetPrompter() { return prompter_; }
  IWizardFeedback& GetFeedback() { return feedback_; }

  IZVManager* manager = nullptr;
  int windowsVersion = 0;
  int platform = 0;  // 0 Windows, 1 Mac, other: another system
  int macVersion = 0;
  CStr computerName;
  bool createNewBucket = false;
  CStr newBucketName;
  CStr proxyURL;
  bool loggedIn = false;
  std::unique_ptr<FoundAwsAccountInfoList> awsAccounts;
  ZorvikList<WizardBucket> buckets;  // owned with its elements
  std::unique_ptr<FoundBucketInfoList> foundBuckets;
  bool networkTestPassed = false;
  CStr networkTestError;
  WizardBucket* currentBucket = nullptr;

 private:
  IUserPrompter& prompter_;
  IWizardFeedback& feedback_;
  SetupGatewayLink gateway_;
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMSETUPWIZARD_H
