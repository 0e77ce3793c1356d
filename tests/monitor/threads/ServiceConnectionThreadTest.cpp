// The service connection's own thread against the service stand-in: "Hello"
// and the first poll on the thread while the test's thread handles the
// notifications, a fast-polling request that cuts the 5 s wait short,
// another monitor's retain seen by a poll, and the stop. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/ThreadWaits.h"
#include "support/monitor/ConnectionStandIns.h"
#include "support/monitor/FakeManager.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

using namespace connection_stand_ins;

TEST(ServiceConnectionThread, ConnectsPollsWakesAndStopsOnItsOwnThread) {
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  StandInService service(manager);
  SetTransport(new StandInTransport(service));
  RecordingHost host;
  ScriptedPrompter prompter;
  ZVMServiceConnection::Options options;
  options.connectionMode = ZVMServiceConnection::kModeGateway;
  auto connection = std::make_unique<ZVMServiceConnection>(host, prompter, std::move(options));
  host.connection = connection.get();
  connection->GetThread().SetServiceKey(CStr(kServiceKey));

  connection->ThinkConnect();
  ASSERT_TRUE(WaitFor([&] {
    host.Pump();
    return connection->IsManagerRetained();
  }));
  ASSERT_TRUE(WaitFor([&] { return service.Count("GetEvents") >= 1; })) << "the first poll comes at once";

  // The thread now waits 5 s; the request wakes it well before that.
  connection->RequestFastPolling();
  ASSERT_TRUE(WaitFor([&] { return service.Count("GetEvents") >= 2; }, std::chrono::seconds(3)));

  service.RetainForAnotherMonitor();
  ASSERT_TRUE(WaitFor([&] {
    host.Pump();
    return connection->IsDisplaced();
  }));
  EXPECT_FALSE(connection->IsManagerRetained());
  EXPECT_EQ(connection->GetThread().GetState(), ZVMAsyncServiceConnection::kStateIdle);

  connection->StopThread();
  EXPECT_FALSE(connection->GetThread().IsActive());
  connection.reset();  // "ManagerRelease"
  EXPECT_EQ(service.Count("ManagerRelease"), 1);
  SetTransport(nullptr);
}

}  // namespace
