// ZVServiceProxy: the service's protocol front. Calls that name no
// "objectHandle" come here: the connection protocol ("Hello", "Ping",
// "GetHelloNonce", "ClearConfig", "ManagerRetain", "ManagerRelease",
// "GetEvents", "SetDebugLevel", "GetLastConfigFileName",
// "CheckConfigPassword") and the factories of
// the objects a monitor works with ("logger.Create", "backupsel.Create",
// "bjo.Create"). It keeps the manager's handle in the dispatcher, and it is
// the manager's event sink: every event becomes a text in its bounded queue
// until a monitor fetches it with "GetEvents" (with the "data" snapshot).
//
// Callers: each link (the local HTTP endpoint, the relay link) hands every
// request in with its caller (a connection, a relay sender) through
// HandleRequestXml / HandleRequestStream, and DropCaller when that caller is
// gone. A "Hello" admits its own caller only; every method but "Hello",
// "Ping" and "GetHelloNonce" needs it, calls naming an object handle too
// (checked in AdmitCall, before the dispatcher routes them). A link whose
// client needs several connections (the local endpoint) passes a session
// binder: a successful "Hello" then binds the caller to a session and
// answers its random value as "session"; the link makes every connection
// that presents the value that same caller.
//
// Configuration lock: while the settings have the lock bit
// (kSecurityConfigurePassword) and an account password, every call that is
// not on the short list of reading calls (IsConfigurationChange: saving,
// starting and stopping, enabling, disk, vault and job changes, restores,
// cleanup, drive changes, the debug level, the helper objects' calls, any
// unknown name) is refused with 75 unless its caller proved the password
// ("CheckConfigPassword" with a confirmed exchange) before. A "Hello" whose
// exchange held the monitor password counts as that proof (both are the
// account's password), and so does switching the lock on: a caller whose
// "mgr.SetConfig" or "mgr.Reconfigure" turned it on keeps the proof of the
// password its settings hold. "mgr.Startup" of a manager that runs already
// changes nothing and passes. Which settings hold is the front's own record
// of the last settings the manager had (invariant 6), so shutting the
// manager down does not open the lock.
//
// Password guesses: every key confirmation is checked through a
// ZVProofThrottle, so failed ones slow the next attempts of the caller and
// of everyone. A confirmation whose turn has not come is refused at once,
// unchecked
// (ZVHelloProof::ThrowNotChecked): no call ever waits for a turn, so the
// thread that runs it (the relay link's only one) stays free for others.
//
// Invariants:
//   1. managerHandle_ is -1 or the dispatcher handle of manager_ (only
//      managers that answer calls get one); both change under handleLock_.
//      The manager's slot is pinned: created objects never displace it.
//   2. While managerUses_ > 0, the manager a use took is not deleted:
//      SetManager waits for the uses to end before it returns, and the
//      service deletes a replaced manager only after that.
//   3. A nonce (ZVHelloNonces, shared by the fronts) answers at most one
//      checked key confirmation, within kNonceLifetime seconds of its
//      issue; nothing is kept of the nonces handed out, so no caller can
//      push another's out. The confirmation's call names its nonce
//      ("nonce"), and the service's side of the exchange is derived again
//      from it (ZVHelloProof.h): nothing is kept per exchange either.
//   4. "GetHelloNonce" with a "clientNonce" answers "account",
//      "monitorPassword" and, while the front has a link key, the
//      service's share "serviceShare" of the password exchange
//      (ZVHelloProof.h). The service's own confirmation
//      ("serviceConfirmation") is sent only in answer to a monitor's
//      confirmation that held: no answer to an unfinished exchange tests a
//      guess. The key and the verifier are never sent or traced.
//   5. "CheckConfigPassword" answers "required" without "confirmation"
//      (false for a caller that proved the password already), and
//      "verified" with it: true only for the lock's exchange
//      ("purpose" "configure": the account password alone) confirmed over a
//      fresh nonce, which the call uses up; "serviceConfirmation" then
//      comes with it. No password text travels either way.
//      A verified proof lets that caller change the configuration under
//      the lock until it is dropped; so does a verified "Hello" proof, and
//      a settings call of the caller's that turned the lock on.
//   6. The shared record is the security part (flags, account) of the settings the
//      manager held when last asked; a manager without settings leaves it
//      as it was. Only "ClearConfig" (which deletes the settings) empties
//      it. The lock and the monitor password are read from it.
//
// Locks: handleLock_ orders SetManager, GetManager and RenewManagerHandle
// (the dispatcher's lock is taken inside it); callersLock_ guards the caller
// records; the shared security record's lock guards it and the verifier;
// the event queue and the throttle have their own. None is held while the
// manager is called, "data" is built, a verifier is derived or a proof
// waits its turn, and none is taken inside another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/CStr.h"
#include "core/SimpleEventQueue.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZorvikManagerEvents.h"
#include "service/ZVHelloNonces.h"
#include "service/ZVHelloProof.h"
#include "service/ZVProofThrottle.h"
#include "service/ZVServiceRequestHandler.h"

class ZVService;
class ZXRMethodCall;
class ZXRMethodResponse;
class ZorvikManager;

// Who made a call: the link's own object for it (a connection, a relay
// sender's record, a session). Compared by address only.
using ZVCaller = const void*;

// A link's sessions: several connections of one client as one caller.
class ZVSessionBinder {
 public:
  virtual ~ZVSessionBinder() = default;
  // After a successful "Hello": the session caller belongs to, made when it
  // has none (caller is then the connection that proved it, bound to the new
  // session from here on): its value for the client and the caller its
  // requests are from now on.
  virtual std::pair<CStr, ZVCaller> SessionFor(ZVCaller caller) = 0;
};

class ZVServiceProxy : public ZorvikManagerEvents, public ZXRCallable {
 public:
  static constexpr const char* kProductName = "Zorvik Server Dazived";
  static constexpr int32_t kProtocolMajor = 3;
  static constexpr int32_t kProtocolMinor = 97;
  static constexpr int64_t kNonceLifetime = ZVHelloNonces::kLifetimeSeconds;

  // Unix seconds; null reads the system clock.
  using Clock = std::function<int64_t()>;

  explicit ZVServiceProxy(ZXRDispatcher& dispatcher, Clock clock = nullptr);
  ~ZVServiceProxy() override;
  ZVServiceProxy(const ZVServiceProxy&) = delete;
  ZVServiceProxy& operator=(const ZVServiceProxy&) = delete;

  // The service object this proxy answers for (only the front proxy has one).
  void SetService(ZVService* service) { service_ = service; }
  ZVService* GetService() const { return service_; }
  // The link's key of the exchange: the local endpoint's token (or the
  // relay link's account verifier). Empty: the service cannot prove itself
  // and gives no share.
  void SetServiceProofKey(const CStr& key);
  // The link this front answers (the relay link's says so), named in the
  // report of password guessing. Before the first call.
  void SetProofLink(ZVProofThrottle::Link link) { proofLink_ = link; }

  // --- requests from the links ------------------------------------------------
  // One request text or body from caller, through the dispatcher with this
  // front as the default target; the response text. Failures propagate as
  // ZVExceptions, which the link turns into a fault.
  // binder: the link's sessions, or null (the relay link: each sender is
  // its own caller).
  CStr HandleRequestXml(ZVCaller caller, const char* text, ZVSessionBinder* binder = nullptr);
  CStr HandleRequestStream(ZVCaller caller, ZXRDispatcher::Reader reader, void* context,
                           ZVSessionBinder* binder = nullptr);
  // The caller is gone: its "Hello" and nonce are forgotten.
  void DropCaller(ZVCaller caller);
  // Whether caller's "Hello" succeeded (and it was not dropped since).
  bool HasHello(ZVCaller caller);
  // Whether caller proved the configuration lock's password (and was not
  // dropped since).
  bool HasProvedLock(ZVCaller caller);
  // Whether method (any call name) is not one of the reading calls, and so
  // is refused under the lock without a proof.
  static bool IsConfigurationChange(const CStr& method);
  // Reads the security part of the manager's settings into the front's
  // record now (the service calls it once the settings are loaded).
  void RefreshSecurity();
  // The throttle of password proofs (tests set its seams).
  ZVProofThrottle& GetProofThrottle() { return shared_->throttle; }
  // From here on this front keeps its record of the settings' security and
  // its throttle together with other (the service's two fronts), so the
  // lock and the slowdown of guesses are one whichever link a call takes.
  // Before the first call.
  void ShareSecurityWith(ZVServiceProxy& other) { shared_ = other.shared_; }

  // --- the manager ------------------------------------------------------------
  // Unregisters the current manager's handle and registers the new one
  // (when the manager answers calls); null leaves no manager reachable.
  // Returns once no call of this front uses the previous manager.
  void SetManager(ZorvikManager* manager);
  // The manager's handle becomes -1: no call reaches the manager any more.
  void UnregisterManager() { SetManager(nullptr); }
  int32_t GetManagerHandle();
  // The manager registered again under a new handle, the old one dropped;
  // the new handle (-1 when there is no manager or it answers no calls).
  int32_t RenewManagerHandle();

  // --- ZXRCallable --------------------------------------------------------------
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override;
  // Refuses (112) a call naming an object handle from a caller without
  // "Hello", and (75) a configuration change under the lock from a caller
  // that has not proved the password.
  void AdmitCall(const ZXRMethodCall& call) override;

  // Appends the parameter "data": the manager's state for a monitor's
  // window. lastLoggerModifiedTime is the time the monitor last saw.
  void PopulateMonitorDataResponse(ZorvikManager* manager, int64_t lastLoggerModifiedTime, ZXRMethodResponse& response);

  SimpleEventQueue& GetEventQueue() { return events_; }

  // --- ZorvikManagerEvents: each queues one event -------------------------------
  void OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles, int32_t bucketID,
                        int32_t backupJobID, int32_t notifyParam) override;
  void OnConfigurationChanged() override;
  void OnDebugPrint(const CStr& line) override;
  void OnException(int severity, const ZVException& e, const CStr& message) override;
  void OnClearException(uint32_t exceptionActivityID) override;
  void OnMapDrive(const CStr& skipPrefix, int32_t port, const CStr& localPath, bool localhostDriveMapping) override;
  void OnUnmapDrive(const CStr& path) override;
  void OnFileSync(const CStr& path, int32_t fse, int32_t fso) override;
  void OnRefreshSyncFolderIcon(const CStr& path) override;
  void OnMoveToTrashOrDelete(const CStr& path) override;
  void OnShowConfiguration(int32_t sc) override;

 private:
  // The settings' security part (invariant 6).
  struct Security {
    bool known = false;
    int32_t flags = 0;
    CStr userName;
    CStr password;
    // The configuration lock is on: its bit and a password.
    bool IsLocked() const;
  };

  struct CallerRecord {
    bool helloReceived = false;
    bool configProved = false;  // the configuration lock's proof was verified
  };

  // Holds the current manager against deletion (invariant 2).
  class ManagerUse {
   public:
    explicit ManagerUse(ZVServiceProxy& front);
    ~ManagerUse();
    ManagerUse(const ManagerUse&) = delete;
    ManagerUse& operator=(const ManagerUse&) = delete;
    ZorvikManager* Get() const { return manager_; }
    // 129 "xManagerNotAvailable" without a manager.
    ZorvikManager* Require() const;

   private:
    ZVServiceProxy& front_;
    ZorvikManager* manager_;
  };

  int64_t Now() const;
  // The current manager while its handle still reaches it; caller holds
  // handleLock_.
  ZorvikManager* CurrentManagerLocked();

  void Hello(ZXRMethodCall& call, ZXRMethodResponse& response);
  void GetHelloNonce(ZXRMethodCall& call, ZXRMethodResponse& response);
  // Checks the key confirmation of caller's "Hello" (75 when it fails, or
  // when the password is needed and none came); a checked one uses its
  // nonce up and adds the service's own tag to response. True when the
  // password was part of it (false: the settings ask for none).
  bool CheckHelloProof(ZXRMethodCall& call, ZXRMethodResponse& response);
  // The exchange of call for purpose over nonce: the account and the
  // secret the settings and the link's key make. False when it cannot run
  // (no key for "Hello", no or an overlong "clientNonce").
  bool ExchangeOf(const ZXRMethodCall& call, ZVHelloProof::Purpose purpose, const CStr& nonce, const Security& security,
                  ZVHelloProof::Exchange& exchange);
  // The record, read afresh from a manager that has settings.
  Security CurrentSecurity();
  void ForgetSecurity();
  // The password's verifier, derived once per account and password.
  ZVHelloProof::Verifier VerifierOf(const Security& security);
  // check(nonce) when the call's "nonce" is fresh and the caller's turn has
  // come, which uses the nonce up; its outcome counted by the throttle.
  // Refused unchecked at once otherwise (ThrowNotChecked); false without a
  // "nonce".
  bool CheckProofThrottled(ZXRMethodCall& call, const std::function<bool(const CStr& nonce)>& check);
  // With a session binder: the current caller becomes its session's (made
  // when needed), whose value the response carries as "session".
  void BindSession(ZXRMethodResponse& response);
  // 75 when the lock is on and the current caller has not proved the
  // password; otherwise whether the lock is on.
  bool CheckConfigurationLock(const CStr& method);
  // Whether the current manager has been started (its state is 2).
  bool IsManagerStarted();
  // After a request: when it was a settings call admitted while the lock was
  // off and the lock is on now, its caller keeps the proof.
  void NoteLockTurnedOn();
  // Whether the current caller proved the configuration lock's password.
  bool CallerProvedLock();
  void CheckConfigPassword(ZXRMethodCall& call, ZXRMethodResponse& response);
  void ClearConfig();
  void GetEvents(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response);
  void CreateLogger(ZXRDispatcher& dispatcher, ZXRMethodResponse& response);
  void CreateBackupJobOracle(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response);
  void Queue(const char* type, const CStr& content, bool skipDuplicate = false);

  ZXRDispatcher& dispatcher_;
  Clock clock_;
  ZVService* service_ = nullptr;
  SimpleEventQueue events_{SimpleEventQueue::kServiceQueueLimit};

  std::mutex handleLock_;  // guards manager_, managerHandle_, managerUses_
  std::condition_variable usesEnded_;
  ZorvikManager* manager_ = nullptr;
  int32_t managerHandle_ = -1;
  int32_t managerUses_ = 0;

  // What the fronts of one service share (ShareSecurityWith).
  struct SharedSecurity {
    std::mutex lock;  // guards security and the verifier fields
    Security security;
    bool verifierKnown = false;
    ZVHelloProof::Verifier verifier{};
    CStr verifierUser;
    CStr verifierPassword;
    ZVProofThrottle throttle;
    ZVHelloNonces nonces;
    // The secret the service's scalars of the exchange come from.
    const ZVHelloProof::ScalarSecret scalarSecret = ZVHelloProof::NewScalarSecret();
  };
  std::shared_ptr<SharedSecurity> shared_ = std::make_shared<SharedSecurity>();

  std::mutex callersLock_;  // guards callers_ and serviceProofKey_
  std::map<ZVCaller, CallerRecord> callers_;
  CStr serviceProofKey_;
  ZVProofThrottle::Link proofLink_ = ZVProofThrottle::Link::Local;
};
