// The network and bandwidth pages, the proxy dialog and the start-up error
// dialog without windows: the proxy fields and their URL, the proxy type
// list, what the network page writes (the write-only proxy password
// above all), the proxy check's failure text, the bandwidth limits' hours
// and bounds, and the start-up dialog's buttons and links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/NetworkPageForms.h"
#include "monitor/model/ProxyTypeChoice.h"
#include "monitor/model/StartupErrorLayout.h"
#include "monitor/model/ZVMProxySettings.h"
#include "tests/support/CStrText.h"

namespace {

// --- the proxy dialog's fields ----------------------------------------------------------

TEST(ProxyDialogFields, FieldsBecomeTheUrlTheProgramKeeps) {
  struct Case {
    ZVMProxyFields fields;
    const char* url;
  };
  const std::vector<Case> cases = {
      {{CStr(""), CStr("u"), CStr("p")}, ""},
      {{CStr("h:8080"), CStr(""), CStr("")}, "http://h:8080"},
      {{CStr("h:8080"), CStr(""), CStr("typed")}, "http://h:8080"},
      {{CStr("h:8080"), CStr("u"), CStr("")}, "http://u:@h:8080"},
      {{CStr(" h:8080 "), CStr("u"), CStr("p")}, "http://u:p@ h:8080 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.url, Str(ProxyUrlFromFields(c.fields))) << Str(c.fields.server) << " / " << Str(c.fields.userName);
  }
}

TEST(ProxyDialogFields, PasswordsKeepEveryCharacterAndOtherSchemesComeBackAsHttp) {
  const CStr url = ProxyUrlFromFields({CStr("h:8080"), CStr("u"), CStr("p@ss:w%rd")});
  const ZVMProxyFields back = ProxyFieldsFromUrl(url);
  EXPECT_EQ("h:8080", Str(back.server));
  EXPECT_EQ("u", Str(back.userName));
  EXPECT_EQ("p@ss:w%rd", Str(back.password));

  const ZVMProxyFields socks = ProxyFieldsFromUrl(CStr("socks5://su:sp@s:1080"));
  EXPECT_EQ("s:1080", Str(socks.server));
  EXPECT_EQ("su", Str(socks.userName));
  EXPECT_EQ("sp", Str(socks.password));
  EXPECT_EQ("http://su:sp@s:1080", Str(ProxyUrlFromFields(socks)));
}

TEST(ProxyDialogFields, AUserNameWithAColonIsRefused) {
  EXPECT_STREQ(kProxyUserNameColon, CheckProxyUserName(CStr("a:b")));
  EXPECT_STREQ(kProxyUserNameColon, CheckProxyUserName(CStr(":")));
  EXPECT_EQ(nullptr, CheckProxyUserName(CStr("a@b")));
  EXPECT_EQ(nullptr, CheckProxyUserName(CStr("")));
}

// --- the network page ------------------------------------------------------------------

TEST(NetworkPageForm, TheProxyTypeListMapsByNameBothWays) {
  struct Case {
    const char* entry;
    int type;
  };
  const std::vector<Case> cases = {{"HTTP/1.1", 0}, {"HTTP/1.0", 1}, {"SOCKS4", 2},
                                   {"SOCKS4A", 4},  {"SOCKS5", 3},   {"SOCKS5 (send hostnames)", 5}};
  ASSERT_EQ(cases.size(), kProxyTypeChoiceNames.size());
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    EXPECT_STREQ(c.entry, kProxyTypeChoiceNames[index]);
    GlobalConfig config;
    config.proxyServer.proxyType.SetValue(static_cast<ProxyType>(c.type));
    EXPECT_EQ(static_cast<int>(index), NetworkFormFromConfig(config).typeChoice) << c.entry;
    NetworkSettingsForm form;
    form.typeChoice = static_cast<int>(index);
    GlobalConfig written;
    WriteNetworkForm(form, written);
    EXPECT_EQ(c.type, written.proxyServer.proxyType.GetNumber()) << c.entry;
  }
}

// A working copy as the service sends it: proxy on, password blanked with
// the stored mark.
GlobalConfig* ServiceNetworkCopy(GlobalConfig& config) {
  config.proxyServer.enabled.SetValue(true);
  config.proxyServer.proxyServer.SetValue(CStr("proxy:3128"));
  config.proxyServer.userName.SetValue(CStr("user"));
  config.proxyServer.password.SetStored(true);
  config.useSSL.SetValue(false);
  config.ClearModified();
  return &config;
}

TEST(NetworkPageForm, TheProxyPasswordIsWriteOnly) {
  GlobalConfig config;
  ServiceNetworkCopy(config);
  NetworkSettingsForm form = NetworkFormFromConfig(config);
  EXPECT_TRUE(form.passwordStored);
  EXPECT_EQ("", Str(form.password));
  EXPECT_EQ("proxy:3128", Str(form.host));

  // Left empty: the stored password stays (empty and unmodified).
  WriteNetworkForm(form, config);
  EXPECT_TRUE(config.useSSL.GetValue() && config.useSSL.IsModified()) << "every write sets useSSL";
  EXPECT_FALSE(config.proxyServer.IsModified());
  EXPECT_TRUE(config.proxyServer.password.IsStored());

  // Typed: it replaces the stored one.
  form.password = CStr("new secret");
  WriteNetworkForm(form, config);
  EXPECT_EQ("new secret", Str(config.proxyServer.password.GetValue()));
  EXPECT_TRUE(config.proxyServer.password.IsModified());

  // No user name: user and password go, the stored one too.
  GlobalConfig dropped;
  ServiceNetworkCopy(dropped);
  form = NetworkFormFromConfig(dropped);
  form.userName = CStr("");
  form.password = CStr("typed but dropped");
  WriteNetworkForm(form, dropped);
  EXPECT_EQ("", Str(dropped.proxyServer.password.GetValue()));
  EXPECT_TRUE(dropped.proxyServer.password.IsModified()) << "so the service drops its own";
  EXPECT_FALSE(dropped.proxyServer.password.IsStored());
  EXPECT_EQ("http://proxy:3128", Str(dropped.proxyServer.GetProxyURL()));
}

TEST(NetworkPageForm, AnUnchangedPageMarksNothing) {
  GlobalConfig config;
  config.largeWindows.SetValue(true);
  config.proxyServer.proxyType.SetValue(ptSOCKS5);
  config.ClearModified();
  WriteNetworkForm(NetworkFormFromConfig(config), config);
  EXPECT_FALSE(config.IsModified());
  EXPECT_EQ(ptSOCKS5, config.proxyServer.proxyType.GetNumber());
}

TEST(NetworkPageForm, ACheckFailureShowsNoCredentialsAndSaysWhenTheStoredPasswordWasLeftOut) {
  const ZVException failure(ZVCode::xConnectFailed, __FILE__, __LINE__, "Probe", "xConnectFailed", nullptr,
                            CStr("CONNECT via http://user:hunter22@proxy:3128 refused\nProxy-Authorization: Basic "
                                 "dXNlcjpodW50ZXIyMg=="));
  GlobalConfig config;
  ServiceNetworkCopy(config);
  WriteNetworkForm(NetworkFormFromConfig(config), config);
  std::string text = Str(ProxyCheckFailureText(failure, config));
  EXPECT_EQ(0u, text.find(kOnlineCheckFailedText));
  EXPECT_NE(std::string::npos, text.find("xConnectFailed"));
  EXPECT_EQ(std::string::npos, text.find("dXNlcjpodW50ZXIyMg=="));
  EXPECT_EQ(std::string::npos, text.find("hunter22"));
  EXPECT_NE(std::string::npos, text.find(kStoredProxyPasswordUnused));

  NetworkSettingsForm typed = NetworkFormFromConfig(config);
  typed.password = CStr("hunter22");
  WriteNetworkForm(typed, config);
  text = Str(ProxyCheckFailureText(failure, config));
  EXPECT_EQ(std::string::npos, text.find("hunter22"));
  EXPECT_EQ(std::string::npos, text.find(kStoredProxyPasswordUnused)) << "the typed password was used";
}

// --- the bandwidth page ----------------------------------------------------------------

TEST(BandwidthPageForm, HoursAndRatesGoBackAsThePageShowsThem) {
  struct Case {
    const char* what;
    int storedRate, storedStart, storedEnd;
    int shownRate, shownStart, shownEnd;
    int typedRate, typedStart, typedEnd;  // -1: as shown
    int rate, start, end;                 // written back
    bool modified;
  };
  const std::vector<Case> cases = {
      {"a minute inside an hour", 200, 90, 0, 200, 1, 0, -1, -1, -1, 200, 60, 0, true},
      {"end before start", 200, 0, 0, 200, 0, 0, -1, 22, 6, 200, 1320, 360, true},
      {"same hour", 200, 0, 0, 200, 0, 0, -1, 5, 5, 200, 300, 300, true},
      {"minute past the day, untouched", 200, 1500, 0, 200, 23, 0, -1, -1, -1, 200, 1500, 0, false},
      {"minute past the day, chosen", 200, 1500, 0, 200, 23, 0, -1, 22, -1, 200, 1320, 0, true},
      {"minute before the day, untouched", 200, -30, 0, 200, 0, 0, -1, -1, -1, 200, -30, 0, false},
      {"rate below the range, untouched", 5, 0, 0, 10, 0, 0, -1, -1, -1, 5, 0, 0, false},
      {"rate below the range, changed", 5, 0, 0, 10, 0, 0, 20, -1, -1, 20, 0, 0, true},
      {"rate above the range, untouched", 300000, 0, 0, 200000, 0, 0, -1, -1, -1, 300000, 0, 0, false},
      {"last hour", 200, 1439, 1380, 200, 23, 23, -1, -1, -1, 200, 1380, 1380, true},
  };
  for (const Case& c : cases) {
    ConfigRateLimit limit("uploadLimit");
    limit.rateLimit.SetValue(c.storedRate);
    limit.startTime.SetValue(c.storedStart);
    limit.endTime.SetValue(c.storedEnd);
    limit.ClearModified();
    RateLimitForm form = RateLimitFormFromConfig(limit);
    EXPECT_EQ(c.shownRate, form.rate) << c.what;
    EXPECT_EQ(c.shownStart, form.startHour) << c.what;
    EXPECT_EQ(c.shownEnd, form.endHour) << c.what;
    if (c.typedRate >= 0) form.rate = c.typedRate;
    if (c.typedStart >= 0) form.startHour = c.typedStart;
    if (c.typedEnd >= 0) form.endHour = c.typedEnd;
    WriteRateLimitForm(form, limit);
    EXPECT_EQ(c.rate, limit.rateLimit.GetValue()) << c.what;
    EXPECT_EQ(c.start, limit.startTime.GetValue()) << c.what;
    EXPECT_EQ(c.end, limit.endTime.GetValue()) << c.what;
    EXPECT_EQ(c.modified, limit.IsModified()) << c.what;
  }
}

TEST(BandwidthPageForm, SwitchingADirectionOffKeepsRateChoiceAndHours) {
  ConfigRateLimit limit("downloadLimit");
  limit.enableLimit.SetValue(true);
  limit.rateLimit.SetValue(500);
  limit.limitTimeRange.SetValue(true);
  limit.startTime.SetValue(60);
  limit.endTime.SetValue(120);
  limit.ClearModified();
  RateLimitForm form = RateLimitFormFromConfig(limit);
  form.enabled = false;
  WriteRateLimitForm(form, limit);
  EXPECT_FALSE(limit.enableLimit.GetValue());
  EXPECT_TRUE(limit.enableLimit.IsModified());
  EXPECT_EQ(500, limit.rateLimit.GetValue());
  EXPECT_TRUE(limit.limitTimeRange.GetValue());
  EXPECT_EQ(60, limit.startTime.GetValue());
  EXPECT_EQ(120, limit.endTime.GetValue());
  EXPECT_FALSE(limit.rateLimit.IsModified() || limit.limitTimeRange.IsModified() || limit.startTime.IsModified() ||
               limit.endTime.IsModified());
}

TEST(BandwidthPageForm, ControlsAreUsableAsTheBoxAndTheChoiceSay) {
  struct Case {
    bool checked, between, rateAndSchedule, hours;
  };
  for (const Case& c : std::vector<Case>{{false, false, false, false},
                                         {false, true, false, true},
                                         {true, false, true, false},
                                         {true, true, true, true}}) {
    const RateLimitEnables enables = RateLimitEnablesOf(c.checked, c.between);
    EXPECT_EQ(c.rateAndSchedule, enables.rateAndSchedule) << c.checked << c.between;
    EXPECT_EQ(c.hours, enables.hours) << c.checked << c.between;
  }
  const auto hours = HourEntryTexts();
  for (const CStr& text : hours) EXPECT_FALSE(text.IsEmpty());
  EXPECT_NE(Str(hours[1]), Str(hours[13])) << "each hour its own text";
}

// --- the start-up error dialog -----------------------------------------------------------

TEST(StartupErrorLayout, OnlyWhatTheCallerOffersIsShown) {
  const ZVException failure(ZVCode::xAssertFailed, __FILE__, __LINE__, "Startup", "xAssertFailed", nullptr,
                            CStr("details"));
  struct Case {
    bool restart, retry, help, withFailure;
    const char* linkAddress;
    const char* linkText;
    bool extra, helpLink, details;
    const char* extraText;
  };
  const std::vector<Case> cases = {
      {false, false, true, false, nullptr, nullptr, false, false, false, ""},
      {true, true, true, true, nullptr, nullptr, false, true, true, ""},
      {false, true, false, true, nullptr, nullptr, false, false, true, ""},
      {false, false, true, false, "https://x.test/d", nullptr, true, false, false, "https://x.test/d"},
      {false, false, true, false, "https://x.test/d", "Download", true, false, false, "Download"},
      {false, false, true, false, nullptr, "Label only", false, false, false, ""},
  };
  for (const Case& c : cases) {
    const StartupErrorLayout layout = ChooseStartupErrorLayout(
        c.restart, c.withFailure ? &failure : nullptr, c.linkAddress, c.linkText, c.retry, c.help);
    EXPECT_EQ(c.restart, layout.restartSetupButton);
    EXPECT_EQ(c.retry, layout.retryButton);
    EXPECT_EQ(c.extra, layout.extraLink);
    EXPECT_EQ(c.extraText, Str(layout.extraLinkText));
    EXPECT_EQ(c.helpLink, layout.helpLink);
    EXPECT_EQ(c.details, layout.detailsLink);
  }
}

TEST(StartupErrorLayout, TheHelpLinkNamesTheCodeEncodedAndTheDetailsHoldNoCredentials) {
  ZVException failure(ZVCode::xAssertFailed, __FILE__, __LINE__, "Startup", "xAssertFailed", nullptr,
                      CStr("via http://pu:pw%40x@proxy:3128/\nAuthorization: AWS AKIA:c2lnbmF0dXJl"));
  std::string address = Str(StartupHelpAddress(failure));
  EXPECT_EQ(0u, address.find("https://"));
  EXPECT_TRUE(address.ends_with("/redir.ashx?urlindex=xAssertFailed")) << address;
  failure.SetServerFields(CStr("A&B"), CStr("m"), CStr());
  address = Str(StartupHelpAddress(failure));
  EXPECT_TRUE(address.ends_with("urlindex=A%26B")) << address;

  const std::string details = Str(StartupFailureDetails(failure));
  EXPECT_NE(std::string::npos, details.find("Startup error details"));
  EXPECT_NE(std::string::npos, details.find("proxy:3128"));
  EXPECT_EQ(std::string::npos, details.find("pw%40x"));
  EXPECT_EQ(std::string::npos, details.find("c2lnbmF0dXJl"));
}

}  // namespace
