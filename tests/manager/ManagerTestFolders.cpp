// Every manager suite keeps the machine's shared data (the registry store,
// the service's settings folder) in a temporary folder of its own, never in
// /var/lib.
#include <gtest/gtest.h>

#include <memory>

#include "core/ZorvikSystemInfo.h"
#include "support/ScopedTempFolder.h"

namespace {

class ManagerTestFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<ScopedTempFolder>();
    OverrideSpecialFolderPath(kFolderCommonAppData, CStr(folder_->Path().string().c_str()));
  }
  void TearDown() override {
    OverrideSpecialFolderPath(kFolderCommonAppData, CStr());
    folder_.reset();
  }

 private:
  std::unique_ptr<ScopedTempFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ManagerTestFolders);

}  // namespace
