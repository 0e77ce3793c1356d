#include "core/MD5Digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ZVException.h"
#include "support/CStrText.h"

namespace {


std::string Finish(MD5Digest& digest) {
  CStr out("previous text is replaced");
  return Str(digest.Finish(out));
}

// Feeds text in pieces of the given sizes, repeated until it is used up.
void FeedInPieces(MD5Digest& digest, const std::string& text, std::initializer_list<size_t> sizes) {
  size_t at = 0;
  while (at < text.size()) {
    for (size_t size : sizes) {
      const size_t n = std::min(size, text.size() - at);
      digest.Update(text.data() + at, n);
      at += n;
    }
  }
}

struct Vector {
  std::string input;
  const char* digest;
};

// RFC 1321, appendix A.5, and its million-'a' companion.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

TEST(MD5Digest, KnownVectorsWholeAndInOddPieces) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.input.substr(0, 40));
    MD5Digest whole;
    whole.Update(v.input.data(), v.input.size());
    EXPECT_EQ(whole.GetTotalBytes(), v.input.size());
    EXPECT_EQ(Finish(whole), v.digest);

    MD5Digest pieces;
    FeedInPieces(pieces, v.input, {1, 0, 3, 7, 63, 65, 129, 997});
    EXPECT_EQ(pieces.GetTotalBytes(), v.input.size());
    EXPECT_EQ(Finish(pieces), v.digest);
  }
}

// One object digests buffer after buffer (the backup's blocks), also right
// after a digest in progress, which it drops; the count stays as it was.
TEST(MD5Digest, DigestOfReusesOneObjectForEveryBuffer) {
  MD5Digest digest;
  digest.Update("dropped", 7);
  for (int round = 0; round < 2; ++round) {
    for (const Vector& v : kVectors) {
      uint8_t bytes[16] = {};
      digest.DigestOf(v.input.data(), v.input.size(), bytes);
      std::string hex;
      for (uint8_t b : bytes) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
      EXPECT_EQ(hex, v.digest) << v.input.substr(0, 40);
    }
  }
  EXPECT_EQ(digest.GetTotalBytes(), 7u);
  digest.Update("abc", 3);
  EXPECT_EQ(Finish(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5Digest, NothingFedGivesDigestOfEmptyInput) {
  MD5Digest digest;
  EXPECT_EQ(Finish(digest), MD5Digest::kEmptyDigest);
  EXPECT_EQ(digest.GetTotalBytes(), 0u);
  digest.Update("x", 0);
  EXPECT_EQ(Finish(digest), MD5Digest::kEmptyDigest);
}

TEST(MD5Digest, FinishStartsNewDigestAndKeepsCountUntilReset) {
  MD5Digest digest;
  digest.Update("a", 1);
  digest.Update("bc", 2);
  EXPECT_EQ(Finish(digest), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(digest.GetTotalBytes(), 3u);
  // Finishing twice in a row: the second digest is of nothing.
  EXPECT_EQ(Finish(digest), MD5Digest::kEmptyDigest);

  digest.Update("message digest", 14);
  EXPECT_EQ(Finish(digest), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(digest.GetTotalBytes(), 17u);

  digest.Update("zzz", 3);
  digest.Reset();
  EXPECT_EQ(digest.GetTotalBytes(), 0u);
  digest.Update("a", 1);
  EXPECT_EQ(Finish(digest), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(digest.GetTotalBytes(), 1u);
}

class MD5DigestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("md5digest-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CStr Write(const char* name, const std::string& content) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return CStr(path.string());
  }

  std::filesystem::path dir_;
};

TEST_F(MD5DigestFile, FileDigestEqualsDigestOfItsBytes) {
  // Larger than two read blocks and not a multiple of one.
  std::string content(2 * 65536 + 4321, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  const CStr path = Write("big.bin", content);

  MD5Digest fromMemory;
  fromMemory.Update(content.data(), content.size());
  MD5Digest fromFile;
  ASSERT_TRUE(fromFile.UpdateFromFile(path));
  EXPECT_EQ(fromFile.GetTotalBytes(), content.size());
  EXPECT_EQ(Finish(fromFile), Finish(fromMemory));

  ASSERT_TRUE(fromFile.UpdateFromFile(Write("empty.bin", "")));
  EXPECT_EQ(Finish(fromFile), MD5Digest::kEmptyDigest);
  EXPECT_EQ(fromFile.GetTotalBytes(), content.size());
}

TEST_F(MD5DigestFile, FileContinuesDigestInProgress) {
  MD5Digest digest;
  digest.Update("ab", 2);
  ASSERT_TRUE(digest.UpdateFromFile(Write("c.txt", "c")));
  digest.Update("", 0);
  EXPECT_EQ(digest.GetTotalBytes(), 3u);
  EXPECT_EQ(Finish(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(MD5DigestFile, UnopenableFileReturnsFalseAndChangesNothing) {
  const CStr missing((dir_ / "missing.bin").string());
  const CStr folder(dir_.string());
  for (const CStr& path : {missing, folder}) {
    SCOPED_TRACE(Str(path));
    MD5Digest digest;
    digest.Update("a", 1);
    EXPECT_FALSE(digest.UpdateFromFile(path));
    digest.Update("bc", 2);
    EXPECT_EQ(digest.GetTotalBytes(), 3u);
    EXPECT_EQ(Finish(digest), "900150983cd24fb0d6963f7d28e17f72");

    MD5Digest fresh;
    EXPECT_FALSE(fresh.UpdateFromFile(path));
    EXPECT_EQ(fresh.GetTotalBytes(), 0u);
    EXPECT_EQ(Finish(fresh), MD5Digest::kEmptyDigest);
  }
}

TEST_F(MD5DigestFile, ReadFailureThrowsAndChangesNothing) {
  // The memory file of this process opens, but reading its first page (never
  // mapped) fails with EIO.
  const CStr unreadable("/proc/self/mem");
  MD5Digest digest;
  digest.Update("a", 1);
  try {
    digest.UpdateFromFile(unreadable);
    FAIL() << "no exception";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xFileReadFailed);
    EXPECT_EQ(Str(e.GetErrorDetails()).rfind("/proc/self/mem: ", 0), 0u) << Str(e.GetErrorDetails());
    EXPECT_NE(Str(e.GetErrorDetails()).find("(5)"), std::string::npos) << Str(e.GetErrorDetails());
  }
  digest.Update("bc", 2);
  EXPECT_EQ(digest.GetTotalBytes(), 3u);
  EXPECT_EQ(Finish(digest), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
