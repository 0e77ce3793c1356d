// The service's protocol front: "Hello" and its proof, callers admitted one
// by one, the manager's handle, the object factories, the event texts, the
// queue's drains and the "data" snapshot. A real service object with a real
// manager (two online disks, one block job, never started) behind its real
// dispatcher; calls enter as the links pass them, with a caller.
#include <gtest/gtest.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (its header is not installed with GCC).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikUtil.h"
#include "manager/ManagerMethodHandlers.h"
#include "manager/ZorvikManager.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/OperationReport.h"
#include "service/ProgramOptions.h"
#include "service/ZVHelloNonces.h"
#include "service/ZVHelloProof.h"
#include "service/ZVProofThrottle.h"
#include "core/ZXRException.h"
#include "service/ServiceEventLog.h"
#include "service/ZVService.h"
#include "service/ZVServiceServer.h"
#include "net/ZXRHTTPTransport.h"
#include "service/ZVFrontRequestHandler.h"
#include "service/ZVServiceProxy.h"
#include "support/OfflineGuesser.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"
#include "support/ZXRTestSupport.h"
#include "tests/service/DAVTestSupport.h"

namespace {

constexpr const char* kProduct = "Zorvik Server Dazived";
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "pa55<&>word";

// The manager (its wire entry is its own) with a fixed next job, an online
// state without a network, and a hook inside the report request.
class WiredManager : public ZorvikManager {
 public:
  using ZorvikManager::ZorvikManager;

  OperationReport* GetActiveOperationReport(int32_t bucketID) override {
    if (onReport) onReport();
    return ZorvikManager::GetActiveOperationReport(bucketID);
  }
  bool GetNextBackupJobInfo(int64_t& time, CStr& name) override {
    time = 1700003600;
    name = "Nightly";
    return false;  // found
  }
  bool IsOnline(bool, ZVException*&) override { return true; }
  // A start without the account service: it only counts, and the state says
  // started from then on.
  void Startup() override { ++startups; }
  int32_t GetManagerState() override { return startups > 0 && IsConfigured() ? msStarted : ZorvikManager::GetManagerState(); }
  // The account's disk list without the account service.
  FoundBucketInfoList* GetBucketList() override { return new FoundBucketInfoList(); }

  std::function<void()> onReport;  // runs inside every report request
  std::atomic<int> startups{0};
};

// A reply's parameters.
struct Reply {
  explicit Reply(const CStr& text) : text(Str(text)) { response.Deserialize(text.c_str()); }
  bool Has(const char* name) const { return response.ContainsParam(name); }
  int32_t Int(const char* name) const { return ZXRValue::IntFromValueXml(response.GetElementForParamByName(name)); }
  std::string String(const char* name) const { return Str(response.GetStringParam(name)); }
  // The raw text of a parameter's value.
  std::string Raw(const char* name) const {
    const std::string head = std::string("<param name=\"") + name + "\"><value>";
    const size_t from = text.find(head);
    if (from == std::string::npos) return "(none)";
    const size_t start = from + head.size();
    return text.substr(start, text.find("</value></param>", start) - start);
  }
  std::string text;
  ZXRMethodResponse response;
};

using Params = std::function<void(ZXRMethodCall&)>;

// The code f fails with, 0 when it succeeds.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZVException& e) {
    return e.GetCode();
  }
  return 0;
}

// Bytes the program holds on the heap now (freed blocks in the sanitizer's
// quarantine do not count).
int64_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

class ServiceFrontTest : public ::testing::Test {
 protected:
  ServiceFrontTest() {
    ZVServiceEnvironment environment;
    environment.now = [this] { return now.load(); };
    environment.wait = [](ZorvikSemaphore&, uint32_t) { return true; };
    environment.isOnline = [](const CStr&) { return false; };
    environment.createManager = [this](ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate) {
      auto* manager = new WiredManager(events, delegate);
      manager->SetSettingsFileName(settings.string().c_str());
      manager->GetLogger()->SetLogDirectory(CStr(logs.string().c_str()));
      ++managersMade;
      return manager;
    };
    environment.dataFolder = folder.Path().string().c_str();
    std::filesystem::create_directories(logs);
    service = std::make_unique<ZVService>(kModeService, nullptr, 0, environment);
    // The link key of the exchange, as the local endpoint sets it.
    Front().SetServiceProofKey(CStr(TestToken()));
  }

  ZVServiceProxy& Front() { return *service->GetFrontProxy(); }
  WiredManager* Manager() { return static_cast<WiredManager*>(service->GetManager()); }

  // Two online disks (ids 11 then 7), a block job on the first, the login
  // account and the security flags given; saved to the settings file.
  void Configure(int32_t securityFlags = 0, const char* password = kPassword) {
    auto* global = new GlobalConfig();
    global->loginAccount.userName.SetValue(CStr(kUser));
    global->loginAccount.password.SetValue(CStr(password));
    global->securityFlags.SetValue(securityFlags);
    global->cacheDirectory.SetValue(CStr((folder.Path().string() + "/cache/").c_str()));
    for (int32_t id : {11, 7}) {
      auto* bucket = new BucketConfig();
      bucket->bucketName.SetValue(CStr(("disk-" + std::to_string(id)).c_str()));
      global->buckets.Append(bucket);
      bucket->bucketID.SetValue(id);
      if (id == 11) bucket->AddBackupJob(BlockJob());
    }
    Manager()->SetConfig(global);
    Manager()->SaveConfig(1);
  }

  static BackupJobConfig* BlockJob() {
    auto* job = new BackupJobConfig();
    job->backupJobType.ConfigInt::SetValue(bjtBlockBackup);
    job->jobName.SetValue(CStr("Nightly"));
    return job;
  }

  CStr Send(ZVCaller caller, const char* method, const Params& params = {}) {
    ZXRMethodCall call(method);
    if (params) params(call);
    call.Finish();
    return Front().HandleRequestXml(caller, call.GetText().c_str());
  }
  Reply Call(ZVCaller caller, const char* method, const Params& params = {}) { return Reply(Send(caller, method, params)); }
  ZVException Fault(ZVCaller caller, const char* method, const Params& params = {}) {
    return CaughtFrom([&] { Send(caller, method, params); });
  }
  static Params Handle(int32_t handle) {
    return [handle](ZXRMethodCall& call) { call.AddIntParam("objectHandle", handle); };
  }
  static Params HelloParams(const char* name = kProduct, int32_t major = 3, int32_t minor = 97) {
    return [=](ZXRMethodCall& call) {
      call.AddParam("name", name);
      call.AddIntParam("major", major);
      call.AddIntParam("minor", minor);
    };
  }
  // The monitor's side of one exchange (ZVHelloProof.h).
  using Exchange = ZVHelloProof::MonitorExchange;
  using ExchangePtr = std::shared_ptr<Exchange>;
  static Params Asking(const ExchangePtr& x) {
    return [x](ZXRMethodCall& call) { x->AddRequest(call); };
  }
  // "GetHelloNonce" of a monitor's exchange from caller, its answer read.
  ExchangePtr Ask(ZVCaller caller, ZVHelloProof::Purpose purpose = ZVHelloProof::Purpose::Hello,
                  std::string* traffic = nullptr) {
    auto x = std::make_shared<Exchange>(purpose);
    const Reply reply = Call(caller, "GetHelloNonce", Asking(x));
    if (traffic != nullptr) *traffic += reply.text;
    x->ReadAnswer(reply.response);
    return x;
  }
  // "Hello" answering x as the monitor does with password: the exchange
  // over the link's key, the password in it when the service asked for it.
  static Params ProvedHello(const ExchangePtr& x, const char* password = kPassword) {
    const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(password, kUser);
    x->Answer(CStr(TestToken()), x->NeedsPassword() ? &verifier : nullptr);
    return [x](ZXRMethodCall& call) {
      HelloParams()(call);
      x->AddConfirmation(call);
    };
  }
  // "CheckConfigPassword" answering the lock's exchange x with typed.
  static Params Confirming(const ExchangePtr& x, const char* typed) {
    const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(typed, kUser);
    x->Answer(CStr(), &verifier);
    return [x](ZXRMethodCall& call) { x->AddConfirmation(call); };
  }
  // The seconds a refusal of a proof that was not checked asks to wait; -1
  // when f did not fail so.
  static int32_t NotCheckedWaitOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const ZVException& e) {
      return ZVHelloProof::NotCheckedWait(e);
    }
    return -1;
  }
  void Hello(ZVCaller caller) { Call(caller, "Hello", HelloParams()); }
  // A "GetEvents" with the manager's handle and a logger time.
  Params Poll(int32_t handle, int64_t loggerTime = 0) {
    return [=](ZXRMethodCall& call) {
      call.AddIntParam("optionalManagerHandle", handle);
      call.AddInt64Param("lastLoggerModifiedTime", loggerTime);
    };
  }
  std::string Events(ZVCaller caller) { return Call(caller, "GetEvents").Raw("events"); }

  // The front behind a real local endpoint, reached as monitors reach it.
  struct LocalEndpoint {
    explicit LocalEndpoint(ServiceFrontTest& test)
        : handler(test.Front(), [&test] { return test.now.load(); }), server(&handler, CStr(TestToken())) {
      server.SetWaits(ShortWaits());
      server.Open(0);
      port = server.GetListeningPort(0);
    }
    ~LocalEndpoint() { server.Stop(); }
    LocalEndpoint(const LocalEndpoint&) = delete;
    LocalEndpoint& operator=(const LocalEndpoint&) = delete;
    std::unique_ptr<ZXRHTTPTransport> Monitor() const {
      auto transport = std::make_unique<ZXRHTTPTransport>("127.0.0.1", port);
      transport->SetAccessToken(CStr(TestToken()));
      return transport;
    }
    ZVFrontRequestHandler handler;
    ZVServiceServer server;
    int port = 0;
  };
  // One call over a monitor's transport; its reply (a fault throws).
  static std::shared_ptr<ZXRMethodResponse> Over(ZXRHTTPTransport& t, const char* method, const Params& params = {}) {
    ZXRMethodCall call(method);
    if (params) params(call);
    call.Finish();
    auto response = std::make_shared<ZXRMethodResponse>();
    t.Perform(call, *response, 30);
    return response;
  }
  static int32_t CodeOver(ZXRHTTPTransport& t, const char* method, const Params& params = {}) {
    return CodeOf([&] { Over(t, method, params); });
  }
  static bool BoolOf(const ZXRMethodResponse& response, const char* name) {
    return ZXRValue::BoolFromValueXml(response.GetElementForParamByName(name));
  }
  // "GetHelloNonce" of a monitor's exchange over t, its answer read.
  static ExchangePtr AskOver(ZXRHTTPTransport& t, ZVHelloProof::Purpose purpose = ZVHelloProof::Purpose::Hello) {
    auto x = std::make_shared<Exchange>(purpose);
    x->ReadAnswer(*Over(t, "GetHelloNonce", Asking(x)));
    return x;
  }
  // The configuration lock's exchange for typed, as the monitor runs it:
  // whether the service verified it (and confirmed itself then).
  static bool ProveOver(ZXRHTTPTransport& t, const char* typed) {
    const ExchangePtr x = AskOver(t, ZVHelloProof::Purpose::Configure);
    const auto reply = Over(t, "CheckConfigPassword", Confirming(x, typed));
    const bool verified = BoolOf(*reply, "verified");
    EXPECT_EQ(x->ServiceConfirmed(*reply), verified);
    return verified;
  }
  static bool RequiredOver(ZXRHTTPTransport& t) { return BoolOf(*Over(t, "CheckConfigPassword"), "required"); }
  static int32_t HandleOver(ZXRHTTPTransport& t, const char* method) {
    return ZXRValue::IntFromValueXml(Over(t, method)->GetElementForParamByName("objectHandle"));
  }
  // Settings text of the active configuration with change applied.
  CStr SettingsText(const std::function<void(GlobalConfig&)>& change) {
    std::unique_ptr<GlobalConfig> copy(Manager()->GetActiveConfiguration());
    change(*copy);
    return ZorvikConfigFile::SaveConfigToBuffer(*copy, false);
  }
  std::string SettingsBytes() const {
    std::ifstream in(settings, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  ScopedTempFolder folder;
  std::filesystem::path settings = folder.Path() / "settings.xml";
  std::filesystem::path logs = folder.Path() / "cache" / "logs";
  std::atomic<int64_t> now{1700000000};
  int managersMade = 0;
  std::unique_ptr<ZVService> service;
  // Callers are compared by address only.
  const int callerA = 0, callerB = 0;
  ZVCaller a = &callerA, b = &callerB;
};

// --- "Hello" -------------------------------------------------------------------------

TEST_F(ServiceFrontTest, HelloRefusesOtherProductsAndMajorsWithTheirTexts) {
  struct Case {
    Params params;
    std::string details;
  } cases[] = {
      {HelloParams("zorvik server dazived"),
       "Frontend/service product mismatch: Frontend: zorvik server dazived; Service: Zorvik Server Dazived"},
      {HelloParams(kProduct, 2), "Frontend/service protocol version mismatch: Frontend: 2; Service: 3"},
  };
  for (const Case& c : cases) {
    const ZVException e = Fault(a, "Hello", c.params);
    EXPECT_EQ(e.GetCode(), ZVCode::xHelloMismatch);
    EXPECT_EQ(Str(e.GetErrorDetails()), c.details);
  }
  EXPECT_FALSE(Front().HasHello(a));
}

TEST_F(ServiceFrontTest, AnotherMinorVersionSucceedsWithALevelThreeWarning) {
  for (int32_t minor : {96, 98}) {
    RecordingEventSink sink;
    TraceLevelScope level(3);
    Call(a, "Hello", HelloParams(kProduct, 3, minor));
    ASSERT_EQ(sink.reports().size(), 1u) << minor;
    const auto report = sink.reports()[0];
    EXPECT_EQ(report.code, ZVCode::xHelloMismatch);
    EXPECT_EQ(report.message, minor < 97 ? "Frontend software is an older version than running service"
                                         : "Frontend software is a newer version than running service");
    EXPECT_EQ(report.details,
              "Your frontend software version does not match your server software version. Some features may not "
              "work properly unless you are running the same version.");
  }
  EXPECT_TRUE(Front().HasHello(a));
}

TEST_F(ServiceFrontTest, AMonitorPasswordIsProvedByTheExchangeOverASingleUseFreshNonceAndNeverTravels) {
  Configure(kSecurityMonitorPassword);
  RecordingEventSink sink;
  TraceLevelScope level(5);
  std::string traffic;
  auto fresh = [&](ZVCaller caller) {
    const ExchangePtr x = Ask(caller, ZVHelloProof::Purpose::Hello, &traffic);
    EXPECT_TRUE(x->NeedsPassword());
    return x;
  };
  // "Hello" answering x with password; forged parameters go first (the
  // service reads the first of a name).
  auto hello = [&](ZVCaller caller, const ExchangePtr& x, const char* password, const Params& forged = {}) {
    const Params answer = ProvedHello(x, password);
    return CaughtOrNone([&] {
      const Reply reply(Send(caller, "Hello", [&](ZXRMethodCall& call) {
        if (forged) forged(call);
        answer(call);
      }));
      traffic += reply.text;
      EXPECT_TRUE(x->ServiceConfirmed(reply.response)) << "the service confirmed itself";
    });
  };
  auto refused = [](const ZVException& e) {
    return e.GetCode() == ZVCode::xSettingsPasswordInvalid &&
           Str(e.GetErrorDetails()) == "Password required to connect monitor";
  };
  // A confirmation the service did not check: a fresh nonce and another
  // try, at once.
  auto unchecked = [](const ZVException& e) {
    return e.GetCode() == ZVCode::xSettingsPasswordInvalid && ZVHelloProof::NotCheckedWait(e) == 0;
  };

  ExchangePtr x = fresh(a);
  EXPECT_TRUE(refused(CaughtFrom([&] { Send(a, "Hello", HelloParams()); }))) << "no confirmation";
  EXPECT_TRUE(refused(hello(a, x, kPassword, [](ZXRMethodCall& c) {
    c.AddParam(ZVHelloProof::kConfirmation, std::string(128, '0').c_str());
  }))) << "a wrong confirmation";
  EXPECT_TRUE(unchecked(hello(a, x, kPassword))) << "the nonce went with the wrong confirmation";
  EXPECT_TRUE(refused(hello(a, fresh(a), "guess"))) << "a wrong password";
  EXPECT_TRUE(refused(CaughtFrom([&] {
    Send(a, "Hello", [](ZXRMethodCall& c) {
      HelloParams()(c);
      c.AddParam("password", kPassword);
    });
  }))) << "a password parameter is not read";
  x = fresh(a);
  now += ZVServiceProxy::kNonceLifetime + 1;
  EXPECT_TRUE(unchecked(hello(a, x, kPassword))) << "stale nonce";
  for (std::string forged : {std::string(ZVHelloNonces::kTextLength, '0'), std::string("00112233445566778899aabbccddeeff")}) {
    EXPECT_TRUE(unchecked(hello(a, fresh(a), kPassword, [&](ZXRMethodCall& c) { c.AddParam("nonce", forged.c_str()); })))
        << "a nonce the service never made";
  }
  x = fresh(a);
  std::string changed = Str(x->GetNonce());
  changed[20] = changed[20] == '0' ? '1' : '0';
  EXPECT_TRUE(unchecked(hello(a, x, kPassword, [&](ZXRMethodCall& c) { c.AddParam("nonce", changed.c_str()); })))
      << "a changed nonce";
  EXPECT_FALSE(Front().HasHello(a));

  // The nonce proves itself: the "Hello" that answers it may come from
  // another caller (another connection of the same monitor); once.
  x = fresh(b);
  EXPECT_EQ(hello(a, x, kPassword).GetCode(), 0);
  EXPECT_TRUE(Front().HasHello(a));
  EXPECT_FALSE(Front().HasHello(b));
  EXPECT_TRUE(unchecked(hello(b, x, kPassword))) << "a used nonce";
  EXPECT_FALSE(Front().HasHello(b));

  for (const auto& line : sink.lines()) traffic += line;
  for (const auto& report : sink.reports()) traffic += report.message + report.details;
  EXPECT_EQ(traffic.find(kPassword), std::string::npos);
  EXPECT_EQ(traffic.find("pa55"), std::string::npos);
  EXPECT_EQ(traffic.find(TestToken()), std::string::npos) << "the link key travelled";
}

TEST_F(ServiceFrontTest, AnEmptyConfiguredPasswordStillNeedsItsProof) {
  Configure(kSecurityMonitorPassword, "");
  EXPECT_EQ(Fault(a, "Hello", HelloParams()).GetCode(), ZVCode::xSettingsPasswordInvalid);
  Call(a, "Hello", ProvedHello(Ask(a), ""));
  EXPECT_TRUE(Front().HasHello(a));
}

// The configuration lock: "required" only with bit 8 and a password; the
// proof of the typed text over a fresh nonce of the caller's, used once.
TEST_F(ServiceFrontTest, TheConfigurationLockIsProvedOverAFreshNonceAndNoPasswordTravels) {
  Hello(a);
  auto required = [&] {
    const Reply reply = Call(a, "CheckConfigPassword");
    return ZXRValue::BoolFromValueXml(reply.response.GetElementForParamByName("required"));
  };
  EXPECT_FALSE(required()) << "unconfigured";
  Configure(kSecurityMonitorPassword);
  EXPECT_FALSE(required()) << "bit 8 clear";
  Configure(kSecurityConfigurePassword, "");
  EXPECT_FALSE(required()) << "no password";
  Configure(kSecurityConfigurePassword);
  EXPECT_TRUE(required());

  RecordingEventSink sink;
  TraceLevelScope level(5);
  std::string traffic;
  ExchangePtr x;
  auto verified = [&](const char* typed, bool freshNonce = true) {
    if (freshNonce) x = Ask(a, ZVHelloProof::Purpose::Configure, &traffic);
    const Reply reply = Call(a, "CheckConfigPassword", Confirming(x, typed));
    traffic += reply.text;
    const bool result = ZXRValue::BoolFromValueXml(reply.response.GetElementForParamByName("verified"));
    EXPECT_EQ(x->ServiceConfirmed(reply.response), result) << "the service confirms itself only then";
    return result;
  };
  EXPECT_FALSE(verified("wrong"));
  EXPECT_TRUE(verified(kPassword));
  EXPECT_EQ(NotCheckedWaitOf([&] { verified(kPassword, false); }), 0) << "the nonce was used up";
  // The monitor password's exchange is not the lock's.
  x = Ask(a);
  EXPECT_EQ(Call(a, "CheckConfigPassword", ProvedHello(x)).text.find("<boolean>1</boolean>"), std::string::npos);
  x = Ask(a, ZVHelloProof::Purpose::Configure);
  now += ZVServiceProxy::kNonceLifetime + 1;
  EXPECT_EQ(NotCheckedWaitOf([&] { verified(kPassword, false); }), 0) << "stale nonce";
  EXPECT_EQ(Fault(b, "CheckConfigPassword").GetCode(), ZVCode::xMethodCallBeforeHello);

  for (const auto& line : sink.lines()) traffic += line;
  for (const auto& report : sink.reports()) traffic += report.message + report.details;
  EXPECT_EQ(traffic.find(kPassword), std::string::npos);
  EXPECT_EQ(traffic.find("wrong"), std::string::npos);
}

// With the lock on, the service itself refuses a configuration change from
// a caller that has not proved the password in its session; the proof of
// "CheckConfigPassword" opens it for that caller only.
TEST_F(ServiceFrontTest, UnderTheConfigurationLockOnlyACallerThatProvedThePasswordChangesIt) {
  Configure(kSecurityConfigurePassword);
  Hello(a);
  Hello(b);
  const int32_t handle = Call(a, "ManagerRetain").Int("objectHandle");
  auto reconfigure = [&](ZVCaller caller) {
    std::unique_ptr<GlobalConfig> changed(Manager()->GetActiveConfiguration());
    changed->enableDebugMode.SetValue(true);
    const CStr text = ZorvikConfigFile::SaveConfigToBuffer(*changed, false);
    return CodeOf([&] {
      Send(caller, "mgr.Reconfigure", [&](ZXRMethodCall& call) {
        call.AddIntParam("objectHandle", handle);
        call.AddParam("configuration", text.c_str());
      });
    });
  };
  auto prove = [&](ZVCaller caller, const char* typed) {
    Call(caller, "CheckConfigPassword", Confirming(Ask(caller, ZVHelloProof::Purpose::Configure), typed));
  };
  auto debugMode = [&] {
    std::unique_ptr<GlobalConfig> active(Manager()->GetActiveConfiguration());
    return active->enableDebugMode.GetValue();
  };

  const ZVException refused = CaughtFrom([&] {
    Send(a, "mgr.Reconfigure", [&](ZXRMethodCall& call) {
      call.AddIntParam("objectHandle", handle);
      call.AddParam("configuration", "<configuration/>");
    });
  });
  EXPECT_EQ(refused.GetCode(), ZVCode::xSettingsPasswordInvalid);
  EXPECT_EQ(Str(refused.GetErrorDetails()), "Password required to change the configuration: mgr.Reconfigure");
  prove(b, "guess");
  EXPECT_EQ(reconfigure(b), ZVCode::xSettingsPasswordInvalid) << "a wrong proof";
  EXPECT_FALSE(debugMode());

  prove(a, kPassword);
  EXPECT_EQ(reconfigure(b), ZVCode::xSettingsPasswordInvalid) << "another caller's proof";
  EXPECT_EQ(CodeOf([&] { Send(b, "ClearConfig"); }), ZVCode::xSettingsPasswordInvalid);
  EXPECT_EQ(CodeOf([&] { Send(b, "mgr.DeleteConfig", Handle(handle)); }), ZVCode::xSettingsPasswordInvalid);
  EXPECT_TRUE(std::filesystem::exists(settings));
  EXPECT_EQ(CodeOf([&] { Send(b, "mgr.IsActive", Handle(handle)); }), 0) << "reading is not locked";
  EXPECT_FALSE(debugMode());
  EXPECT_EQ(reconfigure(a), 0);
  EXPECT_TRUE(debugMode());

  // Without a password the lock asks nothing (as "CheckConfigPassword" says).
  Configure(kSecurityConfigurePassword, "");
  EXPECT_EQ(reconfigure(b), 0);
}

// What the owner's own monitor does under the lock without a second proof:
// its start of the running manager, the session of a "Hello" that proved
// the password (the monitor password is the account's), and the save of
// settings whose lock the same session has just switched on.
TEST_F(ServiceFrontTest, TheOwnersSessionPassesTheLockWithoutASecondProof) {
  const int32_t refused = ZVCode::xSettingsPasswordInvalid;
  auto required = [&](ZVCaller caller) {
    return ZXRValue::BoolFromValueXml(Call(caller, "CheckConfigPassword").response.GetElementForParamByName("required"));
  };
  auto onManager = [](int32_t handle, const Params& more = {}) -> Params {
    return [=](ZXRMethodCall& call) {
      call.AddIntParam("objectHandle", handle);
      if (more) more(call);
    };
  };
  const Params save = [](ZXRMethodCall& c) { c.AddIntParam("allowUserInteraction", 2); };

  // A monitor's start: refused while the manager is not started (it would
  // start it), passed once it runs, where it changes nothing.
  Configure(kSecurityConfigurePassword);
  Hello(a);
  int32_t handle = Call(a, "ManagerRetain").Int("objectHandle");
  EXPECT_EQ(CodeOf([&] { Send(a, "mgr.Startup", Handle(handle)); }), refused);
  EXPECT_EQ(Manager()->startups.load(), 0);
  Manager()->Startup();
  EXPECT_EQ(CodeOf([&] { Send(a, "mgr.Startup", Handle(handle)); }), 0);
  EXPECT_EQ(CodeOf([&] { Send(a, "mgr.Shutdown", Handle(handle)); }), refused) << "stopping is a change";
  EXPECT_TRUE(required(a));

  // Monitor password and lock: the "Hello" proof opens the lock too.
  Configure(kSecurityMonitorPassword | kSecurityConfigurePassword);
  Call(b, "Hello", ProvedHello(Ask(b)));
  handle = Call(b, "ManagerRetain").Int("objectHandle");
  EXPECT_FALSE(required(b));
  EXPECT_NE(CodeOf([&] { Send(b, "mgr.RunBackup", onManager(handle, [](ZXRMethodCall& c) {
                       c.AddIntParam("bucketID", 11);
                       c.AddIntParam("backupJobID", 1);
                     })); }),
            refused);
  EXPECT_EQ(CodeOf([&] { Send(b, "mgr.SaveConfig", onManager(handle, save)); }), 0);

  // Switched on over the wire (the configuration dialog's calls), by either
  // settings call: the session that did it saves; another one, whose change
  // went in while the lock was off, does not.
  for (const char* method : {"mgr.Reconfigure", "mgr.SetConfig"}) {
    SCOPED_TRACE(method);
    Configure(0);
    const int calls[3] = {0, 0, 0};
    ZVCaller owner = &calls[0], other = &calls[1];
    Hello(owner);
    Hello(other);
    handle = Call(owner, "ManagerRetain").Int("objectHandle");
    const CStr unlocked = SettingsText([](GlobalConfig& c) { c.computerName.SetValue(CStr("other")); });
    const CStr locked = SettingsText([](GlobalConfig& c) { c.securityFlags.SetValue(kSecurityConfigurePassword); });
    auto settingsOf = [](const CStr& text) -> Params { return [=](ZXRMethodCall& c) { c.AddParam("configuration", text.c_str()); }; };
    ASSERT_EQ(CodeOf([&] { Send(other, method, onManager(handle, settingsOf(unlocked))); }), 0);
    ASSERT_EQ(CodeOf([&] { Send(owner, method, onManager(handle, settingsOf(locked))); }), 0);
    EXPECT_TRUE(required(other));
    EXPECT_FALSE(required(owner));
    EXPECT_EQ(CodeOf([&] { Send(other, "mgr.SaveConfig", onManager(handle, save)); }), refused);
    ASSERT_EQ(CodeOf([&] { Send(owner, "mgr.SaveConfig", onManager(handle, save)); }), 0);
    std::unique_ptr<GlobalConfig> saved(ZorvikConfigFile::LoadGlobalConfigFromFile("", false, settings.string().c_str()));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetSecurityFlags(), kSecurityConfigurePassword);
    Front().DropCaller(owner);
    Front().DropCaller(other);
  }
}

TEST_F(ServiceFrontTest, TheNonceAnswerGivesTheServicesShareAndItsConfirmationFollowsTheMonitors) {
  auto ask = [&](const char* clientNonce) {
    return Call(a, "GetHelloNonce", [&](ZXRMethodCall& call) {
      if (clientNonce != nullptr) call.AddParam(ZVHelloProof::kClientNonce, clientNonce);
    });
  };
  const char* clientNonce = "0123456789abcdef0123456789abcdef";
  // Without a key (the relay link's front before its verifier), no share;
  // unconfigured, no account.
  Front().SetServiceProofKey(CStr());
  const Reply plain = ask(clientNonce);
  EXPECT_TRUE(plain.Has("account"));
  EXPECT_EQ(plain.String("account"), "");
  EXPECT_FALSE(plain.Has(ZVHelloProof::kServiceShare));

  Configure(kSecurityMonitorPassword);
  const std::string token(64, 'c');
  Front().SetServiceProofKey(CStr(token.c_str()));
  const Reply answered = ask(clientNonce);
  EXPECT_EQ(answered.String("account"), kUser);
  EXPECT_EQ(answered.String(ZVHelloProof::kServiceShare).size(), 64u);
  EXPECT_TRUE(BoolOf(answered.response, ZVHelloProof::kMonitorPassword));
  EXPECT_FALSE(answered.Has(ZVHelloProof::kServiceConfirmation)) << "not before the monitor's";
  EXPECT_EQ(answered.text.find(token), std::string::npos) << "the key travelled";
  // Each answer's share is fresh, and a client nonce longer than the
  // service takes gets none.
  EXPECT_NE(ask(clientNonce).String(ZVHelloProof::kServiceShare), answered.String(ZVHelloProof::kServiceShare));
  EXPECT_FALSE(ask(std::string(65, 'a').c_str()).Has(ZVHelloProof::kServiceShare));
  // An older monitor that sends no client nonce gets the nonce alone.
  const Reply old = ask(nullptr);
  EXPECT_FALSE(old.Has(ZVHelloProof::kServiceShare));
  EXPECT_FALSE(old.Has("account"));

  // The monitor with the token and the password: the service's confirmation
  // comes with "Hello" and holds.
  auto x = std::make_shared<Exchange>();
  x->ReadAnswer(Call(a, "GetHelloNonce", Asking(x)).response);
  const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(kPassword, kUser);
  x->Answer(CStr(token.c_str()), &verifier);
  const Reply admitted = Call(a, "Hello", [&](ZXRMethodCall& call) {
    HelloParams()(call);
    x->AddConfirmation(call);
  });
  EXPECT_TRUE(x->ServiceConfirmed(admitted.response));
  EXPECT_TRUE(Front().HasHello(a));
  // With another key (a program that holds no token) nothing is confirmed.
  x = Ask(b);
  x->Answer(CStr(std::string(64, 'd').c_str()), &verifier);
  EXPECT_EQ(Fault(b, "Hello", [&](ZXRMethodCall& call) {
              HelloParams()(call);
              x->AddConfirmation(call);
            }).GetCode(),
            ZVCode::xSettingsPasswordInvalid);
  EXPECT_FALSE(Front().HasHello(b));
}

// A party that holds the local endpoint's token but not the password plays
// the monitor, with the password in its word list. Nothing the service
// answers to its unfinished handshakes (both purposes' nonce answers, the
// refusals of its wrong guesses) confirms a word offline, whether by any
// proof formula over the nonces or by finishing the exchange on its own
// side for each word; each confirmation it sends is one checked guess (a
// bucket's worth, then it waits), and the one right guess it makes online
// is the only word it learns. The owner gets in meanwhile.
TEST_F(ServiceFrontTest, AKeyHolderWithoutThePasswordTestsNoGuessOfflineAndEachConfirmationIsOneGuess) {
  Configure(kSecurityMonitorPassword | kSecurityConfigurePassword);
  std::atomic<int64_t> ms{5000000};
  Front().GetProofThrottle().SetClock([&] { return ms.load(); });
  LocalEndpoint endpoint(*this);
  const std::vector<std::string> words = {"letmein", "admin", "hunter2", "Password1", kPassword, "zorvik"};
  OfflineGuesser guesser;
  struct Run {
    ExchangePtr exchange;
    std::shared_ptr<ZXRMethodResponse> answer;
    CStr key;
  };
  std::vector<Run> runs;
  auto ask = [&](ZXRHTTPTransport& t, ZVHelloProof::Purpose purpose) {
    auto x = std::make_shared<Exchange>(purpose);
    const auto answer = Over(t, "GetHelloNonce", Asking(x));
    x->ReadAnswer(*answer);
    for (const char* name : {"nonce", "account", ZVHelloProof::kServiceShare, ZVHelloProof::kServiceConfirmation}) {
      if (answer->ContainsParam(name)) guesser.Saw(Str(answer->GetStringParam(name)));
    }
    guesser.Nonce(Str(x->GetNonce()));
    runs.push_back({x, answer, purpose == ZVHelloProof::Purpose::Hello ? CStr(TestToken()) : CStr()});
    return x;
  };
  // Wrong guesses, each on a connection of its own: checked while the
  // bucket lasts, then refused unchecked with the wait.
  std::vector<int32_t> waits;
  for (int i = 0; i <= ZVProofThrottle::kBurst; ++i) {
    auto holder = endpoint.Monitor();
    ask(*holder, ZVHelloProof::Purpose::Configure);
    const ExchangePtr x = ask(*holder, ZVHelloProof::Purpose::Hello);
    const ZVException refused = CaughtFrom([&] { Over(*holder, "Hello", ProvedHello(x, "guess")); });
    EXPECT_EQ(refused.GetCode(), ZVCode::xSettingsPasswordInvalid);
    guesser.Saw(Str(refused.GetErrorDetails()));
    waits.push_back(ZVHelloProof::NotCheckedWait(refused));
  }
  EXPECT_EQ(waits, (std::vector<int32_t>{-1, -1, -1, (ZVProofThrottle::kRefillMs + 999) / 1000}))
      << "each failed confirmation is one checked guess";

  // Offline: no formula over the nonces, and no exchange finished on the
  // guesser's side for a word, is confirmed by anything answered.
  EXPECT_GE(guesser.ValuesSeen(), 20u);
  EXPECT_EQ(guesser.Found(words, kUser), std::vector<std::string>{});
  for (const std::string& word : words) {
    const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(word.c_str(), kUser);
    for (Run& run : runs) {
      run.exchange->Answer(run.key, &verifier);
      EXPECT_FALSE(run.exchange->ServiceConfirmed(*run.answer)) << word;
    }
  }

  // The owner, once the bucket refilled; then the guesser's one online
  // guess with the right word, which alone it learns.
  ms += ZVProofThrottle::kRefillMs;
  auto owner = endpoint.Monitor();
  Over(*owner, "Hello", ProvedHello(AskOver(*owner)));
  EXPECT_EQ(CodeOver(*owner, "GetEvents"), 0);
  ms += ZVProofThrottle::kRefillMs;
  auto lucky = endpoint.Monitor();
  const ExchangePtr x = AskOver(*lucky);
  EXPECT_TRUE(x->ServiceConfirmed(*Over(*lucky, "Hello", ProvedHello(x, kPassword))));
}

// --- callers and handles -----------------------------------------------------------------

TEST_F(ServiceFrontTest, OneCallersHelloAdmitsNoOtherCaller) {
  Configure();
  Hello(a);
  const int32_t handle = Call(a, "ManagerRetain").Int("objectHandle");
  EXPECT_EQ(Call(a, "mgr.IsActive", Handle(handle)).text.find("<boolean>0</boolean>") != std::string::npos, true);

  struct Case {
    const char* method;
    Params params;
  } refused[] = {{"ManagerRetain", {}}, {"ClearConfig", {}}, {"mgr.IsActive", Handle(handle)}, {"GetEvents", {}}};
  for (const Case& c : refused) {
    const ZVException e = Fault(b, c.method, c.params);
    EXPECT_EQ(e.GetCode(), ZVCode::xMethodCallBeforeHello) << c.method;
    EXPECT_EQ(Str(e.GetErrorDetails()), std::string("Method call received but hello must come first: ") + c.method);
  }
  EXPECT_TRUE(std::filesystem::exists(settings)) << "a refused ClearConfig deleted the settings";
  EXPECT_EQ(Front().GetManagerHandle(), handle);
  EXPECT_EQ(Call(b, "Ping").String("return"), "pong");
  EXPECT_EQ(Fault(a, "Frobnicate").GetCode(), ZVCode::xMethodNotFound);

  Front().DropCaller(a);
  EXPECT_EQ(Fault(a, "mgr.IsActive", Handle(handle)).GetCode(), ZVCode::xMethodCallBeforeHello);
}

TEST_F(ServiceFrontTest, WithoutAManagerTheManagerMethodsSay129AndTouchNothing) {
  Hello(a);
  const int32_t handle = Call(a, "ManagerRetain").Int("objectHandle");
  service->SetManager(nullptr);
  Front().OnConfigurationChanged();
  EXPECT_EQ(Fault(b, "Hello", HelloParams()).GetCode(), ZVCode::xManagerNotAvailable);
  EXPECT_FALSE(Front().HasHello(b));
  for (const char* method : {"ManagerRetain", "logger.Create"}) {
    EXPECT_EQ(Fault(a, method).GetCode(), ZVCode::xManagerNotAvailable) << method;
  }
  EXPECT_EQ(Fault(a, "GetEvents", Poll(handle)).GetCode(), ZVCode::xManagerNotAvailable);
  EXPECT_EQ(Front().GetEventQueue().GetQueuedCount(), 1);
}

TEST_F(ServiceFrontTest, ANewRetainCutsOffTheOldHandleAndARefusedPollKeepsItsEvents) {
  Configure();
  Hello(a);
  const int32_t first = Call(a, "ManagerRetain").Int("objectHandle");
  const int32_t second = Call(a, "ManagerRetain").Int("objectHandle");
  ASSERT_NE(first, second);
  EXPECT_EQ(Fault(a, "mgr.IsActive", Handle(first)).GetCode(), ZVCode::xBadObjectHandle);
  EXPECT_NO_THROW(Call(a, "mgr.IsActive", Handle(second)));

  const int32_t logger = Call(a, "logger.Create").Int("objectHandle");
  Front().OnUnmapDrive("/mnt/one");
  Front().OnUnmapDrive("/mnt/two");
  for (int32_t stale : {first, logger}) {
    EXPECT_EQ(Fault(a, "GetEvents", Poll(stale)).GetCode(), ZVCode::xBadObjectHandle);
  }
  EXPECT_EQ(Call(a, "GetEvents", Poll(second)).Raw("events"),
            "<event type=\"unmapDrive\">/mnt/one</event><event type=\"unmapDrive\">/mnt/two</event>");
  Call(a, "logger.Delete", Handle(logger));
}

// Over the local endpoint each monitor is its own caller: its nonce is its
// own, its "Hello" admits its own connections (those presenting the session
// value it was handed) and nobody else's. Two monitors whose handshakes
// interleave both get in; one with the wrong password gets nothing, also
// after the others got in.
TEST_F(ServiceFrontTest, OverTheLocalEndpointEachMonitorIsItsOwnCallerWithItsSession) {
  Configure(kSecurityMonitorPassword);
  ZVFrontRequestHandler handler(Front(), [this] { return now.load(); });
  ZVServiceServer server(&handler, CStr(TestToken()));
  server.SetWaits(ShortWaits());
  server.Open(0);
  const int port = server.GetListeningPort(0);
  auto monitor = [&] {
    auto transport = std::make_unique<ZXRHTTPTransport>("127.0.0.1", port);
    transport->SetAccessToken(CStr(TestToken()));
    return transport;
  };
  auto hello = [&](ZXRHTTPTransport& t, const ExchangePtr& x, const char* password) {
    return CodeOf([&] { Over(t, "Hello", ProvedHello(x, password)); });
  };
  auto polls = [&](ZXRHTTPTransport& t) { return CodeOf([&] { Over(t, "GetEvents"); }); };

  auto one = monitor(), two = monitor(), wrong = monitor();
  const ExchangePtr nonceOne = AskOver(*one);
  const ExchangePtr nonceTwo = AskOver(*two);
  const ExchangePtr nonceWrong = AskOver(*wrong);
  EXPECT_EQ(hello(*one, nonceOne, kPassword), 0);
  EXPECT_EQ(hello(*wrong, nonceWrong, "guess"), ZVCode::xSettingsPasswordInvalid);
  EXPECT_EQ(hello(*two, nonceTwo, kPassword), 0);
  EXPECT_EQ(polls(*one), 0);
  EXPECT_EQ(polls(*two), 0);
  EXPECT_EQ(polls(*wrong), ZVCode::xMethodCallBeforeHello);
  EXPECT_EQ(one->GetSession().Length(), 32u);
  EXPECT_NE(one->GetSession(), two->GetSession());

  // Both at the same moment, on threads of their own.
  auto three = monitor(), four = monitor();
  auto handshake = [&](ZXRHTTPTransport& t) { return hello(t, AskOver(t), kPassword); };
  auto third = std::async(std::launch::async, [&] { return handshake(*three); });
  auto fourth = std::async(std::launch::async, [&] { return handshake(*four); });
  EXPECT_EQ(third.get(), 0);
  EXPECT_EQ(fourth.get(), 0);
  EXPECT_EQ(polls(*four), 0);

  // Raw connections: presenting monitor one's value is monitor one (on a
  // new connection too); no value, a made-up one or the refused monitor's
  // is nobody.
  auto post = [&](const std::string& session) {
    RawConnection connection(port);
    ZXRMethodCall call("GetEvents");
    call.Finish();
    const std::string extra = session.empty() ? "" : "X-Zorvik-Session: " + session + "\r\n";
    connection.Send(PostRequest("/xmlrpc", Str(call.GetText()), extra));
    const Reply reply(CStr(connection.Read().body.c_str()));
    return reply.response.IsFault() ? ZXRException(reply.response.GetFaultString().c_str()).GetCode() : 0;
  };
  EXPECT_EQ(post(Str(one->GetSession())), 0);
  EXPECT_EQ(post(""), ZVCode::xMethodCallBeforeHello);
  EXPECT_EQ(post("00112233445566778899aabbccddeeff"), ZVCode::xMethodCallBeforeHello);
  EXPECT_EQ(post(Str(wrong->GetSession())), ZVCode::xMethodCallBeforeHello);
  EXPECT_EQ(handler.GetSessionCount(), 4) << "the refused monitor has none";
  server.Stop();
}

// Sessions stay bounded: when the table is full the newest of those no
// open connection holds goes first (only another "Hello" makes one), so a
// monitor whose connection stays open keeps its session, and so does one
// made before the others; the one dropped is asked for "Hello" again.
TEST_F(ServiceFrontTest, LocalSessionsAreBoundedNewestUnheldFirst) {
  ZVFrontRequestHandler handler(Front(), [this] { return now.load(); });
  ZVServiceServer server(&handler, CStr(TestToken()));
  server.SetWaits(ShortWaits());
  server.Open(0);
  const int port = server.GetListeningPort(0);
  auto call = [&](ZXRHTTPTransport& t, const char* method, const Params& params = {}) {
    ZXRMethodCall c(method);
    if (params) params(c);
    c.Finish();
    ZXRMethodResponse response;
    t.Perform(c, response, 10);
  };
  // A "Hello" on a connection of its own, closed after the answer: the
  // session's value.
  auto helloAndClose = [&] {
    RawConnection connection(port);
    ZXRMethodCall c("Hello");
    HelloParams()(c);
    c.Finish();
    connection.Send(PostRequest("/xmlrpc", Str(c.GetText()), "Connection: close\r\n"));
    const Reply reply(CStr(connection.Read().body.c_str()));
    EXPECT_TRUE(connection.ClosedByServer());
    // The server has let the connection go: only the monitor's holds one.
    EXPECT_TRUE(WaitFor([&] { return handler.GetBoundConnectionCount() == 1; }));
    return Str(reply.response.GetStringParam("session"));
  };
  // Whether a new connection presenting value is admitted.
  auto admitted = [&](const std::string& value) {
    RawConnection connection(port);
    ZXRMethodCall c("GetEvents");
    c.Finish();
    connection.Send(
        PostRequest("/xmlrpc", Str(c.GetText()), "Connection: close\r\nX-Zorvik-Session: " + value + "\r\n"));
    const bool answered = !Reply(CStr(connection.Read().body.c_str())).response.IsFault();
    EXPECT_TRUE(connection.ClosedByServer());
    EXPECT_TRUE(WaitFor([&] { return handler.GetBoundConnectionCount() == 1; }));
    return answered;
  };
  ZXRHTTPTransport kept("127.0.0.1", port);
  kept.SetAccessToken(CStr(TestToken()));
  call(kept, "Hello", HelloParams());
  const std::string earlier = helloAndClose();
  std::string last;
  for (int i = 0; i < ZVFrontRequestHandler::kMaxSessions; ++i) {
    now += 1;
    last = helloAndClose();
  }
  EXPECT_EQ(handler.GetSessionCount(), ZVFrontRequestHandler::kMaxSessions);
  EXPECT_EQ(CodeOf([&] { call(kept, "GetEvents"); }), 0);
  EXPECT_TRUE(admitted(earlier));
  now += 1;
  helloAndClose();
  EXPECT_FALSE(admitted(last)) << "the newest unheld session made room";
  EXPECT_TRUE(admitted(earlier));
  // Idle for the bound, with no connection: dropped when the next is made.
  now += ZVFrontRequestHandler::kSessionIdleSeconds + 1;
  const std::string fresh = helloAndClose();
  EXPECT_FALSE(admitted(earlier));
  EXPECT_TRUE(admitted(fresh));
  server.Stop();
}

// --- the object factories and ClearConfig ------------------------------------------------

TEST_F(ServiceFrontTest, TheFactoriesMakeObjectsThatAnswerTheirCalls) {
  Configure();
  std::ofstream(logs / "backuplog.csv") << "7,1700000200,63,disk-11,12,3,4,5,0,COMPLETE,Nightly\n";
  Hello(a);

  const int32_t logger = Call(a, "logger.Create").Int("objectHandle");
  EXPECT_NE(Call(a, "logger.LoadBackupLog", Handle(logger)).String("return").find("Nightly"), std::string::npos);
  Call(a, "logger.Delete", Handle(logger));

  std::unique_ptr<BackupJobConfig> job(BlockJob());
  const CStr jobXml = job->ToXMLString();
  const int32_t oracle = Call(a, "bjo.Create", [&](ZXRMethodCall& c) { c.AddParam("configuration", jobXml.c_str()); })
                             .Int("objectHandle");
  EXPECT_NO_THROW(Call(a, "bjo.GetEnumerationCounts", Handle(oracle)));
  Call(a, "bjo.Delete", Handle(oracle));
  EXPECT_EQ(Fault(a, "bjo.Create", [](ZXRMethodCall& c) { c.AddParam("configuration", "<job"); }).GetCode(),
            ZVCode::xXMLParseFailed);

  const int32_t selection = Call(a, "backupsel.Create").Int("objectHandle");
  EXPECT_EQ(Fault(a, "backupsel.Frobnicate", Handle(selection)).GetCode(), ZVCode::xMethodNotFound);
  Call(a, "backupsel.Delete", Handle(selection));

  TraceLevelScope restore(zorvikDebugLevel.load());
  Call(a, "SetDebugLevel", [](ZXRMethodCall& c) { c.AddIntParam("level", 4); });
  EXPECT_EQ(zorvikDebugLevel.load(), 4);
}

// A caller that creates objects without end: the displaced ones are
// deleted (the heap stays flat), and the manager is never pushed out. (The
// dispatcher's own test counts the deletions of 30,000; real objects here.)
TEST_F(ServiceFrontTest, EndlessCreatesKeepMemoryBoundedAndTheManagerReachable) {
  Configure();
  Hello(a);
  TraceLevelScope quiet(0);  // no trace line per take-over
  int32_t handle = Call(a, "ManagerRetain").Int("objectHandle");
  constexpr int kCreates = 3000;
  std::vector<int32_t> made;
  int64_t settled = 0;
  for (int i = 1; i <= kCreates; ++i) {
    if (i % 200 == 0) now += 1;
    made.push_back(Call(a, "backupsel.Create").Int("objectHandle"));
    if (i == 300) {
      EXPECT_NO_THROW(Call(a, "mgr.IsActive", Handle(handle)));
      handle = Call(a, "ManagerRetain").Int("objectHandle");
      EXPECT_NO_THROW(Call(a, "mgr.IsActive", Handle(handle)));
      EXPECT_NO_THROW(Call(b, "Hello", HelloParams()));
    }
    if (i == 1000) settled = LiveHeapBytes();
  }
  const int64_t growth = LiveHeapBytes() - settled;
  EXPECT_LT(growth, int64_t{4} << 20) << "2,000 more creates kept " << growth << " bytes";
  EXPECT_NO_THROW(Call(a, "mgr.IsActive", Handle(handle)));
  EXPECT_FALSE(Reply(Send(a, "GetEvents", Poll(handle))).response.IsFault());
  // The objects still registered (all slots but the manager's, among the
  // last seconds' creates) are the caller's to delete.
  int deleted = 0;
  for (size_t i = made.size() - 1000; i < made.size(); ++i) {
    try {
      Send(a, "backupsel.Delete", Handle(made[i]));
      ++deleted;
    } catch (const ZVException& e) {
      EXPECT_EQ(e.GetCode(), ZVCode::xBadObjectHandle);
    }
  }
  EXPECT_EQ(deleted, ZXRDispatcher::kSlotCount - 1);
}

TEST_F(ServiceFrontTest, ClearConfigDeletesTheSettingsAndInstallsAFreshManagerUnderANewHandle) {
  Configure();
  Hello(a);
  const int32_t old = Call(a, "ManagerRetain").Int("objectHandle");
  ASSERT_TRUE(std::filesystem::exists(settings));
  Call(a, "ClearConfig");
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_EQ(managersMade, 2);
  EXPECT_FALSE(Manager()->IsConfigured());
  EXPECT_EQ(Manager()->GetManagerState(), msUnconfigured);
  EXPECT_NE(Front().GetManagerHandle(), old);
  EXPECT_EQ(Fault(a, "mgr.IsActive", Handle(old)).GetCode(), ZVCode::xBadObjectHandle);
  EXPECT_NO_THROW(Call(a, "mgr.IsActive", Handle(Front().GetManagerHandle())));
}

// "ClearConfig" while a poll is building "data" from the manager: the
// replacement waits until the poll is done with the old manager, so nothing
// uses a deleted manager (ASan would say).
TEST_F(ServiceFrontTest, AManagerReplacementWaitsForThePollThatUsesTheOldManager) {
  Configure();
  Hello(a);
  Hello(b);
  std::promise<void> inside, release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  Manager()->onReport = [&] {
    if (!first) return;
    first = false;
    inside.set_value();
    released.wait_for(std::chrono::seconds(10));
  };
  const int32_t handle = Front().GetManagerHandle();
  auto poll = std::async(std::launch::async, [&] { return Call(b, "GetEvents", Poll(handle)).Raw("data"); });
  ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto clear = std::async(std::launch::async, [&] { Call(a, "ClearConfig"); });
  // Bounded look that the replacement is held back while the poll is inside.
  EXPECT_EQ(clear.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  EXPECT_NE(poll.get().find("operationReports"), std::string::npos);
  clear.get();
  EXPECT_EQ(managersMade, 2);
  EXPECT_EQ(Fault(b, "GetEvents", Poll(handle)).GetCode(), ZVCode::xBadObjectHandle);
}

// --- events ---------------------------------------------------------------------------------

TEST_F(ServiceFrontTest, EveryEventHasItsExactText) {
  Hello(a);
  ZVException failure(ZVCode::xFileNotFound);
  BackupThreadSearchData found(0, nullptr);
  DeletedFileList deleted;
  CStr foundXml, deletedXml;
  found.SaveToXML(foundXml);
  deleted.ToXML(deletedXml);

  struct Case {
    std::function<void()> raise;
    std::string text;
  } cases[] = {
      {[&] { Front().OnBackupFileList(&found, &deleted, 11, 2, 9); },
       "<event type=\"backupFileList\"><backupFileList bucketId=\"11\" backupJobId=\"2\" notifyParam=\"9\">" +
           Str(foundXml) + Str(deletedXml) + "</backupFileList></event>"},
      {[&] { Front().OnConfigurationChanged(); }, "<event type=\"configurationChanged\"></event>"},
      {[&] { Front().OnDebugPrint("a <&> b\n"); }, "<event type=\"debugPrint\">a &lt;&amp;> b&#xA;</event>"},
      {[&] { Front().OnException(2, failure, "x<&>y"); },
       "<event type=\"exception\"><type>2</type>" + Str(SerializeExceptionXml(failure)) +
           "<description>x&lt;&amp;>y</description></event>"},
      {[&] { Front().OnClearException(42); }, "<event type=\"clearException\">42</event>"},
      {[&] { Front().OnMapDrive("/disk<&>", 8080, "/mnt/z", true); },
       "<event type=\"mapDrive\"><mapping skipPrefix=\"/disk&lt;&amp;>\" port=\"8080\" localPath=\"/mnt/z\" "
       "localhostDriveMapping=\"1\" /></event>"},
      {[&] { Front().OnUnmapDrive("/mnt/<&>"); }, "<event type=\"unmapDrive\">/mnt/&lt;&amp;></event>"},
      {[&] { Front().OnFileSync("/s/<&>", 3, 1); },
       "<event type=\"fileSync\"><sync path=\"/s/&lt;&amp;>\" fse=\"3\" fso=\"1\" /></event>"},
      {[&] { Front().OnRefreshSyncFolderIcon("/s/<&>"); },
       "<event type=\"refreshSyncFolderIcon\"><sync path=\"/s/&lt;&amp;>\" /></event>"},
      {[&] { Front().OnMoveToTrashOrDelete("/s/<&>"); },
       "<event type=\"moveToTrashOrDelete\"><data path=\"/s/&lt;&amp;>\" /></event>"},
      {[&] { Front().OnShowConfiguration(5); }, "<event type=\"showConfiguration\"><configuration sc=\"5\" /></event>"},
  };
  for (const Case& c : cases) {
    c.raise();
    EXPECT_EQ(Events(a), c.text);
  }

  // A line that is not UTF-8 arrives as UTF-8.
  Front().OnDebugPrint("caf\xE9\n");
  const std::string line = Events(a);
  EXPECT_TRUE(IsValidUTF8(line.c_str())) << line;
  EXPECT_EQ(line.rfind("<event type=\"debugPrint\">caf", 0), 0u) << line;
  EXPECT_EQ(line.find("exception"), std::string::npos) << "the conversion is no failure";
}

TEST_F(ServiceFrontTest, PollsDrainAtMostTheReplyBoundOldestFirstAndTheQueueStaysBounded) {
  Hello(a);
  constexpr size_t kFrame = sizeof("<event type=\"unmapDrive\"></event>") - 1;
  auto event = [&](char fill, size_t bytes) { Front().OnUnmapDrive(CStr(std::string(bytes - kFrame, fill).c_str())); };

  EXPECT_EQ(Call(a, "GetEvents").text.find("<param name=\"events\"><value></value></param>") != std::string::npos, true)
      << "no events: the parameter is there and empty";

  for (char fill : {'a', 'b', 'c'}) event(fill, 60000);
  EXPECT_EQ(Events(a).size(), 120000u);
  EXPECT_EQ(Events(a), "<event type=\"unmapDrive\">" + std::string(60000 - kFrame, 'c') + "</event>");

  event('d', 200000);
  event('e', 100);
  EXPECT_EQ(Events(a).size(), 200000u);
  EXPECT_EQ(Events(a).size(), 100u);

  for (int i = 0; i < 11; ++i) event(static_cast<char>('f' + i), 1000000);
  EXPECT_LE(Front().GetEventQueue().GetQueuedBytes(), SimpleEventQueue::kServiceQueueLimit);
  EXPECT_EQ(Front().GetEventQueue().GetQueuedCount(), 10);
  EXPECT_NE(Events(a).find("ggg"), std::string::npos) << "the oldest was dropped";
  for (int i = 0; i < 20 && !Events(a).empty(); ++i) {
  }

  Front().OnMapDrive("/d", 1, "/mnt/z", false);
  Front().OnMapDrive("/d", 1, "/mnt/z", false);
  Front().OnDebugPrint("same\n");
  Front().OnDebugPrint("same\n");
  const std::string drained = Events(a);
  EXPECT_EQ(drained.find("type=\"mapDrive\""), drained.rfind("type=\"mapDrive\"")) << drained;
  EXPECT_NE(drained.find("same&#xA;</event><event type=\"debugPrint\">same&#xA;"), std::string::npos) << drained;
}

// --- "data" ---------------------------------------------------------------------------------

TEST_F(ServiceFrontTest, AnUnconfiguredManagersDataHoldsOnlyItsThreeStates) {
  Hello(a);
  const int32_t handle = Call(a, "ManagerRetain").Int("objectHandle");
  const std::string data = Call(a, "GetEvents", Poll(handle)).Raw("data");
  size_t members = 0;
  for (size_t at = data.find("<member>"); at != std::string::npos; at = data.find("<member>", at + 1)) ++members;
  EXPECT_EQ(members, 3u) << data;
  for (const char* name : {"isActive", "isConfigured", "isOnline"}) {
    EXPECT_NE(data.find(std::string("<name>") + name + "</name>"), std::string::npos) << name;
  }
}

TEST_F(ServiceFrontTest, AConfiguredManagersDataHasEveryDiskInOrderTheNextJobAndTheNewestLogEntryOnce) {
  Configure();
  std::ofstream(logs / "backuplog.csv") << "7,1700000200,63,disk-11,12,3,4,5,0,COMPLETE,Nightly\n";
  ASSERT_TRUE(SetFileTimesUTF8((logs / "backuplog.csv").string().c_str(), 1700000300));
  Hello(a);
  const int32_t handle = Call(a, "ManagerRetain").Int("objectHandle");

  const Reply first = Call(a, "GetEvents", Poll(handle, 0));
  std::unique_ptr<ZXRValue> data(ZXRValue::Deserialize(first.response.GetElementForParamByName("data")));
  ZXRStruct* members = data->GetStruct();
  ZXRValueArray* reports = members->LookupValue("operationReports")->GetArray();
  ASSERT_EQ(reports->GetCount(), 3);
  const int32_t ids[] = {0, 11, 7};
  for (int32_t i = 0; i < 3; ++i) {
    ZXRStruct* element = reports->GetAt(i)->GetStruct();
    EXPECT_EQ(element->LookupValue("bucketID")->GetInt(), ids[i]);
    EXPECT_EQ(Str(element->LookupValue("activeOperationReport")->GetString()).rfind("<value>", 0), 0u);
    EXPECT_NO_THROW(element->LookupValue("pendingOperationReport"));
  }
  EXPECT_TRUE(members->LookupValue("nextBackupJobSchedule")->GetBool());
  EXPECT_EQ(members->LookupValue("nextBackupJobTime")->GetInt64(), 1700003600);
  EXPECT_EQ(Str(members->LookupValue("nextBackupJobName")->GetString()), "Nightly");
  EXPECT_EQ(members->LookupValue("serverTime")->GetInt64(), now.load());
  EXPECT_TRUE(members->LookupValue("isOnline")->GetBool());
  const int64_t loggerTime = members->LookupValue("lastLoggerModifiedTime")->GetInt64();
  EXPECT_EQ(loggerTime, 1700000300);
  EXPECT_EQ(Str(members->LookupValue("lastBackupLogEntry")->GetStruct()->LookupValue("jobName")->GetString()),
            "Nightly");
  EXPECT_EQ(first.Raw("data").find(kPassword), std::string::npos);

  const Reply second = Call(a, "GetEvents", Poll(handle, loggerTime));
  EXPECT_EQ(second.Raw("data").find("lastBackupLogEntry"), std::string::npos);
  EXPECT_NE(second.Raw("data").find("_i8:1700000300"), std::string::npos) << second.Raw("data");
}

// --- the configuration lock and the sessions against a caller with the token ---------------

// The lock stays on whatever becomes of the manager: a caller without the
// proof cannot shut the manager down, and once the administrator has, it
// can neither replace, reload, save nor erase the settings.
TEST_F(ServiceFrontTest, AShutDownManagerLeavesTheLockOnAndTheSettingsFileAsItWas) {
  Configure(kSecurityConfigurePassword);
  LocalEndpoint endpoint(*this);
  auto intruder = endpoint.Monitor(), admin = endpoint.Monitor();
  Over(*intruder, "Hello", HelloParams());
  Over(*admin, "Hello", HelloParams());
  const int32_t handle = HandleOver(*intruder, "ManagerRetain");
  const std::string before = SettingsBytes();
  const CStr own = SettingsText([](GlobalConfig& c) {
    c.securityFlags.SetValue(0);
    c.loginAccount.userName.SetValue(CStr("intruder"));
  });
  auto onManager = [handle](const Params& more = {}) -> Params {
    return [=](ZXRMethodCall& call) {
      call.AddIntParam("objectHandle", handle);
      if (more) more(call);
    };
  };
  const Params settingsText = [&](ZXRMethodCall& c) { c.AddParam("configuration", own.c_str()); };
  const Params save = [](ZXRMethodCall& c) { c.AddIntParam("allowUserInteraction", 0); };
  const int32_t refused = ZVCode::xSettingsPasswordInvalid;

  EXPECT_EQ(CodeOver(*intruder, "mgr.RemoveBucket", onManager([](ZXRMethodCall& c) { c.AddIntParam("bucketID", 11); })),
            refused);
  EXPECT_EQ(CodeOver(*intruder, "mgr.Shutdown", onManager()), refused);
  EXPECT_TRUE(Manager()->IsConfigured());

  ASSERT_TRUE(ProveOver(*admin, kPassword));
  ASSERT_EQ(CodeOver(*admin, "mgr.Shutdown", onManager()), 0);
  ASSERT_FALSE(Manager()->IsConfigured());
  EXPECT_TRUE(RequiredOver(*intruder)) << "the lock went with the manager's settings";
  EXPECT_EQ(CodeOver(*intruder, "mgr.SetConfig", onManager(settingsText)), refused);
  EXPECT_EQ(CodeOver(*intruder, "mgr.Reconfigure", onManager(settingsText)), refused);
  EXPECT_EQ(CodeOver(*intruder, "mgr.SaveConfig", onManager(save)), refused);
  EXPECT_EQ(CodeOver(*intruder, "mgr.LoadConfig", onManager()), refused);
  EXPECT_EQ(CodeOver(*intruder, "mgr.Startup", onManager()), refused);
  EXPECT_EQ(CodeOver(*intruder, "ClearConfig"), refused);
  EXPECT_FALSE(ProveOver(*intruder, "guess"));
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_FALSE(Manager()->IsConfigured());

  // The administrator's session goes on, and the lock follows the settings
  // the administrator gives.
  EXPECT_EQ(CodeOver(*admin, "mgr.SetConfig", onManager(settingsText)), 0);
  EXPECT_FALSE(RequiredOver(*intruder));
  EXPECT_EQ(CodeOver(*intruder, "mgr.SaveConfig", onManager(save)), 0);
  EXPECT_NE(SettingsBytes(), before);
}

// The service's second front (the local endpoint's beside the relay link's)
// keeps the same record: the lock of settings the manager no longer holds
// stays on through either, and guesses through either count together.
TEST_F(ServiceFrontTest, AFrontThatSharesTheRecordKeepsTheLockOfTheSettingsItNeverSaw) {
  Configure(kSecurityConfigurePassword);
  Hello(a);
  EXPECT_TRUE(ZXRValue::BoolFromValueXml(
      Call(a, "CheckConfigPassword").response.GetElementForParamByName("required")));
  Manager()->Shutdown();
  ZVServiceProxy other(service->GetDispatcher());
  other.ShareSecurityWith(Front());
  EXPECT_EQ(Fault(b, "ClearConfig").GetCode(), ZVCode::xSettingsPasswordInvalid) << "the first front";
  EXPECT_EQ(CaughtFrom([&] {
              ZXRMethodCall call("ClearConfig");
              call.Finish();
              other.HandleRequestXml(b, call.GetText().c_str());
            }).GetCode(),
            ZVCode::xSettingsPasswordInvalid);
  EXPECT_EQ(&other.GetProofThrottle(), &Front().GetProofThrottle());
}

// With the lock on and no proof, only the reading calls pass: every other
// call of the wire (each row of the manager's table, the protocol's own,
// the helper objects', a name nobody knows) is refused before it runs. The
// monitor's proof opens them all for its session.
TEST_F(ServiceFrontTest, UnderTheLockOnlyTheReadingCallsPassWithoutTheProof) {
  // The reading calls, written here apart from the front's own list.
  const std::set<std::string> reading = {
      "Hello", "Ping", "GetHelloNonce", "CheckConfigPassword", "ManagerRetain", "ManagerRelease", "GetEvents",
      "GetLastConfigFileName", "logger.Create", "logger.GetLastModifiedTime", "logger.EnumerateOperationLogFiles",
      "logger.LoadBackupLog", "logger.LoadBackupOperationLog", "logger.LoadOperationLog", "logger.Delete",
      "mgr.GetManagerState", "mgr.CopyLastOnlineException", "mgr.FlushLogs", "mgr.GetActiveConfiguration",
      "mgr.GetEmptyConfiguration", "mgr.GetLastBackupLogEntry", "mgr.GetActiveOperationReport",
      "mgr.GetPendingOperationReport", "mgr.GetDirectoryListing", "mgr.GetBackupVaultList", "mgr.GetBackupList",
      "mgr.GetBackupDirectoryListing", "mgr.GetBackupDirectorySize", "mgr.GetSnapshotDirectoryListing",
      "mgr.GetNextBackupJobInfo", "mgr.IsAllBackupsEnabled", "mgr.IsSyncEnabled", "mgr.IsActive", "mgr.IsConfigured",
      "mgr.GetPlatform", "mgr.GetWindowsVersion", "mgr.GetMacVersion", "mgr.GetAvailableDrives",
      "mgr.DirectoryExistsUTF8", "mgr.IsDirectoryWriteableUTF8", "mgr.HasBackupPrivilege",
      "mgr.GetLocalDirectoryListing", "mgr.GetWebAccessURLByBucketID", "mgr.IsOnline", "mgr.GetBucketList",
      "mgr.IsSubAccountPasswordUpdatable"};
  Configure(kSecurityConfigurePassword);
  LocalEndpoint endpoint(*this);
  auto caller = endpoint.Monitor(), admin = endpoint.Monitor();
  Over(*caller, "Hello", HelloParams());
  Over(*admin, "Hello", HelloParams());
  const int32_t manager = HandleOver(*caller, "ManagerRetain");
  const int32_t logger = HandleOver(*caller, "logger.Create");
  const std::string before = SettingsBytes();

  // Every call: its name, the handle it names (-1 none), whether it has a
  // required parameter (sent without any, such a call stops at decoding).
  struct Case {
    std::string name;
    int32_t handle;
    bool needsParams;
  };
  std::vector<Case> cases;
  size_t count = 0;
  const ManagerMethodRow* rows = GetManagerMethodTable(count);
  for (size_t i = 0; i < count; ++i) {
    bool needs = false;
    for (size_t p = 0; p < rows[i].ParamCount(); ++p) needs = needs || !rows[i].params[p].optional;
    cases.push_back({rows[i].wireName, manager, needs});
  }
  for (const char* name : {"logger.GetLastModifiedTime", "logger.EnumerateOperationLogFiles", "logger.LoadBackupLog",
                           "logger.LoadOperationLog"}) {
    cases.push_back({name, logger, false});
  }
  // The helper objects' calls change the service's machine (a network
  // share) or only serve the configuration dialog: locked, also when they
  // name the manager's handle.
  for (const char* name : {"backupsel.Init", "backupsel.AddNetworkShare", "bjo.StartBackupEnumeration", "Frobnicate"}) {
    cases.push_back({name, manager, true});
  }
  for (const char* name : {"Ping", "GetHelloNonce", "CheckConfigPassword", "GetEvents", "GetLastConfigFileName",
                           "ManagerRelease", "SetDebugLevel", "ClearConfig", "backupsel.Create", "bjo.Create"}) {
    cases.push_back({name, -1, std::string(name) == "SetDebugLevel" || std::string(name) == "bjo.Create"});
  }
  auto send = [&](ZXRHTTPTransport& t, const Case& c) {
    return CodeOver(t, c.name.c_str(), [&](ZXRMethodCall& call) {
      if (c.handle >= 0) call.AddIntParam("objectHandle", c.handle);
    });
  };
  for (const std::string& name : reading) {
    if (name.starts_with("mgr.")) {
      EXPECT_NE(FindManagerMethodRow(name.c_str()), nullptr) << name;
    }
  }
  for (const Case& c : cases) {
    const int32_t code = send(*caller, c);
    if (reading.count(c.name) != 0) {
      EXPECT_NE(code, ZVCode::xSettingsPasswordInvalid) << c.name << " reads only";
    } else {
      EXPECT_EQ(code, ZVCode::xSettingsPasswordInvalid) << c.name << " passed the lock";
    }
  }
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_TRUE(Manager()->IsConfigured());
  EXPECT_EQ(Manager()->GetManagerState(), msConfigured);

  // The monitor's proof, as it gives it before its first change: every
  // change that stops at decoding now reaches its method.
  EXPECT_TRUE(RequiredOver(*admin));
  ASSERT_TRUE(ProveOver(*admin, kPassword));
  EXPECT_FALSE(RequiredOver(*admin)) << "asked once a session";
  EXPECT_TRUE(RequiredOver(*caller));
  for (const Case& c : cases) {
    if (reading.count(c.name) != 0 || !c.needsParams || c.name == "Frobnicate") continue;
    EXPECT_NE(send(*admin, c), ZVCode::xSettingsPasswordInvalid) << c.name;
  }
  EXPECT_EQ(CodeOver(*admin, "mgr.EnableSync",
                     [&](ZXRMethodCall& call) {
                       call.AddIntParam("objectHandle", manager);
                       call.AddBoolParam("enable", false);
                     }),
            0);
  EXPECT_EQ(CodeOver(*admin, "mgr.SaveConfig",
                     [&](ZXRMethodCall& call) {
                       call.AddIntParam("objectHandle", manager);
                       call.AddIntParam("allowUserInteraction", 0);
                     }),
            0);
  EXPECT_EQ(CodeOver(*caller, "SetDebugLevel", [](ZXRMethodCall& call) { call.AddIntParam("level", 5); }),
            ZVCode::xSettingsPasswordInvalid)
      << "the proof was the administrator's session's only";
  Over(*caller, "logger.Delete", [&](ZXRMethodCall& call) { call.AddIntParam("objectHandle", logger); });
}

// Callers with the token and no password ask for nonces without end, on
// fresh connections: nothing of a nonce is kept, so none of them pushes out
// the nonce of a monitor whose "Hello" lags (the relay, a loaded machine) or
// the session of one admitted before. Each "Hello" admits the connection
// that proved it, whose next call goes through.
TEST_F(ServiceFrontTest, NonceFloodsPushNoHandshakeOrSessionOut) {
  Configure(kSecurityMonitorPassword);
  LocalEndpoint endpoint(*this);
  auto monitor = endpoint.Monitor();
  Over(*monitor, "Hello", ProvedHello(AskOver(*monitor)));
  ASSERT_EQ(CodeOver(*monitor, "GetEvents"), 0);

  ZXRMethodCall ask("GetHelloNonce");
  ask.Finish();
  const std::string request = PostRequest("/xmlrpc", Str(ask.GetText()));
  std::atomic<bool> stop{false};
  std::atomic<int64_t> handedOut{0};
  auto flood = [&] {
    for (int i = 0; i < 1000000 && !stop.load(); ++i) {
      RawConnection connection(endpoint.port);
      connection.Send(request);
      if (connection.Read().body.find("nonce") != std::string::npos) handedOut.fetch_add(1);
    }
  };
  std::thread floodOne(flood), floodTwo(flood);
  int admitted = 0;
  for (int round = 0; round < 20; ++round) {
    auto late = endpoint.Monitor();
    const ExchangePtr nonce = AskOver(*late);
    // The gap: 100 other nonces handed out (three times the handshakes an
    // eviction table would keep) and at least 100 ms.
    const int64_t before = handedOut.load();
    const auto gapStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] {
      return handedOut.load() >= before + 100 && std::chrono::steady_clock::now() - gapStart >= std::chrono::milliseconds(100);
    }));
    if (CodeOver(*late, "Hello", ProvedHello(nonce)) == 0 && CodeOver(*late, "GetEvents") == 0) ++admitted;
  }
  stop.store(true);
  floodOne.join();
  floodTwo.join();
  EXPECT_EQ(admitted, 20);
  EXPECT_EQ(CodeOver(*monitor, "GetEvents"), 0) << "the monitor was pushed out";
  EXPECT_EQ(endpoint.handler.GetSessionCount(), 21);
}

// With the lock on and no monitor password every "Hello" is free: a token
// holder says it thousands of times on fresh connections. The owner's
// monitor, admitted before, keeps its session on its open connection all
// along, and the session whose caller proved the password keeps it and its
// proof although no connection holds it.
TEST_F(ServiceFrontTest, UnderTheLockFreeHellosPushNoAdmittedMonitorOrProofOut) {
  Configure(kSecurityConfigurePassword);
  LocalEndpoint endpoint(*this);
  auto monitor = endpoint.Monitor();
  Over(*monitor, "Hello", HelloParams());
  std::string proved;
  {
    auto administrator = endpoint.Monitor();
    Over(*administrator, "Hello", HelloParams());
    ASSERT_TRUE(ProveOver(*administrator, kPassword));
    proved = Str(administrator->GetSession());
  }
  ZXRMethodCall hello("Hello");
  HelloParams()(hello);
  hello.Finish();
  const std::string request = PostRequest("/xmlrpc", Str(hello.GetText()), "Connection: close\r\n");
  int polled = 0;
  for (int i = 0; i < 2000; ++i) {
    RawConnection connection(endpoint.port);
    connection.Send(request);
    ASSERT_NE(connection.Read().body.find("session"), std::string::npos) << i;
    if (i % 100 == 0) {
      EXPECT_EQ(CodeOver(*monitor, "GetEvents"), 0) << i;
      ++polled;
    }
  }
  EXPECT_EQ(polled, 20);
  EXPECT_LE(endpoint.handler.GetSessionCount(), ZVFrontRequestHandler::kMaxSessions);
  EXPECT_EQ(CodeOver(*monitor, "GetEvents"), 0);
  // The administrator comes back on a new connection with its session: no
  // password is asked again.
  RawConnection back(endpoint.port);
  ZXRMethodCall ask("CheckConfigPassword");
  ask.Finish();
  back.Send(PostRequest("/xmlrpc", Str(ask.GetText()), "X-Zorvik-Session: " + proved + "\r\n"));
  const Reply reply(CStr(back.Read().body.c_str()));
  ASSERT_FALSE(reply.response.IsFault()) << reply.response.GetFaultString().c_str();
  EXPECT_FALSE(BoolOf(reply.response, "required"));
}

// Password guesses on fresh connections, from four threads: no call waits
// for a turn (an unchecked guess is answered at once with the seconds to
// wait), at most kBurst are checked at once and then one every kRefillMs,
// and an admitted monitor's calls are answered all along. The owner's
// proof, which waits with the guesses while they come, is checked at the
// next refill after they stop, and the guessing is in the system log: one
// line a minute with its counts. (The throttle's clock stands still unless
// the test moves it.)
TEST_F(ServiceFrontTest, PasswordGuessesStaySlowAcrossCallersAndHoldNoWorker) {
  Configure(kSecurityMonitorPassword);
  RecordingServiceEventLog eventLog;
  IServiceEventLog* previousLog = SetServiceEventLog(&eventLog);
  std::atomic<int64_t> ms{5000000};
  Front().GetProofThrottle().SetClock([&] { return ms.load(); });
  // The front here is the relay link's, which the test serves at a local
  // endpoint: the report names the local endpoint.
  Front().SetProofLink(ZVProofThrottle::Link::Local);
  LocalEndpoint endpoint(*this);
  auto admin = endpoint.Monitor();
  Over(*admin, "Hello", ProvedHello(AskOver(*admin)));

  std::atomic<int> checked{0}, unchecked{0}, other{0};
  // rounds guesses on each of four threads, each on a connection of its own.
  auto guess = [&](int rounds) {
    auto guesser = [&] {
      for (int i = 0; i < rounds; ++i) {
        auto fresh = endpoint.Monitor();
        const ExchangePtr nonce = AskOver(*fresh);
        try {
          Over(*fresh, "Hello", ProvedHello(nonce, "guess"));
          other.fetch_add(1);
        } catch (const ZVException& e) {
          const int32_t wait = ZVHelloProof::NotCheckedWait(e);
          if (wait >= 1) {
            unchecked.fetch_add(1);
          } else if (wait < 0 && e.GetCode() == ZVCode::xSettingsPasswordInvalid) {
            checked.fetch_add(1);
          } else {
            other.fetch_add(1);
          }
        }
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(guesser);
    // The admitted monitor meanwhile.
    int polls = 0;
    for (int i = 0; i < 10; ++i) polls += CodeOver(*admin, "GetEvents") == 0 ? 1 : 0;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(polls, 10);
  };

  guess(25);
  EXPECT_EQ(checked.load(), ZVProofThrottle::kBurst) << "the bucket's worth at once";
  EXPECT_EQ(unchecked.load(), 100 - ZVProofThrottle::kBurst);
  EXPECT_EQ(other.load(), 0);
  // A refill later one more is checked, whoever asks.
  for (int second = 1; second <= 3; ++second) {
    ms += ZVProofThrottle::kRefillMs;
    guess(5);
    EXPECT_EQ(checked.load(), ZVProofThrottle::kBurst + second);
  }
  EXPECT_EQ(other.load(), 0);
  EXPECT_TRUE(eventLog.Entries().empty()) << "no line before a minute has passed";

  // The guessing stops: the owner's proof waits at most the bucket's next
  // refill and is then checked at once.
  auto owner = endpoint.Monitor();
  const int32_t wait = NotCheckedWaitOf([&] {
    Over(*owner, "Hello", ProvedHello(AskOver(*owner)));
  });
  EXPECT_EQ(wait, (ZVProofThrottle::kRefillMs + 999) / 1000) << "the next refill";
  ms += ZVProofThrottle::kRefillMs;
  Over(*owner, "Hello", ProvedHello(AskOver(*owner)));
  EXPECT_EQ(CodeOver(*owner, "GetEvents"), 0);

  // A minute after the first guess, the next one writes the minute's line.
  const int wrongBefore = checked.load();
  ms += ZVProofThrottle::kReportMs;
  guess(1);
  const std::vector<RecordingServiceEventLog::Entry> lines = eventLog.Entries();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, kServiceEventWarning);
  const std::string text = Str(lines[0].text);
  EXPECT_NE(text.find(std::to_string(wrongBefore) + " wrong passwords"), std::string::npos) << text;
  EXPECT_NE(text.find("(local endpoint: 161, relay: 0)"), std::string::npos) << text;
  SetServiceEventLog(previousLog);
}

// Each link has its bucket: a flood through one takes no turn of the
// other; a check that passed gives its draw back.
TEST(ZVProofThrottle, EachLinkHasItsBucketAndAPassedCheckGivesItsDrawBack) {
  ZVProofThrottle throttle;
  int64_t ms = 1000;
  throttle.SetClock([&] { return ms; });
  throttle.SetReport([](const CStr&) {});
  const int callers[ZVProofThrottle::kBurst + 2] = {};
  int64_t retry = 0;
  for (int i = 0; i < ZVProofThrottle::kBurst; ++i) {
    ASSERT_TRUE(throttle.TryTurn(&callers[i], ZVProofThrottle::Link::Local, retry));
    throttle.Failed(&callers[i], ZVProofThrottle::Link::Local);
  }
  EXPECT_FALSE(throttle.TryTurn(&callers[ZVProofThrottle::kBurst], ZVProofThrottle::Link::Local, retry));
  EXPECT_EQ(retry, ZVProofThrottle::kRefillMs);
  EXPECT_TRUE(throttle.TryTurn(&callers[ZVProofThrottle::kBurst], ZVProofThrottle::Link::Relay, retry))
      << "the relay's bucket is its own";
  throttle.Succeeded(&callers[ZVProofThrottle::kBurst], ZVProofThrottle::Link::Relay);
  ms += ZVProofThrottle::kRefillMs / 2;
  EXPECT_FALSE(throttle.TryTurn(&callers[ZVProofThrottle::kBurst + 1], ZVProofThrottle::Link::Local, retry));
  EXPECT_EQ(retry, ZVProofThrottle::kRefillMs / 2) << "a refused try moved no turn";
  ms += ZVProofThrottle::kRefillMs / 2;
  ASSERT_TRUE(throttle.TryTurn(&callers[ZVProofThrottle::kBurst + 1], ZVProofThrottle::Link::Local, retry));
  throttle.Succeeded(&callers[ZVProofThrottle::kBurst + 1], ZVProofThrottle::Link::Local);
  EXPECT_TRUE(throttle.TryTurn(&callers[ZVProofThrottle::kBurst + 1], ZVProofThrottle::Link::Local, retry))
      << "the passed check's draw came back";
}

// The report's tick writes each burst's line once its minute has passed,
// with no later proof needed: a burst of a few seconds, then a lone wrong
// password an hour later, each leave one line, and a tick with nothing new
// writes nothing.
TEST(ZVProofThrottle, EveryBurstLeavesItsLineOnceItsMinuteHasPassed) {
  ZVProofThrottle throttle;
  int64_t ms = 1000;
  throttle.SetClock([&] { return ms; });
  std::vector<std::string> lines;
  throttle.SetReport([&](const CStr& line) { lines.push_back(Str(line)); });
  const int callers[5] = {};
  int64_t retry = 0;
  for (const int& caller : callers) {
    if (throttle.TryTurn(&caller, ZVProofThrottle::Link::Relay, retry)) throttle.Failed(&caller, ZVProofThrottle::Link::Relay);
    ms += 500;
  }
  throttle.ReportDue();
  EXPECT_TRUE(lines.empty());
  ms = 1000 + ZVProofThrottle::kReportMs - 1;
  throttle.ReportDue();
  EXPECT_TRUE(lines.empty()) << "its minute has not passed";
  ms += 1;
  throttle.ReportDue();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("4 wrong passwords and 1 attempts turned away"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("(local endpoint: 0, relay: 5)"), std::string::npos) << lines[0];
  ms += ZVProofThrottle::kReportMs;
  throttle.ReportDue();
  EXPECT_EQ(lines.size(), 1u) << "nothing new";

  ms += 3600000;
  ASSERT_TRUE(throttle.TryTurn(&callers[0], ZVProofThrottle::Link::Local, retry));
  throttle.Failed(&callers[0], ZVProofThrottle::Link::Local);
  ms += ZVProofThrottle::kReportMs;
  throttle.ReportDue();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("1 wrong passwords and 0 attempts"), std::string::npos) << lines[1];
}

// The service's think loop is the report's timer: a lone wrong password
// is in the system log a minute later though no other proof comes.
TEST_F(ServiceFrontTest, TheThinkLoopWritesTheGuessingLineOnceItsMinuteHasPassed) {
  Configure(kSecurityConfigurePassword);
  RecordingServiceEventLog eventLog;
  IServiceEventLog* previousLog = SetServiceEventLog(&eventLog);
  std::atomic<int64_t> ms{9000000};
  Front().GetProofThrottle().SetClock([&] { return ms.load(); });
  Hello(a);
  const ExchangePtr x = Ask(a, ZVHelloProof::Purpose::Configure);
  EXPECT_FALSE(ZXRValue::BoolFromValueXml(
      Call(a, "CheckConfigPassword", Confirming(x, "guess")).response.GetElementForParamByName("verified")));
  service->Think();
  EXPECT_TRUE(eventLog.Entries().empty());
  ms += ZVProofThrottle::kReportMs;
  service->Think();
  const std::vector<RecordingServiceEventLog::Entry> lines = eventLog.Entries();
  SetServiceEventLog(previousLog);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(Str(lines[0].text).find("1 wrong passwords"), std::string::npos) << Str(lines[0].text);
}

// One caller that keeps guessing waits longer and longer on its own, while
// a caller of its own is checked at once.
TEST_F(ServiceFrontTest, ACallersOwnGuessesMakeItWaitLongerAndNobodyElse) {
  Configure(kSecurityConfigurePassword);
  std::atomic<int64_t> ms{7000000};
  Front().GetProofThrottle().SetClock([&] { return ms.load(); });
  LocalEndpoint endpoint(*this);
  auto guesser = endpoint.Monitor();
  Over(*guesser, "Hello", HelloParams());
  std::vector<int32_t> waits;
  for (int i = 0; i < 8; ++i) {
    int32_t wait = NotCheckedWaitOf([&] { EXPECT_FALSE(ProveOver(*guesser, "guess")); });
    if (wait > 0) {
      waits.push_back(wait);
      ms += wait * 1000;
      wait = NotCheckedWaitOf([&] { EXPECT_FALSE(ProveOver(*guesser, "guess")); });
    }
    EXPECT_EQ(wait, -1) << i;
  }
  // The bucket's refills first, then its own waits past them: 4 s, 8 s.
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits[waits.size() - 2], 4);
  EXPECT_EQ(waits.back(), 8);
  ms += ZVProofThrottle::kRefillMs;
  auto admin = endpoint.Monitor();
  Over(*admin, "Hello", HelloParams());
  EXPECT_TRUE(ProveOver(*admin, kPassword));
  EXPECT_GE(NotCheckedWaitOf([&] { ProveOver(*guesser, kPassword); }), 1) << "its own wait holds";
}

}  // namespace
