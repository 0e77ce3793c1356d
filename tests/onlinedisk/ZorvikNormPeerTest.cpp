// The normalising wrapper over the real advanced layout on the object-storage
// peer: a file stored under its decomposed name (as another computer would
// store it) is read byte for byte, and listed, under its composed name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "LayerTestSupport.h"
#include "onlinedisk/ZorvikNorm.h"

namespace {

class NormPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    SetUpDisk("norm");
  }
};

TEST_F(NormPeerTest, FileStoredDecomposedIsReadThroughItsComposedName) {
  const std::string folderDecomposed = "/U\xcc\x88" "ber";          // "Über", decomposed
  const std::string nameDecomposed = "/Cafe\xcc\x81 menu.bin";    // "Café menu.bin", decomposed
  const std::string composed = "/\xc3\x9c" "ber/Caf\xc3\xa9 menu.bin";
  std::string content = Pattern(70000);
  content[100] = '\0';
  disk->CreateDirectoryW(CStr(folderDecomposed.c_str()), 0);
  TextWriteSource source{content};
  disk->WriteFile(CStr((folderDecomposed + nameDecomposed).c_str()), static_cast<int64_t>(content.size()),
                  TextWriteSource::Get, &source, true, true, nullptr, nullptr, nullptr, 0, nullptr);

  ZorvikNorm norm(disk.get(), ZorvikNorm::kComposed);
  std::string read;
  norm.ReadFile(CStr(composed.c_str()), CollectRead, &read, true, true, 0);
  EXPECT_TRUE(read == content) << read.size() << " bytes read";

  bool exists = false;
  std::unique_ptr<DirectoryList> list(norm.GetDirectoryListing(CStr("/\xc3\x9c" "ber"), &exists));
  ASSERT_TRUE(exists);
  ASSERT_NE(nullptr, list->GetHead());
  EXPECT_EQ(composed, list->GetHead()->fileName);
}

}  // namespace
