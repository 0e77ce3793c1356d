// The monitor's manager proxy against the real program as a configured
// service: a configuration goes out without its secrets, comes back with one
// setting changed, and the service still holds every secret it had, in use
// (the account login) and in its settings file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/net/MakerTestServers.h"
#include "tests/net/SwiftPeer.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "support/ConfiguredService.h"

namespace {

constexpr const char* kPassword = "account pass 59";

std::vector<RecordedRequest> Logins(const MakerSession& account) {
  std::vector<RecordedRequest> logins;
  for (const RecordedRequest& request : account.Requests()) {
    if (request.Resource() == "/sublogin.ashx") logins.push_back(request);
  }
  return logins;
}

TEST(ManagerProxyOnTheService, SetConfigChangesOneSettingAndEverySecretStaysLive) {
  REQUIRE_SWIFT_PEER();
  REQUIRE_MAKER_SERVERS();
  ServiceStandIns standIns(std::string(R"({"accounts": [{"domain": "", "username": "u", "password": ")") + kPassword +
                               R"(", "ticket": "T-59", "userId": "59"}]})",
                           "T-59");
  const SwiftPeer& peer = SwiftPeer::Get();
  ConfiguredService service("S3Endpoint=" + std::string(peer.Endpoint().c_str()) + "\nCAFile=" + peer.CAFile() + "\n" +
                            standIns.EndpointLines());
  const CStr accessKey(peer.Value("S3_ACCESS_KEY").c_str());
  const CStr secretKey(peer.Value("S3_SECRET_KEY").c_str());
  {
    GlobalConfig settings;
    settings.cacheDirectory.SetValue(service.Join("cache/"));
    settings.enableUpdateCheck.SetValue(false);
    settings.computerName.SetValue(CStr("before"));
    settings.loginAccount.userName.SetValue(CStr("u"));
    settings.loginAccount.password.SetValue(CStr(kPassword));
    settings.amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), accessKey, secretKey));
    service.WriteSettings(settings);
  }
  ASSERT_TRUE(service.Start()) << service.Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service.StatusCode()) << service.StatusText().c_str();
  ASSERT_EQ(1u, Logins(standIns.account).size());

  std::unique_ptr<MonitorServiceLink> link = service.Link();  // retains the manager
  ZVManagerProxy& manager = link->Manager();
  std::unique_ptr<GlobalConfig> active(manager.GetActiveConfiguration());
  ASSERT_NE(nullptr, active);
  EXPECT_STREQ("before", active->computerName.GetValue().c_str());
  EXPECT_TRUE(active->loginAccount.password.GetValue().IsEmpty());
  ASSERT_NE(nullptr, active->amazonAccounts.GetHead());
  EXPECT_TRUE(active->amazonAccounts.GetHead()->secretKey.GetValue().IsEmpty());

  active->computerName.SetValue(CStr("after"));
  manager.SetConfig(active.release());
  std::unique_ptr<GlobalConfig> changed(manager.GetActiveConfiguration());
  ASSERT_NE(nullptr, changed);
  EXPECT_STREQ("after", changed->computerName.GetValue().c_str());
  EXPECT_TRUE(changed->loginAccount.password.GetValue().IsEmpty());

  // The login goes out with the new name and the password the monitor never
  // saw, lists the storage account's disks with the secret key the monitor
  // never saw either (a refusal would be reported on standard error), and
  // saves the settings. (The running service started again with the new
  // settings first: a login of its own.)
  ASSERT_NO_THROW(manager.Login(false));
  EXPECT_EQ(std::string::npos, service.Process().StandardError().find("Error getting online disk list"))
      << service.Process().StandardError();
  const std::vector<RecordedRequest> logins = Logins(standIns.account);
  ASSERT_EQ(3u, logins.size());
  EXPECT_EQ("after", logins[1].Param("computername"));
  EXPECT_EQ("after", logins.back().Param("computername"));
  EXPECT_EQ(kPassword, logins.back().Param("password"));
  std::unique_ptr<GlobalConfig> saved = service.ReadSettings();
  ASSERT_NE(nullptr, saved);
  EXPECT_STREQ("after", saved->computerName.GetValue().c_str());
  EXPECT_STREQ(kPassword, saved->loginAccount.password.GetValue().c_str());
  EXPECT_STREQ(secretKey.c_str(), saved->GetAmazonSecretKey(accessKey).c_str());

  link.reset();
  EXPECT_TRUE(service.Stop()) << service.Process().StandardError();
}

}  // namespace
