// The bindings' settings change while their requests run: login tickets,
// ServiceNet-free re-authentication, proxies and managed-storage hosts are
// swapped on the manager's thread while another thread lists and checks the
// disk. Run under ThreadSanitizer as part of the threads suites.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "AdvDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "core/ZVException.h"
#include "net/CFRequest.h"
#include "onlinedisk/ZorvikAdvCF.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace {

constexpr int kRounds = 15;

// Lists the root and checks it for changes kRounds times on one thread while
// change() runs kRounds times on another; answers the failures seen.
int RunBeside(ZorvikBulk& disk, const std::function<void()>& change) {
  std::atomic<int> failures{0};
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      try {
        CStr etag;
        bool dirty = false;
        std::unique_ptr<DirectoryList> list(disk.GetNetworkDirectoryListing(CStr(), etag, dirty));
        CStr again;
        disk.CheckPathModified(CStr(), true, again, nullptr);
      } catch (const ZVException& e) {
        ADD_FAILURE() << e.GetErrorDetails().c_str();
        failures.fetch_add(1);
      }
    }
  });
  for (int i = 0; i < kRounds; ++i) change();
  reader.join();
  return failures.load();
}

class AdvPeerThreadTest : public S3PeerTest {};

TEST_F(AdvPeerThreadTest, S3TicketAndSettingsChangeWhileRequestsRun) {
  AdvDiskSettings settings(peer, peer.Value("BUCKET") + "/" + Key("disk"));
  ZorvikAdvS3 disk;
  disk.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  disk.SetInitialConfiguration(settings.bucket, nullptr, nullptr);
  int round = 0;
  EXPECT_EQ(0, RunBeside(disk, [&] {
    settings.global.loginTicket.SetValue(CStrFormat("ticket-%d", ++round));
    settings.bucket->plusServer.SetValue(CStrFormat("s%d.example.invalid", round));
    settings.global.largeWindows.SetValue(round % 2 == 0);
    disk.Reconfigure(settings.bucket);
    disk.UpdateLoginTicket();
    disk.UpdateZorvikServer();
  }));
}

TEST_F(AdvPeerThreadTest, CloudFilesTokenIsSwappedWhileRequestsRun) {
  CFRequest maker;
  ConfigureCF(maker);
  const std::string container = "cfzv2-us-threads-" + std::to_string(getpid());
  maker.CreateAndSetBucket(container.c_str(), nullptr);
  const CFLogin login = LoginCF(peer);
  ASSERT_FALSE(login.token.empty());
  AdvDiskSettings settings(peer, container);
  settings.bucket->accessKey.SetValue(CStr(login.storage.c_str()));
  settings.global.loginTicket.SetValue(CStr(login.token.c_str()));
  ZorvikAdvCF disk;
  disk.GetCFRequest().GetHTTP().SetRetrySleep(waits.Sleeper());
  disk.SetInitialConfiguration(settings.bucket, nullptr, nullptr);
  EXPECT_EQ(0, RunBeside(disk, [&] {
    // The same token again: every swap must leave a usable snapshot.
    settings.global.loginTicket.SetValue(CStr());
    settings.global.loginTicket.SetValue(CStr(login.token.c_str()));
    disk.UpdateLoginTicket();
    disk.Reconfigure(settings.bucket);
  }));
}

}  // namespace
