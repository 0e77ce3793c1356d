// ZVServiceProxy: the connection protocol, the callers' "Hello" and the
// manager's handle. The event texts and the "data" snapshot are in
// ZVServiceProxyEvents.cpp.
#include "service/ZVServiceProxy.h"

#include <ctime>
#include <memory>

#include "backup/BackupJobOracle.h"
#include "backup/BackupSelectionController.h"
#include "config/BackupJobConfig.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikTrace.h"
#include "manager/ZorvikManager.h"
#include "service/ZVHelloProof.h"
#include "service/ZVService.h"

namespace {

// The caller of the request this thread is answering (set by the front's
// entry points for the length of one request).
thread_local ZVCaller currentCaller = nullptr;
thread_local ZVSessionBinder* currentBinder = nullptr;
// The request this thread answers was admitted as a settings change while
// the configuration lock was off (it may turn the lock on).
thread_local bool currentChangeWhileUnlocked = false;

class CallerScope {
 public:
  CallerScope(ZVCaller caller, ZVSessionBinder* binder)
      : previous_(currentCaller), previousBinder_(currentBinder), previousChange_(currentChangeWhileUnlocked) {
    currentCaller = caller;
    currentBinder = binder;
    currentChangeWhileUnlocked = false;
  }
  ~CallerScope() {
    currentCaller = previous_;
    currentBinder = previousBinder_;
    currentChangeWhileUnlocked = previousChange_;
  }
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  ZVCaller previous_;
  ZVSessionBinder* previousBinder_;
  bool previousChange_;
};

// The calls that change nothing of the service, which the configuration
// lock lets through without a proof: the protocol's own reading calls, the
// manager's reading calls and the log reader's. Everything else (any other
// protocol or manager call, the helper objects' calls, a name nobody knows)
// needs the proof while the lock is on.
constexpr const char* kReadOnlyCalls[] = {
    // the protocol
    "Hello", "Ping", "GetHelloNonce", "CheckConfigPassword", "ManagerRetain", "ManagerRelease", "GetEvents",
    "GetLastConfigFileName", "logger.Create",
    // the activity-log reader a monitor makes
    "logger.GetLastModifiedTime", "logger.EnumerateOperationLogFiles", "logger.LoadBackupLog",
    "logger.LoadBackupOperationLog", "logger.LoadOperationLog", "logger.Delete",
    // the manager
    "mgr.GetManagerState", "mgr.CopyLastOnlineException", "mgr.FlushLogs", "mgr.GetActiveConfiguration",
    "mgr.GetEmptyConfiguration", "mgr.GetLastBackupLogEntry", "mgr.GetActiveOperationReport", "mgr.GetPendingOperationReport",
    "mgr.GetDirectoryListing", "mgr.GetBackupVaultList", "mgr.GetBackupList", "mgr.GetBackupDirectoryListing",
    "mgr.GetBackupDirectorySize", "mgr.GetSnapshotDirectoryListing", "mgr.GetNextBackupJobInfo",
    "mgr.IsAllBackupsEnabled", "mgr.IsSyncEnabled", "mgr.IsActive", "mgr.IsConfigured", "mgr.GetPlatform",
    "mgr.GetWindowsVersion", "mgr.GetMacVersion", "mgr.GetAvailableDrives", "mgr.DirectoryExistsUTF8",
    "mgr.IsDirectoryWriteableUTF8", "mgr.HasBackupPrivilege", "mgr.GetLocalDirectoryListing",
    "mgr.GetWebAccessURLByBucketID", "mgr.IsOnline", "mgr.GetBucketList", "mgr.IsSubAccountPasswordUpdatable",
};

// The manager's calls that hand it whole settings: a session whose call of
// these turns the lock on keeps the proof of the password it set.
constexpr const char* kSettingsCalls[] = {"mgr.SetConfig", "mgr.Reconfigure"};

bool IsSettingsCall(const CStr& method) {
  for (const char* name : kSettingsCalls) {
    if (method == name) return true;
  }
  return false;
}

void AddObjectHandle(ZXRMethodResponse& response, int32_t handle) { response.AddIntParam("objectHandle", handle); }

int32_t IntParam(ZXRMethodCall& call, const char* name) {
  return ZXRValue::IntFromValueXml(call.GetElementForParamByName(name));
}

[[noreturn]] void ThrowBeforeHello(const CStr& method) {
  ZV_THROW(xMethodCallBeforeHello, "Method call received but hello must come first: %s", method.c_str());
}

}  // namespace

ZVServiceProxy::ZVServiceProxy(ZXRDispatcher& dispatcher, Clock clock)
    : dispatcher_(dispatcher), clock_(std::move(clock)) {}

ZVServiceProxy::~ZVServiceProxy() = default;

int64_t ZVServiceProxy::Now() const { return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr)); }

// --- requests and callers ------------------------------------------------------------

CStr ZVServiceProxy::HandleRequestXml(ZVCaller caller, const char* text, ZVSessionBinder* binder) {
  CallerScope scope(caller, binder);
  try {
    CStr reply = dispatcher_.HandleRequestXml(this, text);
    NoteLockTurnedOn();
    return reply;
  } catch (...) {
    NoteLockTurnedOn();
    throw;
  }
}

CStr ZVServiceProxy::HandleRequestStream(ZVCaller caller, ZXRDispatcher::Reader reader, void* context,
                                         ZVSessionBinder* binder) {
  CallerScope scope(caller, binder);
  try {
    CStr reply = dispatcher_.HandleRequestStream(this, reader, context);
    NoteLockTurnedOn();
    return reply;
  } catch (...) {
    NoteLockTurnedOn();
    throw;
  }
}

void ZVServiceProxy::DropCaller(ZVCaller caller) {
  {
    std::lock_guard<std::mutex> hold(callersLock_);
    callers_.erase(caller);
  }
  shared_->throttle.Forget(caller);
}

bool ZVServiceProxy::HasHello(ZVCaller caller) {
  if (caller == nullptr) return false;
  std::lock_guard<std::mutex> hold(callersLock_);
  auto found = callers_.find(caller);
  return found != callers_.end() && found->second.helloReceived;
}

bool ZVServiceProxy::HasProvedLock(ZVCaller caller) {
  if (caller == nullptr) return false;
  std::lock_guard<std::mutex> hold(callersLock_);
  auto found = callers_.find(caller);
  return found != callers_.end() && found->second.configProved;
}

void ZVServiceProxy::AdmitCall(const ZXRMethodCall& call) {
  const CStr& method = call.GetMethodName();
  if (call.ContainsParam("objectHandle") && !HasHello(currentCaller)) ThrowBeforeHello(method);
  if (!IsConfigurationChange(method)) return;
  // The service starts the manager of its own settings itself: a monitor's
  // start of the running manager (every monitor sends one when it connects)
  // changes nothing and needs no proof.
  if (method == "mgr.Startup" && IsManagerStarted()) return;
  const bool locked = CheckConfigurationLock(method);
  if (!locked && IsSettingsCall(method)) currentChangeWhileUnlocked = true;
}

bool ZVServiceProxy::IsManagerStarted() {
  ManagerUse use(*this);
  return use.Get() != nullptr && use.Get()->GetManagerState() == msStarted;
}

void ZVServiceProxy::NoteLockTurnedOn() {
  if (!currentChangeWhileUnlocked) return;
  currentChangeWhileUnlocked = false;
  // The caller that switched the lock on gave the settings that hold it: it
  // keeps the proof of their password for its session (invariant 5), so its
  // own save of them goes through.
  try {
    if (currentCaller == nullptr || !CurrentSecurity().IsLocked()) return;
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "%s", "Cannot read the settings' lock after a change");
    return;
  }
  std::lock_guard<std::mutex> hold(callersLock_);
  callers_[currentCaller].configProved = true;
}

bool ZVServiceProxy::IsConfigurationChange(const CStr& method) {
  for (const char* reading : kReadOnlyCalls) {
    if (method == reading) return false;
  }
  return true;
}

// --- the settings' security ------------------------------------------------------------

bool ZVServiceProxy::Security::IsLocked() const {
  return (flags & kSecurityConfigurePassword) != 0 && !password.IsEmpty();
}

ZVServiceProxy::Security ZVServiceProxy::CurrentSecurity() {
  std::unique_ptr<GlobalConfig> configuration;
  {
    ManagerUse use(*this);
    ZorvikManager* manager = use.Get();
    if (manager != nullptr && manager->IsConfigured()) configuration.reset(manager->GetActiveConfiguration());
  }
  SharedSecurity& shared = *shared_;
  std::lock_guard<std::mutex> hold(shared.lock);
  // A manager without settings (shut down, or fresh after "ClearConfig")
  // leaves the record as the last settings made it (invariant 6).
  if (configuration != nullptr) {
    shared.security.known = true;
    shared.security.flags = configuration->GetSecurityFlags();
    shared.security.userName = configuration->loginAccount.userName.GetValue();
    shared.security.password = configuration->loginAccount.password.GetValue();
  }
  return shared.security;
}

void ZVServiceProxy::RefreshSecurity() { CurrentSecurity(); }

void ZVServiceProxy::ForgetSecurity() {
  std::lock_guard<std::mutex> hold(shared_->lock);
  shared_->security = Security();
}

ZVHelloProof::Verifier ZVServiceProxy::VerifierOf(const Security& security) {
  SharedSecurity& shared = *shared_;
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.verifierKnown && shared.verifierUser == security.userName &&
        shared.verifierPassword == security.password) {
      return shared.verifier;
    }
  }
  // The derivation is slow by design: once per password, outside the lock.
  const ZVHelloProof::Verifier made =
      ZVHelloProof::MakeVerifier(security.password.c_str(), security.userName.c_str());
  std::lock_guard<std::mutex> hold(shared.lock);
  shared.verifier = made;
  shared.verifierUser = security.userName;
  shared.verifierPassword = security.password;
  shared.verifierKnown = true;
  return made;
}

bool ZVServiceProxy::CheckProofThrottled(ZXRMethodCall& call, const std::function<bool(const CStr& nonce)>& check) {
  if (!call.ContainsParam("nonce")) return false;
  const CStr nonce = call.GetStringParam("nonce");
  SharedSecurity& shared = *shared_;
  // A nonce nobody can answer any more says nothing of the password: the
  // caller asks for a fresh one, at once.
  if (shared.nonces.Look(nonce, Now()) != ZVHelloNonces::State::Fresh) {
    ZVHelloProof::ThrowNotChecked(0, "its nonce is stale or used");
  }
  int64_t retryMs = 0;
  if (!shared.throttle.TryTurn(currentCaller, proofLink_, retryMs)) {
    ZVHelloProof::ThrowNotChecked(static_cast<int32_t>((retryMs + 999) / 1000), "other password attempts go first");
  }
  // Invariant 3: one checked proof per nonce (of two at once, one is checked).
  if (!shared.nonces.Use(nonce, Now())) {
    shared.throttle.GiveBack(proofLink_);
    ZVHelloProof::ThrowNotChecked(0, "its nonce is stale or used");
  }
  const bool valid = check(nonce);
  if (valid) {
    shared.throttle.Succeeded(currentCaller, proofLink_);
  } else {
    shared.throttle.Failed(currentCaller, proofLink_);
  }
  return valid;
}

bool ZVServiceProxy::CallerProvedLock() { return HasProvedLock(currentCaller); }

bool ZVServiceProxy::CheckConfigurationLock(const CStr& method) {
  if (!CurrentSecurity().IsLocked()) return false;
  if (CallerProvedLock()) return true;
  ZV_THROW(xSettingsPasswordInvalid, "Password required to change the configuration: %s", method.c_str());
}

void ZVServiceProxy::BindSession(ZXRMethodResponse& response) {
  if (currentBinder == nullptr || currentCaller == nullptr) return;
  const std::pair<CStr, ZVCaller> session = currentBinder->SessionFor(currentCaller);
  currentCaller = session.second;  // the request's scope puts the previous one back
  response.AddParam("session", session.first.c_str());
}

// --- the manager ---------------------------------------------------------------------

ZVServiceProxy::ManagerUse::ManagerUse(ZVServiceProxy& front) : front_(front) {
  std::lock_guard<std::mutex> hold(front_.handleLock_);
  manager_ = front_.CurrentManagerLocked();
  if (manager_ != nullptr) ++front_.managerUses_;
}

ZVServiceProxy::ManagerUse::~ManagerUse() {
  if (manager_ == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(front_.handleLock_);
    --front_.managerUses_;
  }
  front_.usesEnded_.notify_all();
}

ZorvikManager* ZVServiceProxy::ManagerUse::Require() const {
  if (manager_ == nullptr) ZV_THROW(xManagerNotAvailable, "%s", "No manager is installed");
  return manager_;
}

ZorvikManager* ZVServiceProxy::CurrentManagerLocked() {
  if (manager_ == nullptr) return nullptr;
  // A manager that answers calls is current only while its handle still
  // reaches it (its slot is pinned: only an unregistration ends it).
  if (managerHandle_ >= 0 && dispatcher_.LookupCallable(managerHandle_) == nullptr) return nullptr;
  return manager_;
}

void ZVServiceProxy::SetManager(ZorvikManager* manager) {
  std::unique_lock<std::mutex> hold(handleLock_);
  // The new manager is registered while the old one still holds its slot,
  // so the new handle never repeats the old one (a handle is its second and
  // slot). The manager answers calls once its wire methods exist; until
  // then it has no handle.
  const int32_t old = managerHandle_;
  managerHandle_ = -1;
  manager_ = manager;
  if (auto* callable = dynamic_cast<ZXRCallable*>(manager)) managerHandle_ = dispatcher_.RegisterCallable(callable, true);
  if (old >= 0) dispatcher_.UnregisterHandle(old);
  // Uses of the previous manager end before it may be deleted (invariant 2);
  // uses are short (one call's manager work), so waiting for all is enough.
  usesEnded_.wait(hold, [&] { return managerUses_ == 0; });
}

int32_t ZVServiceProxy::GetManagerHandle() {
  std::lock_guard<std::mutex> hold(handleLock_);
  return managerHandle_;
}

int32_t ZVServiceProxy::RenewManagerHandle() {
  std::lock_guard<std::mutex> hold(handleLock_);
  auto* callable = dynamic_cast<ZXRCallable*>(CurrentManagerLocked());
  if (callable == nullptr) return managerHandle_;
  const int32_t renewed = dispatcher_.RegisterCallable(callable, true);
  dispatcher_.UnregisterHandle(managerHandle_);
  managerHandle_ = renewed;
  return renewed;
}

// --- the protocol ----------------------------------------------------------------------

void ZVServiceProxy::HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) {
  const CStr& method = call.GetMethodName();
  if (method == "Hello") return Hello(call, response);
  if (method == "Ping") return response.AddParam("return", "pong");
  if (method == "GetHelloNonce") return GetHelloNonce(call, response);
  if (!HasHello(currentCaller)) ThrowBeforeHello(method);

  if (method == "ClearConfig") {
    ClearConfig();
  } else if (method == "ManagerRetain") {
    ManagerUse use(*this);
    use.Require();
    AddObjectHandle(response, RenewManagerHandle());
  } else if (method == "ManagerRelease") {
    // Nothing to do: a handle stays valid until the next "ManagerRetain".
  } else if (method == "GetEvents") {
    GetEvents(dispatcher, call, response);
  } else if (method == "SetDebugLevel") {
    zorvikDebugLevel.store(IntParam(call, "level"));
  } else if (method == "GetLastConfigFileName") {
    response.AddParam("return", ZorvikConfigFile::GetLastConfigFileName().c_str());
  } else if (method == "CheckConfigPassword") {
    CheckConfigPassword(call, response);
  } else if (method == "logger.Create") {
    CreateLogger(dispatcher, response);
  } else if (method == "backupsel.Create") {
    AddObjectHandle(response, dispatcher.RegisterCallable(new BackupSelectionController()));
  } else if (method == "bjo.Create") {
    CreateBackupJobOracle(dispatcher, call, response);
  } else {
    ZV_THROW(xMethodNotFound, "Method %s not recognized.", method.c_str());
  }
}

void ZVServiceProxy::Hello(ZXRMethodCall& call, ZXRMethodResponse& response) {
  const CStr name = call.GetStringParam("name");
  if (!(name == kProductName)) {
    ZV_THROW(xHelloMismatch, "Frontend/service product mismatch: Frontend: %s; Service: %s", name.c_str(), kProductName);
  }
  const int32_t major = IntParam(call, "major");
  if (major != kProtocolMajor) {
    ZV_THROW(xHelloMismatch, "Frontend/service protocol version mismatch: Frontend: %d; Service: %d", major,
             kProtocolMajor);
  }
  const int32_t minor = IntParam(call, "minor");
  if (minor != kProtocolMinor) {
    ZVException warning(ZVCode::xHelloMismatch, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xHelloMismatch", nullptr,
                        CStr("Your frontend software version does not match your server software version. Some "
                             "features may not work properly unless you are running the same version."));
    ZREPORT(3, 1, warning, "%s",
            minor < kProtocolMinor ? "Frontend software is an older version than running service"
                                   : "Frontend software is a newer version than running service");
  }
  {
    ManagerUse use(*this);
    use.Require();
  }
  const bool provedPassword = CheckHelloProof(call, response);
  // A call that came without a caller is answered but admits nobody.
  if (currentCaller == nullptr) return;
  // Only a "Hello" that passed gives its caller (and, with sessions, every
  // connection that presents the session's value) the rights.
  BindSession(response);
  std::lock_guard<std::mutex> hold(callersLock_);
  CallerRecord& record = callers_[currentCaller];
  record.helloReceived = true;
  // The monitor password is the account's password, the one the lock asks
  // for: proved once, it opens the lock for the session as well.
  if (provedPassword) record.configProved = true;
}

void ZVServiceProxy::SetServiceProofKey(const CStr& key) {
  std::lock_guard<std::mutex> hold(callersLock_);
  serviceProofKey_ = key;
}

bool ZVServiceProxy::ExchangeOf(const ZXRMethodCall& call, ZVHelloProof::Purpose purpose, const CStr& nonce,
                                const Security& security, ZVHelloProof::Exchange& exchange) {
  exchange.purpose = purpose;
  exchange.nonce = nonce;
  exchange.clientNonce = call.ContainsParam(ZVHelloProof::kClientNonce) ? call.GetStringParam(ZVHelloProof::kClientNonce)
                                                                          : CStr();
  if (exchange.clientNonce.IsEmpty() || exchange.clientNonce.Length() > ZVHelloProof::kMaxClientNonceLength) {
    return false;
  }
  exchange.account = security.userName;
  if (purpose == ZVHelloProof::Purpose::Configure) {
    // The lock asks for the account password alone.
    if (!security.known) {
      exchange.prs = ZVHelloProof::ExchangeSecret(CStr(), nullptr);
      return true;
    }
    const ZVHelloProof::Verifier verifier = VerifierOf(security);
    exchange.prs = ZVHelloProof::ExchangeSecret(CStr(), &verifier);
    return true;
  }
  CStr key;
  {
    std::lock_guard<std::mutex> hold(callersLock_);
    key = serviceProofKey_;
  }
  // Without its key the service cannot prove itself.
  if (key.IsEmpty()) return false;
  if ((security.flags & kSecurityMonitorPassword) == 0) {
    exchange.prs = ZVHelloProof::ExchangeSecret(key, nullptr);
    return true;
  }
  const ZVHelloProof::Verifier verifier = VerifierOf(security);
  exchange.prs = ZVHelloProof::ExchangeSecret(key, &verifier);
  return true;
}

void ZVServiceProxy::GetHelloNonce(ZXRMethodCall& call, ZXRMethodResponse& response) {
  // The nonce proves itself (invariant 3): nothing is kept for the caller,
  // and the "Hello" that answers it may come on another connection.
  const CStr nonce = shared_->nonces.Issue(Now());
  response.AddParam("nonce", nonce.c_str());
  if (!call.ContainsParam(ZVHelloProof::kClientNonce)) return;
  // The account whose password the exchange may hold.
  const Security security = CurrentSecurity();
  response.AddParam("account", security.userName.c_str());
  const ZVHelloProof::Purpose purpose = ZVHelloProof::PurposeOf(call);
  if (purpose == ZVHelloProof::Purpose::Hello) {
    response.AddBoolParam(ZVHelloProof::kMonitorPassword, (security.flags & kSecurityMonitorPassword) != 0);
  }
  ZVHelloProof::Exchange exchange;
  if (!ExchangeOf(call, purpose, nonce, security, exchange)) return;
  // The service's share: a random element, which tests no guess (invariant 4).
  response.AddParam(ZVHelloProof::kServiceShare, ZVHelloProof::ServiceShare(shared_->scalarSecret, exchange).c_str());
}

bool ZVServiceProxy::CheckHelloProof(ZXRMethodCall& call, ZXRMethodResponse& response) {
  const Security security = CurrentSecurity();
  const bool needsPassword = (security.flags & kSecurityMonitorPassword) != 0;
  // A monitor that does not ask the service to prove itself is admitted
  // as before while no password is needed.
  if (!needsPassword && !call.ContainsParam(ZVHelloProof::kConfirmation)) return false;

  bool valid = false;
  CStr serviceConfirmation;
  if (call.ContainsParam(ZVHelloProof::kConfirmation)) {
    valid = CheckProofThrottled(call, [&](const CStr& nonce) {
      ZVHelloProof::Exchange exchange;
      return ExchangeOf(call, ZVHelloProof::Purpose::Hello, nonce, security, exchange) &&
             ZVHelloProof::CheckMonitorConfirmation(shared_->scalarSecret, exchange, call, serviceConfirmation);
    });
  }
  if (!valid) {
    try {
      ZV_THROW(xSettingsPasswordInvalid, "%s", "Password required to connect monitor");
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVServiceProxy::HandleMethodCall");
      throw;
    }
  }
  // The service's tag only after the monitor's held (invariant 4).
  response.AddParam(ZVHelloProof::kServiceConfirmation, serviceConfirmation.c_str());
  return needsPassword;
}

void ZVServiceProxy::CheckConfigPassword(ZXRMethodCall& call, ZXRMethodResponse& response) {
  {
    ManagerUse use(*this);
    use.Require();
  }
  const Security security = CurrentSecurity();
  if (!call.ContainsParam(ZVHelloProof::kConfirmation)) {
    // A caller that proved the password is not asked again in its session.
    response.AddBoolParam("required", security.IsLocked() && !CallerProvedLock());
    return;
  }
  // A checked confirmation uses its nonce up, whatever its outcome
  // (invariant 5).
  bool verified = false;
  CStr serviceConfirmation;
  if (security.known) {
    verified = CheckProofThrottled(call, [&](const CStr& nonce) {
      ZVHelloProof::Exchange exchange;
      return ExchangeOf(call, ZVHelloProof::Purpose::Configure, nonce, security, exchange) &&
             ZVHelloProof::CheckMonitorConfirmation(shared_->scalarSecret, exchange, call, serviceConfirmation);
    });
  }
  if (verified && currentCaller != nullptr) {
    std::lock_guard<std::mutex> hold(callersLock_);
    callers_[currentCaller].configProved = true;
  }
  response.AddBoolParam("verified", verified);
  if (verified) response.AddParam(ZVHelloProof::kServiceConfirmation, serviceConfirmation.c_str());
}

void ZVServiceProxy::ClearConfig() {
  {
    ManagerUse use(*this);
    use.Require()->DeleteConfig();
  }
  // The service installs the fresh manager; SetManager waits for the uses of
  // the old one, so no use may be held here.
  if (service_ == nullptr) ZV_THROW(xManagerNotAvailable, "%s", "No service to install a new manager");
  service_->ReplaceManager();
  // The settings are gone, and their lock with them.
  ForgetSecurity();
}

void ZVServiceProxy::GetEvents(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) {
  const bool withData = call.ContainsParam("optionalManagerHandle");
  ManagerUse use(*this);
  if (withData) {
    // The handle is checked before anything is drained, so a refused poll
    // loses no events. It must be the manager's current handle: an older
    // one or another object's is refused.
    ZorvikManager* manager = use.Require();
    const int32_t handle = IntParam(call, "optionalManagerHandle");
    if (handle != GetManagerHandle() || dispatcher.LookupCallable(handle) == nullptr ||
        dispatcher.LookupCallable(handle) != dynamic_cast<ZXRCallable*>(manager)) {
      ZV_THROW(xBadObjectHandle, "Unable to find target object methodCall (%s)", "GetEvents");
    }
  }
  const int64_t lastLoggerModifiedTime =
      withData ? ZXRValue::Int64FromValueXml(call.GetElementForParamByName("lastLoggerModifiedTime")) : 0;
  const CStr drained = events_.Drain();
  response.AddParamRaw("events", drained.c_str());
  if (withData) PopulateMonitorDataResponse(use.Get(), lastLoggerModifiedTime, response);
}

void ZVServiceProxy::CreateLogger(ZXRDispatcher& dispatcher, ZXRMethodResponse& response) {
  CStr folder;
  {
    ManagerUse use(*this);
    std::unique_ptr<GlobalConfig> configuration(use.Require()->GetActiveConfiguration());
    if (configuration == nullptr) ZV_THROW(xManagerNotAvailable, "%s", "The manager has no configuration");
    folder = configuration->cacheDirectory.GetValue();
  }
  folder.Append("logs");
  auto logger = std::make_unique<ZorvikLogger>(0);
  logger->SetLogDirectory(folder);
  AddObjectHandle(response, dispatcher.RegisterCallable(logger.release()));
}

void ZVServiceProxy::CreateBackupJobOracle(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) {
  std::unique_ptr<BackupJobConfig> job(BackupJobConfig::CreateFromXML(call.GetStringParam("configuration")));
  auto oracle = std::make_unique<BackupJobOracle>(job.release());
  AddObjectHandle(response, dispatcher.RegisterCallable(oracle.release()));
}
