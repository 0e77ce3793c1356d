// The manager's account login: at start-up, and again from the think step
// before the ticket grows old.
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "net/RemoteRequestSigner.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"

CStr ZorvikManager::ComputeAccountIdentifier(const GlobalConfig& configuration) {
  const CStr& domain = configuration.loginAccount.domain.GetValue();
  if (!domain.IsEmpty()) return CStrFormat("%!@%!", configuration.loginAccount.userName.GetValue(), domain);
  if (const ConfigAmazonAccount* first = configuration.amazonAccounts.GetHead()) return first->accessKey.GetValue();
  return GetMachineKey();
}

int64_t ZorvikManager::ComputeUsageFlags(const GlobalConfig& configuration) {
  int64_t flags = 0;
  int32_t jobs = 0;
  int32_t disks = 0;
  for (BucketConfig* bucket = configuration.buckets.GetHead(); bucket != nullptr;
       bucket = configuration.buckets.Next(bucket)) {
    ++disks;
    const int32_t diskJobs = bucket->backupJobs.GetCount();
    jobs += diskJobs;
    const bool hasDrive = !bucket->networkDrive.mapDrive.GetValue().IsEmpty();
    if (hasDrive) flags |= 0x2;
    if (hasDrive && diskJobs > 0) flags |= 0x4;
    if (!bucket->encryptionKey.GetValue().IsEmpty()) flags |= 0x20;
    if (bucket->syncConfig.GetCount() > 0) flags |= 0x200;
    for (BackupJobConfig* job = bucket->backupJobs.GetHead(); job != nullptr; job = bucket->backupJobs.Next(job)) {
      if (job->networkShares.GetCount() > 0) flags |= 0x100;
      if (job->backupJobType.GetValue() == bjtBlockBackup) flags |= 0x400;
      if (job->backupJobType.GetValue() == bjtFileLevel) flags |= 0x800;
    }
  }
  if (jobs > 0) flags |= 0x1;
  if (disks > 1) flags |= 0x8;
  if (configuration.proxyServer.enabled.GetValue()) flags |= 0x10;
  if (configuration.uploadLimit.enableLimit.GetValue() || configuration.downloadLimit.enableLimit.GetValue()) {
    flags |= 0x40;
  }
  if (jobs > 1) flags |= 0x80;
  return flags;
}

void ZorvikManager::Login(bool firstLogin) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  const CStr identifier = ComputeAccountIdentifier(*configuration_);
  ZVLoginRequest request;
  request.domain = configuration_->loginAccount.domain.GetValue();
  request.userName = configuration_->loginAccount.userName.GetValue();
  request.password = configuration_->loginAccount.password.GetValue();
  request.proxy = &configuration_->proxyServer;
  request.timestamp = Now();
  request.reportUsage = true;
  request.computerName = configuration_->computerName.GetValue();
  request.keyText = identifier.c_str();
  request.firstUse = firstLogin;
  request.usageFlags = ComputeUsageFlags(*configuration_);

  ZVLoginReply reply;
  std::unique_ptr<ZVException> failure;
  const CStr ticket = ZVWebServices::GetLoginTicket(request, reply, nullptr, nullptr, &failure);
  if (ticket.IsEmpty()) {
    if (failure) throw ZVException(*failure);
    ZV_ASSERT_TEXT(false, "loginTicketException != NULL");
  }
  userID_.store(static_cast<int32_t>(reply.userID));
  configuration_->subAccountFlag.SetValue(reply.isSubAccount);
  configuration_->loginTicket.SetValue(ticket);
  requestSigner_->Configure(ticket);
  if (!reply.accountUserName.IsEmpty()) configuration_->loginAccount.userName.SetValue(reply.accountUserName);
  SaveConfig(1);
  nextLoginRefresh_.store(Now() + kLoginRefreshSeconds);
  RefreshBucketsFromAccount();
}

void ZorvikManager::RefreshLogin() {
  ZFastMutexLock hold(*this);
  try {
    Login(false);
    for (const std::shared_ptr<BucketManager>& bucket : AcquireBucketManagers()) {
      bucket->UpdateLoginTicket();
      bucket->UpdateZorvikServer();
    }
  } catch (ZVException& e) {
    const int32_t code = e.GetCode();
    const bool final = code == 35 || code == ZVCode::xAccountLoginFailed || code == 64;
    nextLoginRefresh_.store(Now() + (final ? kLoginRefreshSeconds : kLoginRetrySeconds));
    if (code == ZVCode::xAccountLoginFailed) {
      Shutdown();
      if (events_ != nullptr) events_->OnException(2, e, CStr("Configured login information is no longer valid"));
    }
  }
}
