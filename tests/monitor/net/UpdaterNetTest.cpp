// The monitor's updater against the update-feed stand-in of the net_servers
// fixture: what an automatic and an interactive check show, the dialog that
// offers only a verified download and its three buttons, and one check at a
// time with a feed that does not answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "monitor/ZVMUpdateDialog.h"
#include "monitor/ZVMUpdater.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/ZVMConfiguration.h"
#include "tests/net/NetTestServers.h"
#include "tests/net/UpdateFeedStandIn.h"
#include "tests/support/ThreadCreationProbe.h"
#include "tests/support/UpdateSigning.h"
#include "tests/support/ZorvikTempFolder.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"
#include "core/ZorvikSystemInfo.h"

namespace {

constexpr size_t kInstallerSize = 100000;

// Stands for the application: hands updaterEvent back to the updater.
class UpdaterEventTarget : public wxEvtHandler {
 public:
  UpdaterEventTarget() { Bind(updaterEvent, &UpdaterEventTarget::OnEvent, this); }
  ZVMUpdater* updater = nullptr;

 private:
  void OnEvent(wxThreadEvent& event) {
    if (updater != nullptr) updater->HandleUpdaterEvent(event.GetString());
  }
};

std::string Feed(const std::string& values) { return "{\"feed\": {" + values + "}}"; }

std::string Signed(const std::string& bytes) {
  return "\"signature\": \"" + std::string(SignTestUpdate(bytes).View()) + "\"";
}

class UpdaterNet : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    ZORVIK_REQUIRE_WX_APP();
    settings.SetString(kUpdaterPublicKeyKey, kTestUpdatePublicKey);
    updater = std::make_unique<ZVMUpdater>(&target, settings, prompter, opener);
    updater->SetDownloadFolder(Downloads());
    updater->GetChecker().SetRetrySleep([](uint32_t) {});
    target.updater = updater.get();
  }
  void TearDown() override {
    target.updater = nullptr;
    updater.reset();
    ZorvikUpdater::SetUpdateFeedHost(CStr(ZorvikUpdater::kDefaultUpdateFeedHost));
  }

  CStr Downloads() const { return folder.Join("updates"); }
  CStr Installer() const { return folder.Join("updates/ZorvikSetup.exe"); }
  // One check to its end, and the events it posted handled.
  void Check(const UpdateFeedStandIn& feed, bool interactive) {
    ZorvikUpdater::SetUpdateFeedHost(feed.Host());
    updater->Start(interactive);
    ASSERT_TRUE(PumpUntil([&] { return !updater->GetChecker().IsRunning(); }, std::chrono::seconds(30)));
    PumpPending();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& question : prompter.asked) texts.push_back(question.caption + ": " + question.text);
    return texts;
  }

  ZorvikTempFolder folder;
  ZVMConfiguration settings{folder.Path(), folder.Path()};
  ScriptedPrompter prompter;
  XdgUrlOpener opener{[](const CStr& commandLine) { ShellExecuteAndWait(commandLine.c_str()); }};
  UpdaterEventTarget target;
  std::unique_ptr<ZVMUpdater> updater;
};

}  // namespace

TEST_F(UpdaterNet, TheRunningBuildShowsNothingAutomaticallyAndUpToDateWhenAsked) {
  UpdateFeedStandIn feed(Feed("\"version\": \"97\""));
  ASSERT_TRUE(feed.Ok());
  Check(feed, false);
  EXPECT_TRUE(prompter.asked.empty());
  prompter.messageAnswers = {PromptAnswer::Ok};
  Check(feed, true);
  EXPECT_EQ((std::vector<std::string>{"Zorvik Server Dazived Updater: Zorvik Server Dazived is up to date!"}),
            Messages());
  EXPECT_EQ(nullptr, updater->GetDialog());
}

TEST_F(UpdaterNet, AnUnsignedOrBadlySignedBuildIsNeitherOfferedNorKept) {
  for (const std::string& signature : {std::string(), Signed("other bytes")}) {
    SCOPED_TRACE(signature);
    UpdateFeedStandIn feed(Feed(signature));
    prompter.asked.clear();
    prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
    Check(feed, true);
    ASSERT_EQ(2u, prompter.asked.size());
    EXPECT_EQ("A new version (Zorvik Server Dazived 3.24) is available but could not be verified.",
              prompter.asked[1].text);
    EXPECT_EQ(nullptr, updater->GetDialog());
    EXPECT_TRUE(std::filesystem::is_empty(Downloads().c_str()));
  }
}

TEST_F(UpdaterNet, ShowDownloadOpensTheFolderAndRunsNothing) {
  // xdg-open of this test only records what it was asked to open.
  const CStr bin = folder.Join("bin");
  std::filesystem::create_directory(bin.c_str());
  const CStr log = folder.Join("xdg-open.log");
  std::ofstream(folder.Join("bin/xdg-open").c_str()) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << log.c_str() << "\n";
  std::filesystem::permissions(folder.Join("bin/xdg-open").c_str(), std::filesystem::perms::owner_all);
  ScopedEnvironment path("PATH", (std::string(bin.View()) + ":" + std::getenv("PATH")).c_str());

  UpdateFeedStandIn feed(Feed(Signed(InstallerBytes(kInstallerSize))));
  Check(feed, false);
  ZVMUpdateDialog* dialog = updater->GetDialog();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ("Zorvik Server Dazived Update Available", dialog->GetTitle());
  EXPECT_TRUE(FindClippedLabels(dialog).empty());
  EXPECT_TRUE(prompter.asked.empty());

  prompter.messageAnswers = {PromptAnswer::Ok};
  ClickButton(dialog, ZVMUpdateDialog::kShowDownloadId);
  PumpPending();
  EXPECT_EQ(nullptr, updater->GetDialog());
  EXPECT_EQ(std::string(Downloads().View()) + "\n", ReadWholeFile(log));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_NE(std::string::npos, prompter.asked[0].text.find(std::string(Installer().View())));
  struct stat info {};
  ASSERT_EQ(0, ::stat(Installer().c_str(), &info));
  EXPECT_EQ(0u, info.st_mode & 0111) << "the installer is never made runnable";
}

TEST_F(UpdaterNet, RemindKeepsTheFileForTheNextOfferAndSkipForgetsTheVersion) {
  UpdateFeedStandIn feed(Feed(Signed(InstallerBytes(kInstallerSize))));
  Check(feed, false);
  ASSERT_NE(nullptr, updater->GetDialog());
  ClickButton(updater->GetDialog(), ZVMUpdateDialog::kRemindLaterId);
  PumpPending();
  EXPECT_EQ(nullptr, updater->GetDialog());
  EXPECT_TRUE(PathExists(Installer()));

  Check(feed, false);
  ASSERT_NE(nullptr, updater->GetDialog()) << "offered again";
  EXPECT_EQ(1, feed.CountOf(UpdateFeedStandIn::kInstallerPath)) << "the kept download is used";

  prompter.messageAnswers = {PromptAnswer::Ok};
  ClickButton(updater->GetDialog(), ZVMUpdateDialog::kSkipVersionId);
  PumpPending();
  EXPECT_EQ(nullptr, updater->GetDialog());
  EXPECT_EQ("Skip this Version", prompter.asked.at(0).caption);
  EXPECT_STREQ("98", settings.GetString(kUpdaterSkipKey).c_str());
  EXPECT_FALSE(PathExists(Installer()));
  Check(feed, false);
  EXPECT_EQ(nullptr, updater->GetDialog()) << "a skipped version is not offered";
  EXPECT_EQ(1u, prompter.asked.size());
}

TEST_F(UpdaterNet, ASecondStartDuringASlowFeedStartsNoThreadAndStopJoinsBeforeClosingTheDialog) {
  UpdateFeedStandIn offered(Feed(Signed(InstallerBytes(kInstallerSize))));
  Check(offered, false);
  ASSERT_NE(nullptr, updater->GetDialog());

  UpdateFeedStandIn slow("{\"feed_answers\": [\"stall\"]}");
  ZorvikUpdater::SetUpdateFeedHost(slow.Host());
  ThreadCreationProbe probe;
  updater->Start(false);
  ASSERT_TRUE(PumpUntil([&] { return slow.CountOf("/updatecheck.aspx") == 1; }));
  updater->Start(true);
  EXPECT_EQ(1, probe.Created());
  updater->Stop();
  EXPECT_EQ(1, probe.Ended()) << "joined";
  EXPECT_FALSE(updater->GetChecker().IsRunning());
  EXPECT_EQ(nullptr, updater->GetDialog());
  PumpPending();
  EXPECT_TRUE(prompter.asked.empty()) << "a stopped check reports nothing";
}
