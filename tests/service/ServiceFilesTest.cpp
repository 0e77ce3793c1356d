// What the service keeps in its data folder: the status file (format,
// reading, mode, never through a link), the instance lock, and the host
// settings of endpoints.conf.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/ZVException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZorvikTraceFile.h"
#include "net/EndpointSettings.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceInstanceLock.h"
#include "service/ServiceStatusFile.h"
#include "support/CStrText.h"
#include "support/CaughtException.h"
#include "support/ZorvikTempFolder.h"

namespace {

TEST(ServiceStatusFile, SixLinesWithTheTextEncodedReadBack) {
  ZorvikTempFolder temp;
  const CStr path = ServiceStatusFilePath(temp.Join("data"));
  EXPECT_EQ(temp.Join("data/.zorvik.serverservice.status"), path);
  ASSERT_TRUE(WriteServiceStatusFile(path, 5, "a < b & \"c\"", 10910));
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<serviceStatus>\n\t<code>5</code>\n"
      "\t<text>a &lt; b &amp; &quot;c&quot;</text>\n\t<port>10910</port>\n</serviceStatus>\n",
      ReadWholeFile(path));
  struct stat status;
  ASSERT_EQ(0, stat(path.c_str(), &status));
  EXPECT_EQ(0644u, status.st_mode & 0777);
  int64_t modified = 0;
  int32_t code = 0, port = 0;
  CStr text;
  ASSERT_TRUE(ReadServiceStatusFileAt(path, modified, code, text, port));
  EXPECT_EQ(5, code);
  EXPECT_EQ(CStr("a < b & \"c\""), text);
  EXPECT_EQ(10910, port);
  EXPECT_EQ(static_cast<int64_t>(status.st_mtime), modified);
}

TEST(ServiceStatusFile, ReadingNeedsAllThreeElementsInAnyCase) {
  struct Case {
    const char* content;
    bool ok;
  } cases[] = {
      {"<s><CODE>1</CODE><Text>running</Text><port>7</port></s>", true},
      {"<s><code>1</code><port>7</port></s>", false},
      {"<s><code>1</code><text>x</text></s>", false},
      {"<s><code>1</code><text>x</text><port>7</port>", false},  // not well-formed
      {"", false},
  };
  ZorvikTempFolder temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const CStr path = temp.WriteFile("status", c.content);
    int64_t modified = 0;
    int32_t code = 0, port = 0;
    CStr text;
    EXPECT_EQ(c.ok, ReadServiceStatusFileAt(path, modified, code, text, port));
  }
  int64_t modified = 0;
  int32_t code = 0, port = 0;
  CStr text;
  EXPECT_FALSE(ReadServiceStatusFileAt(temp.Join("missing"), modified, code, text, port));
}

TEST(ServiceStatusFile, ALinkAtItsPlaceIsReplacedNotFollowed) {
  ZorvikTempFolder temp;
  const CStr victim = temp.WriteFile("victim", "keep me");
  const CStr path = ServiceStatusFilePath(temp.Path());
  ASSERT_EQ(0, symlink(victim.c_str(), path.c_str()));
  ASSERT_TRUE(WriteServiceStatusFile(path, 1, "running", 10909));
  EXPECT_EQ("keep me", ReadWholeFile(victim));
  struct stat status;
  ASSERT_EQ(0, lstat(path.c_str(), &status));
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST(ServiceInstanceLock, OneHolderPerDataFolder) {
  ZorvikTempFolder temp;
  const CStr folder = temp.Join("data/deeper");
  {
    ServiceInstanceLock first;
    ASSERT_TRUE(first.Acquire(folder));
    struct stat status;
    ASSERT_EQ(0, stat(folder.c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 0777);
    ServiceInstanceLock second;
    EXPECT_FALSE(second.Acquire(folder));
    EXPECT_EQ(EWOULDBLOCK, second.GetError());
    ServiceInstanceLock elsewhere;
    EXPECT_TRUE(elsewhere.Acquire(temp.Join("other")));
  }
  // The holder's end frees the folder.
  ServiceInstanceLock third;
  EXPECT_TRUE(third.Acquire(folder));
}

TEST(EndpointSettings, ParsesKeyValueLinesAndRefusesBadOnes) {
  const EndpointSettings good = EndpointSettings::Parse(
      "# test peers\n\n  S3Endpoint = 127.0.0.1:8443 \nCAFile=/tmp/ca.pem\r\nReportHost=127.0.0.1:9000\n", "endpoints.conf");
  ASSERT_NE(nullptr, good.Find("S3Endpoint"));
  EXPECT_EQ(CStr("127.0.0.1:8443"), *good.Find("S3Endpoint"));
  EXPECT_EQ(CStr("/tmp/ca.pem"), *good.Find("CAFile"));
  EXPECT_EQ(nullptr, good.Find("OnlineCheckHost"));

  struct Case {
    const char* text;
    const char* named;
  } cases[] = {
      {"S3Endpoint=a\nS3Endpiont=b\n", "line 2: unknown key (\"S3Endpiont\")"},
      {"# c\nS3Endpoint\n", "line 2: not Key=Value"},
      {"OnlineCheckHost=\n", "line 1: empty value"},
      {"SigningHost=a\nSigningHost=b\n", "line 2: key given twice"},
      {"S3Endpoint=https://s3.example.com\n", "line 1: not host[:port] (\"S3Endpoint\")"},
      {"AccountServiceHost=127.0.0.1:99999\n", "line 1: not host[:port]"},
      {"OnlineCheckHost=a b\n", "line 1: not host[:port]"},
      {"CloudFilesAuthURL=auth.example.com/v1.0\n", "line 1: not an http or https URL"},
      {"CloudFilesAuthURL=ftp://auth.example.com/v1.0\n", "line 1: not an http or https URL"},
      {"CAFile=ca.pem\n", "line 1: not an absolute path"},
      {"ManagedStorageDomain=.example.com/x\n", "line 1: not a domain[:port]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ZVException e = CaughtFrom([&] { EndpointSettings::Parse(c.text, "endpoints.conf"); });
    EXPECT_EQ(ZVCode::xInvalidSettingsData, e.GetCode());
    EXPECT_NE(std::string::npos, std::string(e.GetErrorDetails().c_str()).find(c.named)) << e.GetErrorDetails().c_str();
  }
  // A line that does not parse is never repeated: it may come from a file
  // the reader was not meant to see (only a plain key is named).
  const char* foreign[] = {"root:$6$secretHash:19000:0:99999:7:::\n", "secret token text\n",
                           "pass-word=hunter2\n", "PRIVATE KEY=hunter2\n"};
  for (const char* text : foreign) {
    SCOPED_TRACE(text);
    const std::string details =
        Str(CaughtFrom([&] { EndpointSettings::Parse(text, "endpoints.conf"); }).GetErrorDetails());
    EXPECT_NE(std::string::npos, details.find("endpoints.conf line 1: ")) << details;
    for (const char* part : {"secret", "hunter2", "root", "pass", "PRIVATE"}) {
      EXPECT_EQ(std::string::npos, details.find(part)) << details;
    }
  }
}

// The managed-storage domain is settable like every other host of the
// maker; a leading "." is added when missing.
TEST(EndpointSettings, TheManagedStorageDomainIsASetting) {
  const CStr before = GetHelperServerDomain();
  EXPECT_FALSE(EndpointSettings::Parse("CloudFilesAuthURL=https://127.0.0.1:8443/auth/v1.0\nS3Endpoint=[::1]:8080\n"
                                       "SigningHost=signing.example.test\n",
                                       "endpoints.conf")
                   .IsEmpty());
  EndpointSettings::Parse("ManagedStorageDomain=storage.test:8443\n", "endpoints.conf").ApplyNetSettings();
  EXPECT_EQ(CStr("s0.storage.test:8443"), GetHelperServerForBucket("disk", 1));
  EndpointSettings::Parse("ManagedStorageDomain=.other.test\n", "endpoints.conf").ApplyNetSettings();
  EXPECT_EQ(CStr(".other.test"), GetHelperServerDomain());
  SetHelperServerDomain(before);
}

TEST(EndpointSettings, AMissingFileIsEmptyOnlyWhenOptional) {
  ZorvikTempFolder temp;
  EXPECT_TRUE(EndpointSettings::Load(temp.Join("endpoints.conf"), true).IsEmpty());
  EXPECT_EQ(ZVCode::xFileOpenFailed,
            CaughtFrom([&] { EndpointSettings::Load(temp.Join("endpoints.conf"), false); }).GetCode());
}

// Anything but a regular file is refused at once, naming the path (a FIFO
// would block a reader forever); a CA file must be a readable file.
TEST(EndpointSettings, OnlyARegularFileIsReadAndItsCAFileMustExist) {
  ZorvikTempFolder temp;
  const CStr fifo = temp.Join("fifo.conf");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const CStr folder = temp.Join("folder.conf");
  CreateDirUTF8(folder.c_str());
  for (const CStr& path : {fifo, folder}) {
    const ZVException e = CaughtFrom([&] { EndpointSettings::Load(path, true); });
    EXPECT_EQ(ZVCode::xFileOpenFailed, e.GetCode());
    EXPECT_EQ(std::string(path.c_str()) + " is not a regular file", Str(e.GetErrorDetails()));
  }
  const CStr conf = temp.Join("endpoints.conf");
  std::FILE* f = std::fopen(conf.c_str(), "w");
  std::fprintf(f, "CAFile=%s\n", temp.Join("missing.pem").c_str());
  std::fclose(f);
  const ZVException e = CaughtFrom([&] { EndpointSettings::Load(conf, true); });
  EXPECT_NE(std::string::npos, Str(e.GetErrorDetails()).find("missing.pem is not a readable file")) << Str(e.GetErrorDetails());
}

TEST(EndpointSettings, ServiceLimitsAreReadAndCheckedAtStart) {
  struct Restore {
    ZXRDispatcher::Limits limits = ZXRDispatcher::GetDefaultLimits();
    int64_t trace = GetTraceFileLimit();
    ~Restore() {
      ZXRDispatcher::SetDefaultLimits(limits);
      SetTraceFileLimit(trace);
    }
  } restore;
  ZorvikTempFolder temp;
  const auto write = [&](const char* text) {
    std::FILE* f = std::fopen(temp.Join("endpoints.conf").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  write("TraceFileMaxBytes=1048576\nRequestMaxBytes=2000000\nCallMemoryMaxBytes=300000000\n");
  ApplyServiceEndpoints(temp.Join(""));
  EXPECT_EQ(GetTraceFileLimit(), 1048576);
  EXPECT_EQ(ZXRDispatcher::GetDefaultLimits().maxRequestBytes, 2000000);
  EXPECT_EQ(ZXRDispatcher::GetDefaultLimits().maxHeldBytes, 300000000);
  EXPECT_EQ(ZXRDispatcher().GetLimits().maxRequestBytes, 2000000);  // new dispatchers start with them

  for (const char* bad : {"RequestMaxBytes=0\n", "CallMemoryMaxBytes=64M\n", "TraceFileMaxBytes=-5\n"}) {
    SCOPED_TRACE(bad);
    write(bad);
    const ZVException e = CaughtFrom([&] { ApplyServiceEndpoints(temp.Join("")); });
    EXPECT_EQ(e.GetCode(), ZVCode::xInvalidSettingsData);
    EXPECT_NE(std::string(e.GetErrorDetails().c_str()).find("is not a positive number of bytes"), std::string::npos);
    EXPECT_NE(std::string(e.GetErrorDetails().c_str()).find("endpoints.conf"), std::string::npos);
  }
  EXPECT_EQ(GetTraceFileLimit(), 1048576);  // a refused file changes nothing
}

}  // namespace
