#include "monitor/model/ConfigureDialogModel.h"

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"

ConfigureDialogModel::ConfigureDialogModel(IMonitorTimerSource& time, Hooks hooks)
    : time_(time), hooks_(std::move(hooks)) {}

ConfigureDialogModel::~ConfigureDialogModel() = default;

void ConfigureDialogModel::Init(IZVManager& manager) {
  manager_ = &manager;
  working_.reset(manager.GetActiveConfiguration());
  if (working_ == nullptr) working_ = std::make_unique<GlobalConfig>();
  ZVException* last = nullptr;
  online_ = manager.IsOnline(true, last);
  delete last;
}

void ConfigureDialogModel::PersistConfigChanges(int32_t pageKind, int32_t bucketID) {
  ZV_ASSERT(manager_ != nullptr && working_ != nullptr);
  bool sent = false;
  if (working_->IsModified()) {
    remembered_ = Page{pageKind, bucketID};
    try {
      manager_->Reconfigure(new GlobalConfig(*working_, true));
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVMConfigureDialog::PersistConfigChanges");
      throw ZVException(e);
    }
    if (hooks_.setDesktopNotifications) hooks_.setDesktopNotifications(working_->sendGrowlNotifications.GetValue());
    sent = true;
  }
  manager_->SaveConfig(2);
  // The service holds these changes now; sending them again with the next
  // persist would undo whatever changed meanwhile.
  if (sent) working_->ClearModified();
}

bool ConfigureDialogModel::RefreshConfiguration(const GlobalConfig* configuration) {
  if (closing_ || initialising_ || manager_ == nullptr) return false;
  std::unique_ptr<GlobalConfig> fresh(configuration != nullptr ? new GlobalConfig(*configuration, false)
                                                                : manager_->GetActiveConfiguration());
  if (fresh == nullptr) fresh = std::make_unique<GlobalConfig>();
  previous_ = std::move(working_);
  working_ = std::move(fresh);
  SetWaiting(false);
  return true;
}

ConfigureDialogModel::Page ConfigureDialogModel::TakeRememberedPage() {
  const Page page = remembered_;
  remembered_ = Page{};
  return page;
}

void ConfigureDialogModel::NoteActionSent() {
  if (waitTimer_ == nullptr) {
    waitTimer_ = time_.CreateTimer([this] {
      if (!waiting_) return;
      if (hooks_.refreshFromService) hooks_.refreshFromService();
      SetWaiting(false);
    });
  }
  waitTimer_->Start(kRefreshWaitMilliseconds, true);
  SetWaiting(true);
}

void ConfigureDialogModel::SetWaiting(bool waiting) {
  if (!waiting && waitTimer_ != nullptr) waitTimer_->Stop();
  if (waiting == waiting_) return;
  waiting_ = waiting;
  if (hooks_.waitingChanged) hooks_.waitingChanged();
}
