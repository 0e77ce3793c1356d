// The first setup pages in a wizard dialog over the fake service, for the
// window tests and the gallery: the start, proxy, storage-account,
// product-account, usage, online-disk and password pages, a flow between
// them, and a network test whose probe answers from a script without a
// thread waiting on the network.
#ifndef ZORVIK_TESTS_MONITOR_SETUPPAGESFIXTURE_H
#define ZORVIK_TESTS_MONITOR_SETUPPAGESFIXTURE_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "monitor/model/NetworkTester.h"
#include "monitor/wizard/AmazonAccountPage.h"
#include "monitor/wizard/ExistingBucketsPage.h"
#include "monitor/wizard/ExistingPassword1Page.h"
#include "monitor/wizard/ExistingPassword2Page.h"
#include "monitor/wizard/ProxyConfigurePage.h"
#include "monitor/wizard/SetupStartPage.h"
#include "monitor/wizard/UsageSelectionPage.h"
#include "monitor/wizard/ZVMWizard.h"
#include "monitor/wizard/ZorvikAccountPage.h"
#include "net/ZorvikOnlineCheck.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/SetupWizardHarness.h"

// Start, then the proxy page while the test fails, then the online disk:
// a password page for a disk that needs one, else the usage page.
class SetupPagesFlow : public ZVMSetupWizard {
 public:
  SetupPagesFlow(IUserPrompter& prompter, IWizardFeedback& feedback, IZVManager& manager)
      : ZVMSetupWizard(prompter, feedback) {
    SetManager(&manager);
    buckets.Append(new WizardBucket(this));
    currentBucket = buckets.GetHead();
  }
  int GetNextPage(int id) override {
    switch (id) {
      case 0: return SetupStartPage::kPageId;
      case SetupStartPage::kPageId:
      case ProxyConfigurePage::kPageId: return networkTestPassed ? ExistingBucketsPage::kPageId : ProxyConfigurePage::kPageId;
      case ExistingBucketsPage::kPageId:
        if (createNewBucket) return 0;
        if (currentBucket->bucketType == 1) return ExistingPassword1Page::kPageId;
        // The disk page keeps the configuration of a disk that needs a password.
        return currentBucket->bucketConfig != nullptr && currentBucket->bucketID == 0 ? ExistingPassword2Page::kPageId
                                                                                       : UsageSelectionPage::kPageId;
      case ExistingPassword1Page::kPageId:
      case ExistingPassword2Page::kPageId: return UsageSelectionPage::kPageId;
      default: return 0;
    }
  }
  int Finish() override { return 1; }
  bool IsLoggedIn() override { return loggedIn; }
};

// The network test's screen without waits: every probe answers the next
// scripted result (true when none is left) and records the proxy it used.
struct ScriptedNetwork : INetworkTestView {
  void YieldToToolkit() override {}
  void ShowProgress(const char*, const char*) override { ++progressShown; }
  void PulseProgress() override {}
  void CloseProgress() override {}

  NetworkTestEnvironment Environment() {
    NetworkTestEnvironment environment;
    environment.view = this;
    environment.probe = [this](const CStr& url, std::unique_ptr<ZVException>* failure) {
      probedProxies.emplace_back(url.c_str());
      const bool reached = answers.empty() || answers.front();
      if (!answers.empty()) answers.pop_front();
      if (!reached) {
        *failure = std::make_unique<ZVException>(ZVCode::xHTTPBadResult, __FILE__, __LINE__, "Probe",
                                                 "xHTTPBadResult", nullptr,
                                                 CStrFormat("500 Internal Server Error through %!", url));
      }
      return reached;
    };
    environment.timing = {[] { return int64_t{0}; }, [](uint32_t) {}};
    return environment;
  }

  std::deque<bool> answers;
  std::vector<std::string> probedProxies;
  int progressShown = 0;
};

struct SetupPagesFixture {
  SetupPagesFixture() {
    dialog = new ZVMWizard(nullptr, flow, "Zorvik Server Dazived Setup");
    start = Add(new SetupStartPage(dialog, &flow, &fake));
    proxy = Add(new ProxyConfigurePage(dialog, &flow, &fake));
    amazon = Add(new AmazonAccountPage(dialog, &flow, &fake));
    account = Add(new ZorvikAccountPage(dialog, &flow, &fake));
    usage = Add(new UsageSelectionPage(dialog, &flow, &fake));
    disks = Add(new ExistingBucketsPage(dialog, &flow, &fake));
    legacyKey = Add(new ExistingPassword1Page(dialog, &flow, &fake));
    passwords = Add(new ExistingPassword2Page(dialog, &flow, &fake));
    start->GetNetworkTest().SetEnvironment(network.Environment());
    proxy->GetNetworkTest().SetEnvironment(network.Environment());
    proxy->SetOnlineCheck(&onlineCheck);
  }
  ~SetupPagesFixture() {
    if (dialog != nullptr) dialog->Destroy();
  }
  template <class Page>
  Page* Add(Page* page) {
    page->CreateControls();
    dialog->AddPage(page);
    return page;
  }
  int Shown() const {
    IWizardFlowPage* page = flow.GetCurrentPage();
    return page == nullptr ? 0 : page->GetPageId();
  }

  SetupPagesFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  SetupPagesFlow flow{prompter, feedback, fake};
  ScriptedNetwork network;
  ZorvikOnlineCheck onlineCheck;
  ZVMWizard* dialog = nullptr;
  SetupStartPage* start = nullptr;
  ProxyConfigurePage* proxy = nullptr;
  AmazonAccountPage* amazon = nullptr;
  ZorvikAccountPage* account = nullptr;
  UsageSelectionPage* usage = nullptr;
  ExistingBucketsPage* disks = nullptr;
  ExistingPassword1Page* legacyKey = nullptr;
  ExistingPassword2Page* passwords = nullptr;
};

#endif  // ZORVIK_TESTS_MONITOR_SETUPPAGESFIXTURE_H
