#include <gtest/gtest.h>

#include <vector>

#include "monitor/model/IUrlOpener.h"
#include "tests/support/ScopedTempFolder.h"

TEST(XdgUrlOpener, OpensOnlyWebAddressesAndExistingFolders) {
  ScopedTempFolder folder;
  const CStr existing(folder.Path().string());
  struct Case {
    CStr target;
    bool opened;
  };
  const Case cases[] = {
      {"https://www.example.com/help?x=1", true},
      {"HTTP://example.com", true},
      {existing, true},
      {CStrFormat("%!/missing", existing), false},
      {"ftp://example.com/", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https:///etc", false},
      {"https://a.com/\" --new-window \"x", false},
      {"https://a.com/ b", false},
      {"https://a.com/\nb", false},
      {"--version", false},
      {"relative/folder", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::vector<CStr> ran;
    XdgUrlOpener opener([&ran](const CStr& commandLine) { ran.push_back(commandLine); });
    EXPECT_EQ(c.opened, opener.Open(c.target)) << c.target.c_str();
    if (c.opened) {
      ASSERT_EQ(1u, ran.size());
      EXPECT_STREQ(CStrFormat("xdg-open \"%!\"", c.target).c_str(), ran[0].c_str());
    } else {
      EXPECT_TRUE(ran.empty()) << c.target.c_str();
    }
  }
}
