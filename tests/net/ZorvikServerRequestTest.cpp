// The managed-storage server requests against the stand-in of the fixture
// net_servers (listener MANAGED, tests/support/managed_storage_server.py),
// which keeps its objects in a local folder. Descriptors here have the Cloud
// Files form; the stand-in finds objects by their URL path. The S3 forms are
// checked as texts.
#include "net/ZorvikServerRequest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "NetTestServers.h"
#include "core/MD5Digest.h"
#include "core/ZorvikUtil.h"
#include "net/CFRequest.h"
#include "net/CFZorvikServerRequest.h"
#include "net/S3Request.h"
#include "net/S3ZorvikServerRequest.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "support/CaughtException.h"

namespace {

const char* const kBase = "https://store.invalid/v1/AUTH_t/box/";
const char* const kToken = "tok-secret-7";

CStr ObjectURL(const char* name) { return CStrFormat("%s%!", kBase, URLEncode(name, false, false)); }

std::string Md5Hex(const std::string& data) {
  MD5Digest digest;
  digest.Update(data.data(), data.size());
  CStr hex;
  return digest.Finish(hex).c_str();
}

// The stand-in's file of an object or of a partial upload.
std::string StandInFile(const char* kind, const std::string& urlPath) {
  return NetTestServers::Get().File("managed") + "/" + kind + "/" + Md5Hex(urlPath);
}

std::string ObjectFile(const char* name) { return StandInFile("objects", std::string("/v1/AUTH_t/box/") + name); }

void WriteAll(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string CallsLog() { return ReadAll(NetTestServers::Get().File("managed") + "/calls.log"); }

struct MemorySource {
  const std::string* data;
  size_t at = 0;
};

bool ReadMemory(char* buffer, uint32_t& count, uint32_t maximum, void* context) {
  auto& source = *static_cast<MemorySource*>(context);
  count = static_cast<uint32_t>(std::min<size_t>(maximum, source.data->size() - source.at));
  std::memcpy(buffer, source.data->data() + source.at, count);
  source.at += count;
  return count > 0;
}

std::string RandomBytes(std::mt19937& random, size_t n) {
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

class ManagedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    storage.SetAuthentication("store.invalid/v1/AUTH_t", kToken, false);
    storage.SetBucket("box", true);
    request.SetStorageRequest(&storage);
    request.SetPlusServer(NetTestServers::Get().Host("MANAGED"));
    request.SetLoginTicket(CStr("tick/et 1"));
    request.GetHTTP().SetRetrySleep([](uint32_t) {});
    request.SetSleep([](uint32_t) {});
  }

  CFRequest storage;
  CFZorvikServerRequest request;
  ActiveOperation operation;
};

TEST_F(ManagedServer, UpdateOfALargeFileSendsLittleAndRebuildsTheNewVersion) {
  std::mt19937 random(5);
  const std::string old = RandomBytes(random, 20 << 20);
  WriteAll(ObjectFile("big file"), old);
  std::string fresh = old;
  for (int i = 0; i < 200; ++i) {  // 1 % changed, inserts and edits
    const size_t at = random() % (fresh.size() - 2000);
    if (i % 2 == 0) {
      fresh.replace(at, 1024, RandomBytes(random, 1024));
    } else {
      fresh.insert(at, RandomBytes(random, 1024));
    }
  }
  UpdateInfo info;
  ASSERT_TRUE(request.StartUpdate("bs4096", "big file", info, &operation));
  EXPECT_EQ(info.cryptSalt.View(), "salt1");
  MemorySource source{&fresh};
  CStr etag;
  int64_t sent = 0;
  bool changed = false;
  request.UpdateFile("bs4096", "big file", info, static_cast<int64_t>(fresh.size()), ReadMemory, &source, &operation,
                     nullptr, etag, false, &sent, changed);
  EXPECT_TRUE(changed);
  EXPECT_LT(sent, static_cast<int64_t>(fresh.size()) * 15 / 100);
  EXPECT_EQ(etag.View(), Md5Hex(fresh));
  EXPECT_EQ(Md5Hex(ReadAll(ObjectFile("big file"))), Md5Hex(fresh));

  // The same file again: 304, the ETag is the file's digest, nothing changed.
  UpdateInfo again;
  ASSERT_TRUE(request.StartUpdate("bs4096", "big file", again, &operation));
  MemorySource second{&fresh};
  request.UpdateFile("bs4096", "big file", again, static_cast<int64_t>(fresh.size()), ReadMemory, &second, &operation,
                     nullptr, etag, false, nullptr, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(etag.View(), Md5Hex(fresh));
}

TEST_F(ManagedServer, UnusableUpdateInformationAnswersFalseSoTheCallerUploadsNormally) {
  WriteAll(ObjectFile("small"), std::string(10000, 'a'));
  for (const char* mode : {"bad-prefix", "bad-xml", "bad-blocksize", "bad-hashsize", "bad-table"}) {
    UpdateInfo info;
    EXPECT_FALSE(request.StartUpdate(mode, "small", info, &operation)) << mode;
  }
  UpdateInfo info;
  EXPECT_FALSE(request.StartUpdate("bs4096", "never stored", info, &operation));  // 403
  request.SetLoginTicket(CStr("wrong"));
  EXPECT_FALSE(request.StartUpdate("bs4096", "small", info, &operation));
}

TEST_F(ManagedServer, ResumeSendsTheRestOrForgetsAHeldPartThatDiffers) {
  std::mt19937 random(9);
  const std::string file = RandomBytes(random, 300000);
  const std::string partial = StandInFile("partials", ObjectURL("local/path a").c_str());

  std::remove(partial.c_str());
  ResumeInfo none;
  request.StartResume("resume", "local/path a", static_cast<int64_t>(file.size()), none);
  EXPECT_EQ(none.resumeOffset, 0);

  WriteAll(partial, file.substr(0, 120000));
  ResumeInfo info;
  request.StartResume("resume", "local/path a", static_cast<int64_t>(file.size()), info);
  ASSERT_EQ(info.resumeOffset, 120000);
  EXPECT_EQ(info.currentHash.View(), Md5Hex(file.substr(0, 120000)));
  MemorySource source{&file};
  CStr etag;
  int64_t uploaded = 0;
  request.ResumeUpload("resume", "local/path a", "obj a", info, static_cast<int64_t>(file.size()), ReadMemory, &source,
                       &operation, nullptr, etag, false, &uploaded);
  EXPECT_EQ(uploaded, 180000);
  EXPECT_EQ(etag.View(), Md5Hex(file));
  EXPECT_TRUE(ReadAll(ObjectFile("obj a")) == file);

  // A held part that is not the local file's start.
  WriteAll(partial, RandomBytes(random, 50000));
  request.StartResume("mismatch", "local/path a", static_cast<int64_t>(file.size()), info);
  MemorySource again{&file};
  const ZVException e = CaughtFrom([&] {
    request.ResumeUpload("mismatch", "local/path a", "obj a", info, static_cast<int64_t>(file.size()), ReadMemory,
                         &again, &operation, nullptr, etag, false, nullptr);
  });
  EXPECT_EQ(e.GetCode(), ZVCode::xResumeDataMismatch);
  EXPECT_NE(CallsLog().find("clearresumeupload machinekey=mismatch"), std::string::npos);
  EXPECT_TRUE(ReadAll(partial).empty());

  // Too little data to skip the held part.
  WriteAll(partial, file.substr(0, 1000));
  request.StartResume("short", "local/path a", static_cast<int64_t>(file.size()), info);
  const std::string tiny = file.substr(0, 10);
  MemorySource shortSource{&tiny};
  EXPECT_EQ(CaughtFrom([&] {
              request.ResumeUpload("short", "local/path a", "obj a", info, static_cast<int64_t>(file.size()),
                                   ReadMemory, &shortSource, &operation, nullptr, etag, false, nullptr);
            }).GetCode(),
            ZVCode::xInsufficientData);
}

TEST_F(ManagedServer, GarbageCollectionRepacksAndAFailedCompletionIsAnError) {
  WriteAll(ObjectFile("chunk 1"), "0123456789abcdefghijklmnop");
  CStr session;
  request.GCStart(session, "gc", "guid-1");
  ASSERT_FALSE(session.IsEmpty());
  EXPECT_TRUE(request.GCDownloadAndRepackChunk("gc", session.c_str(), "0:4,20:3", "chunk 1"));
  EXPECT_TRUE(request.GCUploadChunk("gc", session.c_str(), 7, "chunk 1"));
  EXPECT_EQ(ReadAll(ObjectFile("chunk 1")), "0123klm");
  EXPECT_FALSE(request.GCUploadChunk("gc", session.c_str(), 8, "never repacked"));
  request.GCComplete("gc", session.c_str());
  EXPECT_EQ(CaughtFrom([&] { request.GCComplete("fail-gccomplete", session.c_str()); }).GetCode(),
            ZVCode::xHTTPBadResult);
}

TEST_F(ManagedServer, CloudFilesDescriptorsCarryTheObjectURLAndTheTokenBlock) {
  const CStr url = ObjectURL("dir/a b");
  EXPECT_EQ(url.View(), "https://store.invalid/v1/AUTH_t/box/dir/a%20b");
  const std::string read = request.GetReadDescriptor("dir/a b").c_str();
  EXPECT_EQ(read.rfind(std::string(url.c_str()) + "\r\nDate: ", 0), 0u) << read;
  EXPECT_NE(read.find(std::string("X-Storage-Token: ") + kToken + "\r\n"), std::string::npos);
  EXPECT_NE(read.find("Content-Type: application/octet-stream\r\n"), std::string::npos);

  UpdateInfo update;
  update.updateKey = "uk1";
  const std::string write = request.GetWriteDescriptor("dir/a b", update, 42, "Content-Type: text/x\r\n").c_str();
  EXPECT_EQ(write.rfind(std::string("uk1\n42\n") + url.c_str() + "\nDate: ", 0), 0u) << write;
  EXPECT_NE(write.find("Content-Type: text/x\r\n"), std::string::npos);
  EXPECT_EQ(write.find("application/octet-stream"), std::string::npos);

  EXPECT_EQ(request.GetResumeURL("k 1").View(), ObjectURL("k 1").View());
  EXPECT_EQ(request.GetResumeDescriptor("k 1", 7).View(), std::string(ObjectURL("k 1").c_str()) + "\n7");

  // The first four bytes are the frame's own length, big-endian.
  ResumeInfo resume;
  resume.resumeOffset = 300;
  const CStr frame = request.GetResumeFrame("k 1", "dir/a b", resume, 900, nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame.c_str());
  EXPECT_EQ((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3],
            frame.Length());
  EXPECT_EQ(std::string(frame.c_str() + 4, frame.Length() - 4)
                .rfind(std::string("300\n900\n") + ObjectURL("k 1").c_str() + "\n" + url.c_str() + "\nDate: ", 0),
            0u);

  // XML texts escape the header block's line ends and the instructions.
  const std::string upload = request.GetChunkUploadXML(12, "a b").c_str();
  EXPECT_EQ(upload.rfind("<upload><chunkid>12</chunkid><path>https://store.invalid/v1/AUTH_t/box/a%20b</path>", 0),
            0u)
      << upload;
  EXPECT_EQ(upload.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(upload.find("&#xA;X-Storage-Token: "), std::string::npos) << upload;
  const std::string download = request.GetChunkDownloadXML("c", "0:4<5").c_str();
  EXPECT_NE(download.find("<instructions>0:4&lt;5</instructions></download>"), std::string::npos) << download;
}

// --- scripted answers: the retry loops of the start requests ------------------------------

// A machine key that makes the stand-in answer the calls made with it in
// turn (see managed_storage_server.py, "seq:"), unique to this run.
std::string Script(const char* answers) {
  static std::atomic<int> made{0};
  return std::string("seq:") + answers + ":" + std::to_string(getpid()) + "-" + std::to_string(made.fetch_add(1));
}

size_t CallCount(const char* name, const std::string& machineKey) {
  const std::string calls = CallsLog();
  const std::string line = std::string(name) + " machinekey=" + machineKey + " ";
  size_t n = 0;
  for (size_t at = calls.find(line); at != std::string::npos; at = calls.find(line, at + 1)) ++n;
  return n;
}

bool PassedThrough(const ZVException& e, const char* function) {
  for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
    if (f->function.View() == function) return true;
  }
  return false;
}

// Failures of the transport injected before given tries: try -> code.
using InjectedFaults = std::map<int32_t, int32_t>;

class ScriptedManagedServer : public ManagedServer {
 protected:
  void SetUp() override {
    ManagedServer::SetUp();
    request.SetSleep([this](uint32_t ms) { sleeps.push_back(ms); });
    request.SetTryHook([this](const char*, int32_t attempt) {
      const auto fault = faults.find(attempt);
      if (fault != faults.end()) throw ZVException(fault->second, __FILE__, __LINE__, "injected", "injected");
    });
  }

  InjectedFaults faults;
  std::vector<uint32_t> sleeps;
};

constexpr int32_t kRecv = ZVCode::xRecvDisconnected;
constexpr int32_t kTimeout = ZVCode::xSocketTimeout;
constexpr int32_t kSend = ZVCode::xSendDisconnected;

TEST_F(ScriptedManagedServer, StartResumeWaitsAfter403AndRetriesItsFailures) {
  const std::string held = "the part the server holds";
  WriteAll(StandInFile("partials", ObjectURL("scripted resume").c_str()), held);
  const int64_t heldLength = static_cast<int64_t>(held.size());
  struct Case {
    const char* label;
    const char* answers;
    InjectedFaults faults;
    int32_t code;  // 0: no failure, resumeOffset is the held part's length
    size_t calls;
    size_t waits;  // of 3750 ms each
  } cases[] = {
      {"a 403 waits, then the next try", "403,ok", {}, 0, 2, 1},
      {"five 403s: the last reply is read", "403", {}, ZVCode::xXMLParseFailed, 5, 4},
      {"a failure after a 403 waits too", "403,ok", {{1, kRecv}}, 0, 2, 2},
      {"a failure in the last try is rethrown, also after a 403", "403", {{4, kRecv}}, kRecv, 4, 4},
      {"time-out and disconnection: the next try at once", "ok", {{0, kTimeout}, {1, kSend}}, 0, 1, 0},
      {"time-outs in every try: the last is rethrown",
       "ok",
       {{0, kTimeout}, {1, kTimeout}, {2, kTimeout}, {3, kTimeout}, {4, kTimeout}},
       kTimeout,
       0,
       0},
      {"another failure is rethrown at once", "ok", {{0, kRecv}}, kRecv, 0, 0},
      {"500s, then the reply", "500,500,ok", {}, 0, 3, 0},
      {"five 500s end in 9", "500", {}, ZVCode::xHTTPBadResult, 5, 0},
      {"a reply that is not XML", "garbage", {}, ZVCode::xXMLParseFailed, 1, 0},
      {"a root other than resumeinfo", "otherroot", {}, ZVCode::xMissingResumeOffset, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = Script(c.answers);
    faults = c.faults;
    sleeps.clear();
    ResumeInfo info;
    const ZVException e = CaughtOrNone([&] { request.StartResume(key.c_str(), "scripted resume", 1000, info); });
    EXPECT_EQ(c.code, e.GetCode()) << e.GetErrorDetails().c_str();
    if (c.code == 0) {
      EXPECT_EQ(heldLength, info.resumeOffset);
    }
    EXPECT_EQ(c.calls, CallCount("startresume", key));
    EXPECT_EQ(std::vector<uint32_t>(c.waits, 3750), sleeps);
    if (c.code != 0) {
      EXPECT_TRUE(PassedThrough(e, "ZorvikServerRequest::StartResume"));
    }
  }
  // The texts of the reply failures carry the reply.
  ResumeInfo info;
  const CStr notXML = CaughtFrom([&] {
                        request.StartResume(Script("garbage").c_str(), "scripted resume", 1000, info);
                      }).GetErrorDetails();
  EXPECT_EQ(0u, notXML.View().find("Failed to parse resume server data (")) << notXML.c_str();
  EXPECT_NE(std::string::npos, notXML.View().find("): not xml <")) << notXML.c_str();
  const CStr otherRoot = CaughtFrom([&] {
                           request.StartResume(Script("otherroot").c_str(), "scripted resume", 1000, info);
                         }).GetErrorDetails();
  EXPECT_EQ(0u, otherRoot.View().find("Invalid resume server data (")) << otherRoot.c_str();
}

TEST_F(ScriptedManagedServer, StartUpdateRetries500sAndTransportFailuresAtOnce) {
  WriteAll(ObjectFile("scripted update"), std::string(10000, 'u'));
  struct Case {
    const char* label;
    const char* answers;
    InjectedFaults faults;
    int32_t code;  // 0: answers true
    bool result;
    size_t calls;
  } cases[] = {
      {"five 500s end in 9", "500", {}, ZVCode::xHTTPBadResult, false, 5},
      {"500s, then the reply", "500,500,ok", {}, 0, true, 3},
      {"403: false without another try", "403,ok", {}, 0, false, 1},
      {"time-outs and disconnections: the next try at once",
       "ok",
       {{0, kTimeout}, {1, kSend}, {2, kTimeout}, {3, kSend}},
       0,
       true,
       1},
      {"in the last try they are rethrown",
       "ok",
       {{0, kSend}, {1, kSend}, {2, kSend}, {3, kSend}, {4, kSend}},
       kSend,
       false,
       0},
      {"another failure is rethrown at once", "ok", {{0, kRecv}}, kRecv, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = Script(c.answers);
    faults = c.faults;
    UpdateInfo info;
    bool result = false;
    const ZVException e =
        CaughtOrNone([&] { result = request.StartUpdate(key.c_str(), "scripted update", info, &operation); });
    EXPECT_EQ(c.code, e.GetCode()) << e.GetErrorDetails().c_str();
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.calls, CallCount("startupdate", key));
    if (c.result) {
      EXPECT_EQ(10000, info.fileSize);
    }
  }
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(ScriptedManagedServer, GCStartRefusesRepliesWithoutASession) {
  struct Case {
    const char* answers;
    int32_t code;
    const char* details;
  } cases[] = {
      {"garbage", ZVCode::xXMLParseFailed, "Failed to parse GCStart XML: not xml <"},
      {"nosession", ZVCode::xBadXML, "GCStart XML missing sessionid: <gcstart><session>s1</session></gcstart>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    CStr session;
    const ZVException e = CaughtFrom([&] { request.GCStart(session, Script(c.answers).c_str(), "guid-2"); });
    EXPECT_EQ(c.code, e.GetCode());
    EXPECT_EQ(std::string(c.details), e.GetErrorDetails().c_str());
    EXPECT_TRUE(session.IsEmpty());
  }
}

struct ProgressLog {
  std::vector<int32_t> counts;
  ActiveOperation* operation = nullptr;
};

void RecordProgress(int32_t progress, void* context) {
  auto& log = *static_cast<ProgressLog*>(context);
  log.counts.push_back(progress);
  if (log.operation != nullptr) CopyProgress(-1, log.operation);
}

size_t CopyCalls() {
  const std::string calls = CallsLog();
  size_t n = 0;
  for (size_t at = calls.find("copy "); at != std::string::npos; at = calls.find("copy ", at + 1)) ++n;
  return n;
}

TEST_F(ManagedServer, CopyReportsTheProgressBytesAndFailsOnX) {
  WriteAll(ObjectFile("copy src"), "payload of the copy");
  ProgressLog log;
  request.CopyFileW("copy src", "copy dst", "X-Object-Meta-A: 1\r\n", RecordProgress, &log, nullptr);
  EXPECT_EQ(ReadAll(ObjectFile("copy dst")), "payload of the copy");
  ASSERT_FALSE(log.counts.empty());
  EXPECT_EQ(log.counts.back(), 4);  // ".." then ".." without "X"

  // A missing source: the stand-in answers "..X" each try; five tries, then 60.
  const size_t before = CopyCalls();
  ProgressLog failed;
  const ZVException e =
      CaughtFrom([&] { request.CopyFileW("never there", "copy dst2", nullptr, RecordProgress, &failed, nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xRemoteFileCopyFailed);
  EXPECT_GE(CopyCalls() - before, 5u);  // other tests may copy at the same time
  EXPECT_GE(std::count(failed.counts.begin(), failed.counts.end(), 3), 5);
  const std::string text = ZVException::GetSummary(e).c_str();
  EXPECT_EQ(text.find(kToken), std::string::npos) << text;
  EXPECT_EQ(text.find("tick"), std::string::npos) << text;
}

TEST_F(ManagedServer, CopyFromAnotherContainerUsesThatRequestForTheSource) {
  CFRequest other;
  other.SetAuthentication("store.invalid/v1/AUTH_o", "other-token", false);
  other.SetBucket("other box", true);
  WriteAll(StandInFile("objects", "/v1/AUTH_o/other box/src"), "from elsewhere");
  request.CopyFileW("src", "copied", nullptr, nullptr, nullptr, &other);
  EXPECT_EQ(ReadAll(ObjectFile("copied")), "from elsewhere");
}

TEST_F(ManagedServer, CancelledCopyStopsAtOnceWithCode37) {
  WriteAll(ObjectFile("cancelled src"), "payload");  // names of its own: tests run in parallel
  operation.cancelled = true;
  ProgressLog log;
  log.operation = &operation;
  EXPECT_EQ(CaughtFrom([&] {
              request.CopyFileW("cancelled src", "cancelled dst", nullptr, RecordProgress, &log, nullptr);
            }).GetCode(),
            ZVCode::xOperationAborted);
  EXPECT_EQ(log.counts.size(), 1u);  // 37 is not tried again
}

// S3 descriptors are texts only: no server is involved.
TEST(S3ServerDescriptors, ObjectURLAndKeyFormDifferByBucketStyle) {
  S3Request storage;
  storage.SetCredentials("AKID", "s3-secret-key");
  S3ZorvikServerRequest request;
  request.SetStorageRequest(&storage);

  storage.SetBucket("bucket/pre", true);
  EXPECT_EQ(request.GetObjectURL("a b/c").View(), "/bucket/pre/a%20b/c");
  EXPECT_EQ(request.GetResumeURL("a b/c").View(), "/bucket/pre/a+b%2fc");
  const std::string read = request.GetReadDescriptor("a b/c").c_str();
  EXPECT_EQ(read.rfind("/bucket/pre/a%20b/c\r\n", 0), 0u) << read;
  EXPECT_NE(read.find("Authorization: AWS AKID:"), std::string::npos);
  EXPECT_EQ(read.find("s3-secret-key"), std::string::npos);

  storage.SetBucket("bucket/pre", false);
  const std::string host = storage.GetHost().c_str();
  EXPECT_EQ(request.GetObjectURL("a b/c").View(), "http://" + host + "/pre/a%20b/c");
  EXPECT_EQ(request.GetResumeDescriptor("a b/c", 9).View(), "/pre/a+b%2fc\n9");
  ResumeInfo resume;
  const CStr frame = request.GetResumeFrame("k", "a b/c", resume, 5, nullptr);
  EXPECT_EQ((uint32_t{static_cast<uint8_t>(frame.c_str()[2])} << 8) | static_cast<uint8_t>(frame.c_str()[3]),
            frame.Length());
  EXPECT_NE(std::string(frame.c_str() + 4, frame.Length() - 4).find("0\n5\n/pre/k\nhttp://"), std::string::npos);
  const std::string upload = request.GetChunkUploadXML(3, "x").c_str();
  EXPECT_NE(upload.find("<path>http://" + host + "/pre/x</path><headers>Date: "), std::string::npos) << upload;
  EXPECT_EQ(upload.find_first_of("\r\n"), std::string::npos);
}

TEST_F(ManagedServer, ServerURLAndHost) {
  EXPECT_EQ(request.GetServerURL("/zorviktools/x", "a/b c").View(),
            "/zorviktools/x?loginticket=tick%2fet%201&bucketid=0&machinekey=a/b c");
  request.SetPlusServer(CStr("euro.example"));
  EXPECT_EQ(request.GetPlusServer().View(), ZorvikServerRequest::GetEuropeanPlusServer().View());
  EXPECT_EQ(CaughtFrom([&] { request.SetPlusServer(CStr()); }).GetCode(), ZVCode::xAssertFailed);
}

}  // namespace
