// The bindings' settings change while their requests run: login tickets,
// ServiceNet-free re-authentication, proxies and managed-storage hosts are
// swapped on the manager's thread while another thread lists and checks the
// disk. Run under ThreadSanitizer as part of the threads suites. Also: a
// configured disk destroyed without Shutdown while a call is inside it or
// its cache thread runs, and as a static object at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "AdvDiskPeerSupport.h"
#include "TransferTestSupport.h"
#include "SwiftPeer.h"
#include "core/ZVException.h"
#include "net/CFRequest.h"
#include "net/ZorvikOnlineCheck.h"
#include "net/ZorvikOnlineCheck.h"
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

// A write source that blocks at its first call until Open; Entered tells
// that the write is inside the layer.
class GatedSource {
 public:
  explicit GatedSource(std::string text) { source_.text = std::move(text); }
  static bool Get(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
    auto& self = *static_cast<GatedSource*>(context);
    {
      std::unique_lock<std::mutex> hold(self.lock_);
      self.entered_ = true;
      self.changed_.notify_all();
      self.changed_.wait(hold, [&self] { return self.open_; });
    }
    return TextWriteSource::Get(buffer, length, capacity, &self.source_);
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  TextWriteSource source_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// An untracked write is in no operation list, so cancelling and waiting for
// the listed operations does not wait for it. Destroying the disk must still
// wait for it while the layout and its requests exist; the write then
// finishes and its folder is written back.
TEST_F(AdvPeerThreadTest, DestroyingWithoutShutdownWaitsForAnUntrackedWriteInside) {
  AdvDiskSettings settings(peer, peer.Value("BUCKET") + "/" + Key("disk"));
  auto disk = std::make_unique<ZorvikAdvS3>();
  disk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  disk->SetInitialConfiguration(settings.bucket, nullptr, nullptr);

  GatedSource source("written while the disk goes");
  std::string failure;
  std::thread writer([&] {
    try {
      disk->WriteFile(CStr("/w"), 27, GatedSource::Get, &source, true, true, nullptr, nullptr, nullptr, 0, nullptr);
    } catch (const ZVException& e) {
      failure = e.GetErrorDetails().c_str();
    }
  });
  ASSERT_TRUE(source.WaitEntered());
  ZorvikAdvS3* raw = disk.release();
  std::thread destroyer([raw] { delete raw; });
  // Gives the destructor time to get past the point where it used to take
  // the requests away; the test can only miss the fault this way, not fail
  // on a sound disk.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  source.Open();
  writer.join();
  destroyer.join();
  EXPECT_EQ(failure, "");

  ZorvikAdvS3 again;
  again.GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
  again.SetInitialConfiguration(settings.bucket, nullptr, nullptr);
  std::string content;
  again.ReadFile(CStr("/w"), CollectRead, &content, true, true, 0);
  EXPECT_EQ(content, "written while the disk goes");
}

// A disk that is a static object goes at exit, after everything made after
// it. Its cache thread asks the process's online check until the disk goes,
// so that check must be made before the disk and go after it. Here the
// thread is the first to ask; a static made between the disk and that first
// question holds exit up until the thread has asked again, after the check
// would have gone.
TEST_F(AdvPeerThreadTest, AStaticDiskOutlivesNothingItsCacheThreadUses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = peer.Value("BUCKET") + "/" + Key("static");
  EXPECT_EXIT(
      {
        static std::atomic<int64_t> clock{1000000};
        static std::atomic<int> loops{0};
        static AdvDiskSettings settings(peer, name);
        settings.bucket->cacheCheckInterval.SetValue(5);
        ZorvikOnlineCheck::SetOnlineCheckHost(CStr("127.0.0.1:1"));
        static ZorvikAdvS3 disk;
        disk.GetCacheDB().SetClock([] { return clock.fetch_add(20); });  // a flush is due at every look
        DirectoryCacheTiming timing;
        timing.sleepMs = [](uint32_t) {
          loops.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        disk.GetDirectoryCache().SetTiming(timing);
        struct HoldExit {
          ~HoldExit() {
            const int seen = loops.load();
            for (int i = 0; i < 2000 && loops.load() < seen + 3; ++i) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
          }
        };
        static HoldExit hold;
        disk.SetInitialConfiguration(settings.bucket, nullptr, nullptr);
        for (int i = 0; i < 2000 && loops.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::exit(loops.load() >= 3 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
