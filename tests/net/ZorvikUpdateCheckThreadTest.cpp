#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "NetTestServers.h"
#include "UpdateFeedStandIn.h"
#include "net/ZorvikUpdateCheck.h"
#include "support/RecordingUpdaterResponse.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"

namespace {

namespace fs = std::filesystem;

class UpdateCheckThread : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    updater_.SetResponse(&response_);
    updater_.SetDownload(true);
    updater_.SetDownloadFolder(CStr(folder_.c_str()));
    updater_.SetRetrySleep([](uint32_t) {});
  }
  void Start(const UpdateFeedStandIn& feed) {
    ASSERT_TRUE(feed.Ok());
    ZorvikUpdater::SetUpdateFeedHost(feed.Host());
    ASSERT_TRUE(updater_.Start());
  }
  // Stop, which must not wait for a request to run out its time-out (60 s
  // for the feed); true when it returned within a bound well below that.
  bool StopsPromptly() {
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      updater_.Stop();
      stopped.store(true);
    });
    const bool prompt = WaitFor([&] { return stopped.load(); }, std::chrono::seconds(20));
    stopper.join();
    return prompt;
  }

  ScopedTempFolder temp_;
  std::string folder_ = temp_ / "updates";
  RecordingUpdaterResponse response_;
  ZorvikUpdater updater_;
};

TEST_F(UpdateCheckThread, CheckRunsOnItsOwnThreadAndTellsTheOwnerFromThere) {
  UpdateFeedStandIn feed;
  Start(feed);
  ASSERT_TRUE(WaitFor([&] { return !updater_.IsRunning(); }));
  ASSERT_EQ(response_.AvailableUpdates().size(), 1u) << response_.LastMessage();
  EXPECT_EQ(response_.Threads(), (std::vector<std::string>{"UpdateThread", "UpdateThread"}));
  EXPECT_EQ(updater_.GetThreadName(), "UpdateThread");
}

TEST_F(UpdateCheckThread, ExitDuringTheDownloadStopsItAndLeavesNoFile) {
  UpdateFeedStandIn feed(R"({"files": {"/downloads/ZorvikSetup.exe": {"size": 20000000, "trickle": true}}})");
  Start(feed);
  const std::string installer = folder_ + "/ZorvikSetup.exe";
  ASSERT_TRUE(WaitFor([&] {
    std::error_code error;
    const uintmax_t size = fs::file_size(installer, error);
    return !error && size > 0;
  }));
  EXPECT_TRUE(StopsPromptly());

  EXPECT_FALSE(fs::exists(installer));
  EXPECT_TRUE(response_.AvailableUpdates().empty());
  EXPECT_NE(response_.LastMessage().find("xOperationAborted - Updater asked to exit"), std::string::npos)
      << response_.LastMessage();
  EXPECT_EQ(feed.CountOf(UpdateFeedStandIn::kInstallerPath), 1);
}

TEST_F(UpdateCheckThread, ExitWhileWaitingForTheFeedEndsWithoutAWord) {
  UpdateFeedStandIn feed(R"({"feed_answers": ["stall"]})");
  Start(feed);
  ASSERT_TRUE(WaitFor([&] { return feed.CountOf("/updatecheck.aspx") == 1; }));
  EXPECT_TRUE(StopsPromptly());
  EXPECT_EQ(response_.CallCount(), 0u);
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
