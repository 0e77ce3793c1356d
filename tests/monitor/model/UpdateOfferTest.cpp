// The update offer's decisions: only an installer whose signature verifies
// against the configured key is offered (any other is deleted), the
// dialog's buttons, and when the automatic check is due.
#include "monitor/model/UpdateOffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "monitor/model/IUrlOpener.h"
#include "monitor/model/ZVMConfiguration.h"
#include "support/UpdateSigning.h"
#include "support/ZorvikTempFolder.h"
#include "tests/support/monitor/RecordingUrlOpener.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

const std::string kInstaller = "installer bytes";

}  // namespace

TEST(UpdateOffer, OnlyAnInstallerSignedForTheConfiguredKeyIsOfferedAnyOtherIsDeleted) {
  ZorvikTempFolder folder;
  const CStr signature = SignTestUpdate(kInstaller);
  const CStr otherSignature = SignTestUpdate("other bytes");
  struct Case {
    const char* name;
    CStr signature;
    CStr key;
    bool accepted;
  };
  const Case cases[] = {
      {"signed", signature, kTestUpdatePublicKey, true},
      {"unsigned", CStr(), kTestUpdatePublicKey, false},
      {"badly signed", otherSignature, kTestUpdatePublicKey, false},
      {"no key configured", signature, CStr(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateOffer offer;
    offer.version = 98;
    offer.title = "Zorvik Server Dazived 3.24";
    offer.installerPath = folder.WriteFile("ZorvikSetup.exe", kInstaller);
    EXPECT_EQ(c.accepted, AcceptDownloadedUpdate(offer, c.signature, c.key));
    EXPECT_EQ(c.accepted, PathExists(offer.installerPath));
  }
  UpdateOffer nothing;
  nothing.title = "Zorvik Server Dazived 3.24";
  EXPECT_FALSE(AcceptDownloadedUpdate(nothing, signature, kTestUpdatePublicKey)) << "nothing was downloaded";
  EXPECT_STREQ("A new version (Zorvik Server Dazived 3.24) is available but could not be verified.",
               UnverifiedUpdateText(nothing).c_str());
}

TEST(UpdateOffer, ShowDownloadOpensTheFolderAndSkipStoresTheVersionAndDeletesTheFile) {
  ZorvikTempFolder folder;
  ZVMConfiguration settings(folder.Path(), folder.Path());
  ASSERT_EQ(0, ::mkdir(folder.Join("updates").c_str(), 0700));
  UpdateOffer offer;
  offer.version = 98;
  offer.title = "Zorvik Server Dazived 3.24";
  offer.installerPath = folder.WriteFile("updates/ZorvikSetup.exe", kInstaller);

  RecordingOpener opener;
  ScriptedPrompter prompter;
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
  ShowUpdateDownload(offer, opener, prompter);
  EXPECT_EQ((std::vector<std::string>{std::string(folder.Join("updates").View())}), opener.opened);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_NE(std::string::npos, prompter.asked[0].text.find(std::string(offer.installerPath.View())));
  EXPECT_TRUE(PathExists(offer.installerPath));

  SkipUpdateVersion(offer, settings, prompter);
  ASSERT_EQ(2u, prompter.asked.size());
  EXPECT_EQ("Skip this Version", prompter.asked[1].caption);
  EXPECT_STREQ("98", settings.GetString(kUpdaterSkipKey).c_str());
  EXPECT_FALSE(PathExists(offer.installerPath));
}

TEST(UpdateOffer, TheFirstCheckIsDueAtOnceLaterOnesAfterThePeriod) {
  struct Case {
    bool first;
    int64_t now;
    bool due;
  };
  const int64_t last = 1000000;
  const int64_t period = 86400;
  for (const Case& c : {Case{true, last + 1, true}, Case{false, last + 1, false},
                        Case{false, last + period - 1, false}, Case{false, last + period, true}}) {
    EXPECT_EQ(c.due, IsUpdateCheckDue(c.first, c.now, last, period)) << c.first << " " << c.now;
  }
}
