// The running service of the CTest fixture "service_process", as a suite
// that requires the fixture finds it: its data folder (found through
// ZORVIK_SERVICE_PROCESS) and what its status file says, port included.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/CStr.h"
#include "service/ServiceStatusFile.h"

struct FixtureService {
  CStr dataFolder;
  int32_t port = 0;
  int32_t code = 0;
  CStr text;
  int64_t modified = 0;
};

// False outside ctest (no fixture) or when the status file cannot be read.
inline bool FindFixtureService(FixtureService& found) {
  const char* dir = std::getenv("ZORVIK_SERVICE_PROCESS");
  if (dir == nullptr) return false;
  found.dataFolder = CStr(dir) + "/data";
  return ReadServiceStatusFileAt(ServiceStatusFilePath(found.dataFolder), found.modified, found.code, found.text,
                                 found.port);
}

// Declares service and finds the fixture's service; skips the test outside
// ctest.
#define REQUIRE_FIXTURE_SERVICE(service)                                          \
  FixtureService service;                                                         \
  if (std::getenv("ZORVIK_SERVICE_PROCESS") == nullptr) {                         \
    GTEST_SKIP() << "needs the service_process fixture (run through ctest)";     \
  }                                                                               \
  ASSERT_TRUE(FindFixtureService(service))
