// The local endpoint's token file: new at each start, 0600, written without
// following a link, read back only when it holds a token.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "service/LocalEndpointToken.h"
#include "support/ScopedTempFolder.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LocalEndpointToken, EachStartWritesANewPrivateToken) {
  ScopedTempFolder folder;
  const CStr data(folder.Path().c_str());
  std::set<std::string> seen;
  for (int start = 0; start < 3; ++start) {
    const CStr token = MakeLocalEndpointToken();
    ASSERT_EQ(token.Length(), 64u);
    WriteLocalEndpointToken(data, token);
    struct stat info;
    ASSERT_EQ(lstat((folder / kLocalEndpointTokenFileName).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadAll(folder / kLocalEndpointTokenFileName), token.c_str());
    EXPECT_STREQ(ReadLocalEndpointToken(data).c_str(), token.c_str());
    seen.insert(token.c_str());
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(LocalEndpointToken, LinkAtTheNameIsReplacedNeverFollowed) {
  ScopedTempFolder folder;
  const std::string victim = folder.WriteFile("victim", "keep me");
  ASSERT_EQ(symlink(victim.c_str(), (folder / kLocalEndpointTokenFileName).c_str()), 0);
  const CStr data(folder.Path().c_str());
  // The reader does not follow the link either.
  EXPECT_TRUE(ReadLocalEndpointToken(data).IsEmpty());
  WriteLocalEndpointToken(data, MakeLocalEndpointToken());
  EXPECT_EQ(ReadAll(victim), "keep me");
  struct stat info;
  ASSERT_EQ(lstat((folder / kLocalEndpointTokenFileName).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST(LocalEndpointToken, ReaderTakesOnlyAToken) {
  const char* contents[] = {"", "abc", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef",
                            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"};
  for (const char* content : contents) {
    ScopedTempFolder folder;
    folder.WriteFile(kLocalEndpointTokenFileName, content);
    EXPECT_TRUE(ReadLocalEndpointToken(CStr(folder.Path().c_str())).IsEmpty()) << content;
  }
  ScopedTempFolder empty;
  EXPECT_TRUE(ReadLocalEndpointToken(CStr(empty.Path().c_str())).IsEmpty());
}

}  // namespace
