// The fixture's service as a monitor on the same machine finds it: its
// status file read through the service's data folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ZorvikSystemInfo.h"
#include "service/ServiceStatusFile.h"

namespace {

TEST(ServiceFixture, AMonitorReadsTheRunningServicesStatus) {
  const char* dir = std::getenv("ZORVIK_SERVICE_PROCESS");
  if (dir == nullptr) GTEST_SKIP() << "needs the service_process fixture (run through ctest)";
  SetServiceDataFolder(CStr(dir) + "/data");
  int64_t modified = 0;
  int32_t code = 0, port = 0;
  CStr text;
  const bool found = ReadServiceStatusFile(modified, code, text, port);
  SetServiceDataFolder(CStr());
  ASSERT_TRUE(found);
  // No settings in the fixture's folder yet: the service waits to be configured.
  EXPECT_EQ(3, code);
  EXPECT_EQ(CStr("unconfigured"), text);
  EXPECT_EQ(10909, port);
  EXPECT_GT(modified, 0);
}

}  // namespace
