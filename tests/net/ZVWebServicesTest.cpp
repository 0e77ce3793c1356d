// The account web services against the account stand-in: the login and its
// keys, the login-error activity id, the online-disk list with its records,
// creating and deleting managed disks, and the S3 accounts kept at the maker.
#include "net/ZVWebServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MakerTestServers.h"
#include "NetTestServers.h"
#include "core/ECCKeyManager.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"

namespace {

// A P-256 private key and the compressed public point of another one.
const char* const kPrivateKey = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const char* const kSubAccountKey = "0f56db78ca460b055c500064824bed999a25aaf48ebb519ac201537b85479813";
const char* const kPublicKey = "0360fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6";
// A password with every kind of byte a query must encode.
const char* const kPassword = "p&ss w=rd+%?";

class WebServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    REQUIRE_MAKER_SERVERS();
    ZVWebServices::SetRetrySleep([this](uint32_t ms) { pauses.push_back(ms); });
  }
  void TearDown() override { ZorvikOnlineCheck::GetShared().Stop(); }

  // An account stand-in with the state; the web services talk to it.
  std::unique_ptr<MakerSession> Account(const std::string& stateJson) {
    auto session = std::make_unique<MakerSession>("account", stateJson);
    ZVWebServices::SetAccountServiceHost(session->Host());
    return session;
  }
  static ZVLoginRequest Login(const char* user, const char* password) {
    ZVLoginRequest request;
    request.domain = "example.org";
    request.userName = user;
    request.password = password;
    request.timestamp = 1700000123;
    request.computerName = "host one";
    return request;
  }

  std::vector<uint32_t> pauses;
};

TEST_F(WebServicesTest, ALoginSendsEveryFieldAndFillsTheKeyDictionary) {
  auto account = Account(std::string(R"({"accounts": [{"domain": "example.org", "username": "alice", "password": ")") +
                         R"(p&ss w=rd+%?", "ticket": "T-1", "accountUsername": "Alice", "isSubAccount": "TRUE",)" +
                         R"("accountKey": ")" + kPrivateKey + R"(", "accountKeyType": "private", "subAccountKey": ")" +
                         kSubAccountKey + R"(", "userId": "4711"}]})");
  ZVLoginRequest request = Login("alice", kPassword);
  request.reportUsage = true;
  request.firstUse = true;
  request.usageFlags = 0x100000002LL;
  request.keyText = "settings key";
  ZVLoginReply reply;
  ECCKeyManager keys;
  CStr error;
  EXPECT_EQ(ZVWebServices::GetLoginTicket(request, reply, &keys, &error, nullptr), "T-1") << error.c_str();
  EXPECT_TRUE(reply.isSubAccount);
  EXPECT_EQ(reply.accountUserName, "Alice");
  EXPECT_FALSE(reply.accountKeyIsPublic);
  EXPECT_EQ(reply.userID, 4711);

  const std::vector<RecordedRequest> sent = account->Requests();
  ASSERT_EQ(sent.size(), 1u);
  const RecordedRequest& r = sent[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.Resource(), "/sublogin.ashx");
  EXPECT_EQ(r.path.rfind("/sublogin.ashx?hostname=example.org&username=alice&password=", 0), 0u) << r.path;
  CStr keyHash;
  MD5HexOfText(CStr("settings key"), keyHash);
  const std::pair<const char*, std::string> fields[] = {
      {"password", kPassword},
      {"timestamp", "1700000123"},
      {"reportusage", "1"},
      {"computername", "host one"},
      {"machineid", GetMachineKey().c_str()},
      {"keyhash", keyHash.c_str()},
      {"productid", "19"},
      {"versionid", "97"},
      {"platformid", "1"},
      {"firstuse", "1"},
      {"usageflags", "4294967298"},
  };
  for (const auto& [name, value] : fields) EXPECT_EQ(r.Param(name), value) << name;

  // A private account key and the sub-account key are entered under their
  // public points, with themselves as private keys.
  const CStr accountPublic = GetECPublicKeyText(CStr(kPrivateKey));
  const CStr subPublic = GetECPublicKeyText(CStr(kSubAccountKey));
  EXPECT_EQ(keys.Keys(), (std::vector<CStr>{std::min(accountPublic, subPublic), std::max(accountPublic, subPublic)}));
  CStr privateKey;
  ASSERT_TRUE(keys.Lookup(accountPublic, &privateKey));
  EXPECT_EQ(privateKey, kPrivateKey);
  ASSERT_TRUE(keys.Lookup(subPublic, &privateKey));
  EXPECT_EQ(privateKey, kSubAccountKey);
}

TEST_F(WebServicesTest, APublicAccountKeyIsEnteredAloneAndAMissingComputerNameIsThisComputers) {
  auto account =
      Account(std::string(R"({"accounts": [{"domain": "example.org", "username": "bob", "password": "pw",)") +
              R"("ticket": "T-2", "accountKey": ")" + kPublicKey + R"("}]})");
  ZVLoginRequest request = Login("bob", "pw");
  request.computerName = CStr();
  ZVLoginReply reply;
  ECCKeyManager keys;
  EXPECT_EQ(ZVWebServices::GetLoginTicket(request, reply, &keys, nullptr, nullptr), "T-2");
  EXPECT_TRUE(reply.accountKeyIsPublic);
  EXPECT_EQ(keys.Keys(), std::vector<CStr>{CStr(kPublicKey)});
  CStr privateKey("unchanged");
  ASSERT_TRUE(keys.Lookup(CStr(kPublicKey), &privateKey));
  EXPECT_EQ(privateKey, "");
  EXPECT_EQ(account->Requests().at(0).Param("computername"), GetComputerNameUTF8().c_str());
  EXPECT_EQ(account->Requests().at(0).Param("keyhash"), "");
}

TEST_F(WebServicesTest, TheLoginReplyIsReadElementByElement) {
  struct Case {
    const char* account;  // JSON members of the account beyond its login
    const char* ticket;
    bool isSubAccount;
    bool keyIsPublic;
    const char* userName;
    int64_t userID;
  };
  const Case cases[] = {
      {R"("isSubAccount": "1")", "", false, true, "carol", 0},  // no ticket is no error
      {R"("ticket": "T", "isSubAccount": "true", "accountKey": "k")", "T", true, true, "carol", 0},
      {R"("ticket": "T", "accountKey": "k", "accountKeyType": "Public")", "T", false, false, "carol", 0},
      {R"("ticket": "T", "accountUsername": "Carol C", "userId": "12")", "T", false, true, "Carol C", 12},
  };
  for (const Case& c : cases) {
    auto account = Account(std::string(R"({"accounts": [{"domain": "example.org", "username": "carol", )") +
                           R"("password": "pw", )" + c.account + "}]}");
    ZVLoginReply reply;
    GetLoginTicketWebService(Login("carol", "pw"), reply);
    EXPECT_EQ(reply.loginTicket, c.ticket) << c.account;
    EXPECT_EQ(reply.isSubAccount, c.isSubAccount) << c.account;
    EXPECT_EQ(reply.accountKeyIsPublic, c.keyIsPublic) << c.account;
    EXPECT_EQ(reply.accountUserName, c.userName) << c.account;
    EXPECT_EQ(reply.userID, c.userID) << c.account;
  }
}

TEST_F(WebServicesTest, ARefusedLoginIs61AndMissingFieldsFailBeforeAnyRequest) {
  auto account = Account(R"({"accounts": [{"domain": "example.org", "username": "dave", "password": "right"}]})");
  ZVLoginReply reply;
  ZVException refused = CaughtFrom([&] { GetLoginTicketWebService(Login("dave", "wrong"), reply); });
  EXPECT_EQ(refused.GetCode(), ZVCode::xAccountLoginFailed);
  EXPECT_EQ(refused.GetCodeString(), "xAccountLoginFailed");
  EXPECT_EQ(refused.GetErrorDetails(), "Unable to login. (403) Error Code: LoginFailed");
  EXPECT_EQ(refused.GetResultCode(), 403);
  EXPECT_EQ(refused.GetServerMessage(), "Wrong user name or password");

  ZVException missing = CaughtFrom([&] { GetLoginTicketWebService(Login("", ""), reply); });
  EXPECT_EQ(missing.GetCode(), ZVCode::xMissingLoginInformation);
  EXPECT_EQ(missing.GetErrorDetails(),
            "Attempting to login with missing field(s): 0 0 0.  Please contact Zorvik Server Dazived Support.");
  EXPECT_EQ(account->Requests().size(), 1u);  // only the refused login reached the service

  // A password alone is sent.
  EXPECT_EQ(CaughtFrom([&] { GetLoginTicketWebService(Login("", "right"), reply); }).GetCode(),
            ZVCode::xAccountLoginFailed);
  EXPECT_EQ(account->Requests().size(), 2u);
}

TEST_F(WebServicesTest, OtherStatusesAndBodiesThatDoNotParseAreBadResults) {
  auto account = Account(R"({"accounts": [{"domain": "example.org", "username": "erin", "password": "pw"}], )"
                         R"("faults": [{"status": 500, "body": "down"}, {"status": 200, "body": "<Success><Login"}]})");
  ZVLoginReply reply;
  for (int32_t status : {500, 200}) {
    ZVException e = CaughtFrom([&] { GetLoginTicketWebService(Login("erin", "pw"), reply); });
    EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult) << status;
    EXPECT_EQ(e.GetResultCode(), status);
    EXPECT_EQ(e.GetErrorDetails(), CStrFormat(" (%d)", status));
  }
}

TEST_F(WebServicesTest, ThePasswordIsNeitherTracedNorInAnException) {
  auto account = Account(R"({"accounts": []})");
  const std::string encoded = URLEncode(kPassword, true, true).c_str();
  ScopedRecordingEvents events(5);
  ZVLoginReply reply;
  std::vector<ZVException> failures;
  failures.push_back(CaughtFrom([&] { GetLoginTicketWebService(Login("frank", kPassword), reply); }));
  ZVWebServices::SetAccountServiceHost(CStrFormat("127.0.0.1:%d", ClosedLocalPort()));
  failures.push_back(CaughtFrom([&] { GetLoginTicketWebService(Login("frank", kPassword), reply); }));
  EXPECT_EQ(failures[0].GetCode(), ZVCode::xAccountLoginFailed);
  EXPECT_TRUE(failures[1].IsNetworkError());
  std::vector<std::string> texts = events.events().Lines();
  for (const auto& r : events.events().Reports()) texts.push_back(r.details + r.message);
  for (const ZVException& e : failures) texts.emplace_back(ZVException::GetDescription(2, &e, nullptr).c_str());
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    EXPECT_EQ(text.find(encoded), std::string::npos) << text;
  }
  // The network error started the online check's prober, which traces on a
  // thread of its own: end it while the recorder it traces into still exists.
  ZorvikOnlineCheck::GetShared().Stop();
}

TEST_F(WebServicesTest, FailedLoginsShareOneActivityIdUntilASuccessClearsIt) {
  auto account = Account(R"({"accounts": [{"domain": "example.org", "username": "gina", "password": "pw", )"
                         R"("ticket": "T-3"}]})");
  ScopedRecordingEvents events(3);
  ZVLoginReply reply;
  CStr error;
  std::unique_ptr<ZVException> exception;
  EXPECT_EQ(ZVWebServices::GetLoginTicket(Login("gina", "bad"), reply, nullptr, &error, &exception), "");
  EXPECT_EQ(error, "Unable to login. (403) Error Code: LoginFailed");
  ASSERT_NE(exception, nullptr);
  EXPECT_EQ(exception->GetCode(), ZVCode::xAccountLoginFailed);
  const uint32_t first = ZVWebServices::GetLoginErrorActivityID();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(ZVWebServices::GetLoginTicket(Login("", ""), reply, nullptr, &error, nullptr), "");
  EXPECT_EQ(error, "Attempting to login with missing field(s): 0 0 0.  Please contact Zorvik Server Dazived Support.");
  EXPECT_EQ(ZVWebServices::GetLoginErrorActivityID(), first);
  const auto reports = events.events().Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].message, "Error attempting to log in");
  EXPECT_EQ(reports[1].frames.back(), "ZVWebServices::GetLoginTicket");

  EXPECT_EQ(ZVWebServices::GetLoginTicket(Login("gina", "pw"), reply, nullptr, nullptr, nullptr), "T-3");
  EXPECT_EQ(events.events().Clears(), std::vector<uint32_t>{first});
  EXPECT_EQ(ZVWebServices::GetLoginErrorActivityID(), 0u);
  EXPECT_EQ(ZVWebServices::GetLoginTicket(Login("gina", "pw"), reply, nullptr, nullptr, nullptr), "T-3");
  EXPECT_EQ(events.events().Clears().size(), 1u);  // nothing left to clear
  EXPECT_EQ(ZVWebServices::GetLoginTicket(Login("gina", "bad"), reply, nullptr, nullptr, nullptr), "");
  EXPECT_NE(ZVWebServices::GetLoginErrorActivityID(), first);
}

// --- online-disk records ----------------------------------------------------------------

std::unique_ptr<FoundBucketInfo> RecordOf(const char* xml) {
  ZXMLDocument document;
  EXPECT_EQ(document.Parse(xml, false), 1) << xml;
  return ZVWebServices::CreateBucketInfoFromXML(*document.GetRoot());
}

TEST(WebServicesRecords, EveryElementOfABucketFillsItsField) {
  const std::string hex(32, 'a');
  const std::string name = "zv2-" + hex + "-eu/Photos";
  const std::string xml =
      "<Bucket><bucketname>" + name +
      "</bucketname><AccessKey>AK</AccessKey><SecretKey>SK</SecretKey>"
      "<AccountType>s3shared</AccountType><AccountName>Nick</AccountName>"
      "<BucketPassword>secret</BucketPassword><Access>1</Access><BucketID>77</BucketID>"
      "<LegacyDecryptionKeys>k1,,k2,</LegacyDecryptionKeys><DisabledFeatures>5</DisabledFeatures>"
      "<PlusServer>plus7.example</PlusServer><BackupVaultActionRequired>2</BackupVaultActionRequired>"
      "</Bucket>";
  std::unique_ptr<FoundBucketInfo> info = RecordOf(xml.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->fileName, name.c_str());
  EXPECT_EQ(info->accessKey, "AK");
  EXPECT_EQ(info->secretKey, "SK");
  EXPECT_EQ(info->accountType, 1);
  EXPECT_EQ(info->accountNickname, "Nick");
  EXPECT_EQ(info->type, btAdv);
  EXPECT_EQ(info->displayName, "Photos");
  EXPECT_EQ(info->password, "secret");
  EXPECT_EQ(info->access, 1);
  EXPECT_EQ(info->bucketID, 77);
  ASSERT_EQ(info->legacyDecryptionKeys.GetCount(), 2);
  EXPECT_EQ(*info->legacyDecryptionKeys.GetAt(0), "k1");
  EXPECT_EQ(*info->legacyDecryptionKeys.GetAt(1), "k2");
  EXPECT_EQ(info->disabledFeatures, 5);
  EXPECT_EQ(info->plusServer, "plus7.example");
  EXPECT_EQ(info->backupVaultActionRequired, 2);
}

TEST(WebServicesRecords, AbsentElementsGiveTheDefaults) {
  ZVWebServices::SetDefaultManagedStorageHosts("plus-s3.test", "plus-cf.test");
  struct Case {
    const char* accountType;  // element text, or null for none
    int32_t expected;         // -1: no record
    const char* plusServer;
  };
  const Case cases[] = {
      {nullptr, 1, "plus-s3.test"},
      {"s3personal", 0, "plus-s3.test"},
      {"cloudfiles", 2, "plus-cf.test"},
      {"CloudFiles", -1, nullptr},
      {"other", -1, nullptr},
  };
  for (const Case& c : cases) {
    std::string xml = "<Bucket><BucketName>disk</BucketName><AccessKey>A</AccessKey><SecretKey>S</SecretKey>";
    if (c.accountType != nullptr) xml += std::string("<AccountType>") + c.accountType + "</AccountType>";
    std::unique_ptr<FoundBucketInfo> info = RecordOf((xml + "</Bucket>").c_str());
    if (c.expected < 0) {
      EXPECT_EQ(info, nullptr) << xml;
      continue;
    }
    ASSERT_NE(info, nullptr) << xml;
    EXPECT_EQ(info->accountType, c.expected);
    EXPECT_EQ(info->plusServer, c.plusServer);
    EXPECT_EQ(info->access, 3);
    EXPECT_EQ(info->bucketID, 0);
    EXPECT_EQ(info->password, "");
    EXPECT_EQ(info->legacyDecryptionKeys.GetCount(), 0);
    EXPECT_EQ(info->type, GetBucketTypeFromName("disk", "A", c.expected));
  }
  ZVWebServices::SetDefaultManagedStorageHosts(ZVWebServices::kDefaultManagedStorageHost,
                                               ZVWebServices::kDefaultManagedStorageHostCloudFiles);
}

TEST(WebServicesRecords, LegacyKeysAreCutNineteenTimesAndTheRestStaysWhole) {
  std::string keys;
  for (int i = 1; i <= 22; ++i) keys += "key" + std::to_string(i) + ",";
  const std::string xml =
      "<Bucket><BucketName>b</BucketName><AccessKey>A</AccessKey><SecretKey>S</SecretKey>"
      "<LegacyDecryptionKeys>," +
      keys + "</LegacyDecryptionKeys></Bucket>";
  std::unique_ptr<FoundBucketInfo> info = RecordOf(xml.c_str());
  ASSERT_EQ(info->legacyDecryptionKeys.GetCount(), 20);
  EXPECT_EQ(*info->legacyDecryptionKeys.GetAt(18), "key19");
  EXPECT_EQ(*info->legacyDecryptionKeys.GetAt(19), "key20,key21,key22,");
}

TEST(WebServicesRecords, MissingRequiredElementsAndNegativeVaultActionsFail) {
  for (const char* xml : {"<Bucket><AccessKey>A</AccessKey><SecretKey>S</SecretKey></Bucket>",
                          "<Bucket><BucketName>b</BucketName><SecretKey>S</SecretKey></Bucket>",
                          "<Bucket><BucketName>b</BucketName><AccessKey>A</AccessKey></Bucket>"}) {
    ZVException e = CaughtFrom([&] { RecordOf(xml); });
    EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed) << xml;
    EXPECT_EQ(e.GetErrorDetails(), "Missing required element");
  }
  ZVException e = CaughtFrom([] {
    RecordOf(
        "<Bucket><BucketName>b</BucketName><AccessKey>A</AccessKey><SecretKey>S</SecretKey>"
        "<BackupVaultActionRequired>-1</BackupVaultActionRequired></Bucket>");
  });
  EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(e.GetErrorDetails(), "0 <= bvv");
}

// --- online disks at the service ---------------------------------------------------------

const char* const kLoggedIn = R"("domain": "example.org", "username": "hal", "password": "pw", "ticket": "T/4+", )"
                              R"("loggedIn": true)";

TEST_F(WebServicesTest, TheListHoldsExactlyTheBucketElementsOfKnownAccountTypes) {
  auto account =
      Account(std::string(R"({"accounts": [{)") + kLoggedIn +
              R"(, "buckets": [)"
              R"({"BucketName": "one", "AccessKey": "A", "SecretKey": "S"},)"
              R"({"_element": "bucket", "BucketName": "lower", "AccessKey": "A", "SecretKey": "S"},)"
              R"({"BucketName": "odd", "AccessKey": "A", "SecretKey": "S", "AccountType": "ftp"},)"
              R"({"BucketName": "two", "AccessKey": "A", "SecretKey": "S", "AccountType": "cloudfiles"}]}]})");
  std::unique_ptr<FoundBucketInfoList> list = ZVWebServices::GetBucketList("T/4+", nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetHead()->fileName, "one");
  EXPECT_EQ(list->GetTail()->fileName, "two");
  EXPECT_EQ(list->GetTail()->type, btAdvCF);
  const RecordedRequest r = account->Requests().at(0);
  EXPECT_EQ(r.path, "/bucketlist.ashx?loginticket=T%2f4%2b&personalaws=0");
  EXPECT_TRUE(pauses.empty());
}

TEST_F(WebServicesTest, TheListIsTriedFourTimesOnTransportFailures) {
  const std::string state = std::string(R"({"accounts": [{)") + kLoggedIn +
                            R"(, "buckets": [{"BucketName": "one", "AccessKey": "A", "SecretKey": "S"}]}],)"
                            R"( "faults": [{"hangup": true}, {"hangup": true}, {"hangup": true}]})";
  auto account = Account(state);
  EXPECT_EQ(ZVWebServices::GetBucketList("T/4+", nullptr)->GetCount(), 1);
  EXPECT_EQ(pauses, (std::vector<uint32_t>{1000, 1000, 1000}));

  account->AddFaults(R"([{"hangup": true}, {"hangup": true}, {"hangup": true}, {"hangup": true}])");
  ZVException e = CaughtFrom([] { ZVWebServices::GetBucketList("T/4+", nullptr); });
  EXPECT_TRUE(e.IsNetworkError());
  EXPECT_EQ(account->Requests().size(), 8u);
}

TEST_F(WebServicesTest, ListRepliesThatAreNotASuccessDocumentFail) {
  struct Case {
    const char* fault;
    int32_t code;
    const char* details;
  };
  const Case cases[] = {
      {R"({"status": 403, "body": "no"})", ZVCode::xHTTPBadResult, "/bucketlist.ashx (403)"},
      {R"({"status": 200, "body": "<Success>"})", ZVCode::xXMLParseFailed,
       "Failed to parse get online disk list response (200)"},
      {R"({"status": 200, "body": "<Failure/>"})", ZVCode::xXMLParseFailed, ""},
      {R"({"status": 200, "body": "<Success><Bucket><BucketName>x</BucketName></Bucket></Success>"})",
       ZVCode::xXMLParseFailed, "Missing required element"},
  };
  auto account = Account(std::string(R"({"accounts": [{)") + kLoggedIn + "}]}");
  for (const Case& c : cases) {
    account->AddFaults(std::string("[") + c.fault + "]");
    ZVException e = CaughtFrom([] { ZVWebServices::GetBucketList("T/4+", nullptr); });
    EXPECT_EQ(e.GetCode(), c.code) << c.fault;
    const std::string details(e.GetErrorDetails().View());
    if (c.code == ZVCode::xHTTPBadResult) {
      // The address without the query, then the status.
      EXPECT_EQ(details, "https://" + std::string(account->Host().View()) + c.details) << c.fault;
    } else {
      EXPECT_EQ(details, c.details) << c.fault;
    }
  }
}

TEST_F(WebServicesTest, ManagedDisksAreCreatedListedAndDeleted) {
  auto account = Account(std::string(R"({"storageAccessKey": "test:tester", "plusServer": "plus9.example", )") +
                         R"("accounts": [{)" + kLoggedIn + "}]}");
  std::unique_ptr<FoundBucketInfo> s3 = ZVWebServices::CreateBucket("T/4+", "My Disk", 0, 0, nullptr);
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s3->accountType, 1);
  EXPECT_EQ(s3->type, btAdv);
  EXPECT_EQ(s3->displayName, "My Disk");
  EXPECT_EQ(s3->plusServer, "plus9.example");
  EXPECT_NE(s3->bucketID, 0);
  std::unique_ptr<FoundBucketInfo> cf = ZVWebServices::CreateBucket("T/4+", "Other", 2, 1, nullptr);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->fileName, "cfzv2-eu-Other");
  EXPECT_EQ(cf->type, btAdvCF);
  const RecordedRequest create = account->Requests().at(0);
  EXPECT_EQ(create.path,
            "/managebucket.ashx?request=createbucket&loginticket=T%2f4%2b&bucketname=My+Disk&buckettype=s3managed"
            "&location=us");
  EXPECT_EQ(account->Requests().at(1).Param("buckettype"), "cloudfiles");
  EXPECT_EQ(account->Requests().at(1).Param("location"), "eu");

  EXPECT_EQ(ZVWebServices::GetBucketList("T/4+", nullptr)->GetCount(), 2);
  ZVWebServices::DeleteBucket("T/4+", s3->fileName, nullptr);
  std::unique_ptr<FoundBucketInfoList> left = ZVWebServices::GetBucketList("T/4+", nullptr);
  ASSERT_EQ(left->GetCount(), 1);
  EXPECT_EQ(left->GetHead()->fileName, "cfzv2-eu-Other");
  ZVException gone = CaughtFrom([&] { ZVWebServices::DeleteBucket("T/4+", s3->fileName, nullptr); });
  EXPECT_EQ(gone.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(gone.GetResultCode(), 404);
  EXPECT_EQ(gone.GetServerCode(), "NoSuchBucket");
}

TEST_F(WebServicesTest, CreateRepliesOtherThanABucketFail) {
  auto account = Account(std::string(R"({"accounts": [{)") + kLoggedIn +
                         "}], \"faults\": ["
                         R"({"status": 200, "body": "<Success/>"},)"
                         R"({"status": 200, "body": "<Bucket><BucketName>b</BucketName><AccessKey>A</AccessKey>)"
                         R"(<SecretKey>S</SecretKey><AccountType>ftp</AccountType></Bucket>"}]})");
  ZVException e = CaughtFrom([] { ZVWebServices::CreateBucket("T/4+", "d", 0, 0, nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed);
  EXPECT_EQ(e.GetErrorDetails(), "Failed to parse create online disk response (200)");
  EXPECT_EQ(ZVWebServices::CreateBucket("T/4+", "d", 0, 0, nullptr), nullptr);
}

// --- S3 accounts ----------------------------------------------------------------------------

TEST_F(WebServicesTest, S3AccountsAreStoredWithOrWithoutTheirSecretKeyAndListed) {
  auto account = Account(std::string(R"({"accounts": [{)") + kLoggedIn + "}]}");
  const CStr empty;
  const CStr secret("s/k");
  ZVWebServices::AddUpdateAwsAccount("T/4+", "first", "AK1", nullptr, nullptr);
  ZVWebServices::AddUpdateAwsAccount("T/4+", "second", "AK2", &empty, nullptr);
  ZVWebServices::AddUpdateAwsAccount("T/4+", "third", "AK3", &secret, nullptr);
  const std::vector<RecordedRequest> sent = account->Requests();
  EXPECT_EQ(sent[0].path, "/manageawsaccount.ashx?request=put&loginticket=T%2f4%2b&nickname=first&accesskey=AK1");
  EXPECT_EQ(sent[1].path,
            "/manageawsaccount.ashx?request=put&loginticket=T%2f4%2b&nickname=second&accesskey=AK2&secretkey=");
  EXPECT_EQ(sent[2].Param("secretkey"), "s/k");

  std::unique_ptr<FoundAwsAccountInfoList> list = ZVWebServices::GetAwsAccounts("T/4+", nullptr);
  EXPECT_EQ(account->Requests().back().path, "/manageawsaccount.ashx?loginticket=T%2f4%2b&request=get");
  ASSERT_EQ(list->GetCount(), 3);
  const FoundAwsAccountInfo* a = list->GetHead();
  EXPECT_EQ(a->nickname, "first");
  EXPECT_FALSE(a->hasSecretKey);
  EXPECT_EQ(a->next->accessKey, "AK2");
  EXPECT_FALSE(a->next->hasSecretKey);
  EXPECT_TRUE(list->GetTail()->hasSecretKey);

  account->AddFaults(R"([{"status": 200, "body": "<Success/>"},)"
                     R"({"status": 200, "body": "<Success><AwsAccounts><AwsAccount><Nickname>n</Nickname>)"
                     R"(</AwsAccount></AwsAccounts></Success>"}])");
  EXPECT_EQ(CaughtFrom([] { ZVWebServices::GetAwsAccounts("T/4+", nullptr); }).GetErrorDetails(), "");
  EXPECT_EQ(CaughtFrom([] { ZVWebServices::GetAwsAccounts("T/4+", nullptr); }).GetErrorDetails(),
            "Missing required element");
}

}  // namespace
