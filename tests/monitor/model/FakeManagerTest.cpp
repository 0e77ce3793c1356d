// The fake manager answers as the proxy will: the same results and failure
// forms, and configurations without secrets.
#include <gtest/gtest.h>

#include "config/ZorvikConfigFile.h"
#include "core/ZorvikTrace.h"
#include "tests/support/CaughtException.h"
#include "tests/support/monitor/FakeManager.h"

TEST(FakeManager, AnswersTheThreeStartupCallsAndRecordsThem) {
  FakeManager unconfigured;
  EXPECT_FALSE(unconfigured.IsConfigured());

  FakeManager manager(FakeManager::MakeServiceConfiguration());
  EXPECT_TRUE(manager.IsConfigured());
  std::unique_ptr<GlobalConfig> copy(manager.GetActiveConfiguration());
  ASSERT_NE(nullptr, copy->buckets.GetHead());
  EXPECT_STREQ("fixture-disk", copy->buckets.GetHead()->bucketName.GetValue().c_str());
  const CStr text = ZorvikConfigFile::SaveConfigToBuffer(*copy, false);
  EXPECT_NE(nullptr, strstr(text.c_str(), "AKIAFIXTURE"));
  // Every secret element is empty.
  for (const char* at = strstr(text.c_str(), "<secretKey"); at != nullptr; at = strstr(at + 1, "<secretKey")) {
    EXPECT_EQ(0, strncmp(at, "<secretKey></secretKey>", 23)) << at;
  }

  // An unknown disk: the service refuses, the proxy reports and returns.
  EXPECT_NO_THROW(manager.RunBackup(77, 3));
  const std::vector<FakeManager::Call> runs = manager.CallsOf("RunBackup");
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ((std::vector<std::string>{"77", "3"}), runs[0].arguments);
  EXPECT_EQ(3u, manager.Calls().size());
}

TEST(FakeManager, ChosenFailuresTakeTheProxysForm) {
  struct Case {
    const char* method;
    int32_t code;
    bool thrown;
    bool framed;
  };
  const Case cases[] = {
      {"RunBackup", ZVCode::xServiceTransport, true, true},   // transport code of a T method
      {"RunBackup", ZVCode::xGatewayTransport, true, true},
      {"RunBackup", ZVCode::xFailed, false, false},           // other codes reported
      {"IsConfigured", ZVCode::xServiceTransport, false, false},  // W: false
      {"GetBucketList", ZVCode::xServiceTransport, true, false},  // P: unchanged
      {"Login", ZVCode::xFailed, true, true},                     // R: frame added
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.code);
    FakeManager manager(FakeManager::MakeServiceConfiguration());
    manager.FailMethod(c.method, c.code);
    const ZVException caught = CaughtOrNone([&] {
      if (strcmp(c.method, "RunBackup") == 0) manager.RunBackup(1, 1);
      if (strcmp(c.method, "IsConfigured") == 0) {
        EXPECT_FALSE(manager.IsConfigured());
      }
      if (strcmp(c.method, "GetBucketList") == 0) delete manager.GetBucketList();
      if (strcmp(c.method, "Login") == 0) manager.Login(true);
    });
    ASSERT_EQ(c.thrown, caught.GetCode() != 0);
    if (c.thrown) {
      EXPECT_EQ(c.code, caught.GetCode());
      const CStr description = ZVException::GetDescription(2, &caught, nullptr);
      EXPECT_EQ(c.framed, strstr(description.c_str(), "ZVManagerProxy::") != nullptr) << description.c_str();
    }
  }
  // Fallbacks: the enable questions answer true, the online check fills its slot.
  FakeManager manager;
  manager.FailMethod("IsSyncEnabled", ZVCode::xServiceTransport);
  manager.FailMethod("IsOnline", ZVCode::xConnectFailed);
  EXPECT_TRUE(manager.IsSyncEnabled());
  ZVException* slot = nullptr;
  EXPECT_FALSE(manager.IsOnline(true, slot));
  ASSERT_NE(nullptr, slot);
  EXPECT_EQ(ZVCode::xConnectFailed, slot->GetCode());
  delete slot;
}

TEST(FakeManager, PolledMethodsAnswerFromTheirQueuesThenTheDefault) {
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  manager.QueueManagerState(msStarted);
  manager.QueueOnlineAnswer(false);
  auto report = std::make_unique<OperationReport>();
  OperationReport* queued = report.get();
  manager.QueueActiveOperationReport(std::move(report));

  EXPECT_EQ(msStarted, manager.GetManagerState());
  EXPECT_EQ(msConfigured, manager.GetManagerState());
  ZVException* slot = nullptr;
  EXPECT_FALSE(manager.IsOnline(true, slot));
  EXPECT_TRUE(manager.IsOnline(true, slot));
  EXPECT_EQ(nullptr, slot);
  std::unique_ptr<OperationReport> first(manager.GetActiveOperationReport(1));
  std::unique_ptr<OperationReport> second(manager.GetActiveOperationReport(1));
  EXPECT_EQ(queued, first.get());
  ASSERT_NE(nullptr, second);
  EXPECT_NE(queued, second.get());
}
