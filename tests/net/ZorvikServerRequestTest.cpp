// The managed-storage server requests against the stand-in of the fixture
// net_servers (listener MANAGED, tests/support/managed_storage_server.py),
// which keeps its objects in a local folder. Descriptors here have the Cloud
// Files form; the stand-in finds objects by their URL path.
#include "net/ZorvikServerRequest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "NetTestServers.h"
#include "core/MD5Digest.h"
#include "core/ZorvikUtil.h"
#include "onlinedisk/ActiveOperation.h"
#include "support/CaughtException.h"

namespace {

const char* const kBase = "https://store.invalid/v1/AUTH_t/box/";
const char* const kHeaders = "X-Storage-Token: tok\r\n";

CStr ObjectURL(const char* name) { return CStrFormat("%s%!", kBase, URLEncode(name, false, false)); }

// Descriptors of the Cloud Files form over a fixed container.
class TestServerRequest : public ZorvikServerRequest {
 public:
  void CopyFileW(const char*, const char*, const char*, CopyProgressCallback, void*, BaseStorageRequest*) override {}
  CStr GetReadDescriptor(const char* name) override { return CStrFormat("%!\r\n%s", ObjectURL(name), kHeaders); }
  CStr GetWriteDescriptor(const char* name, const UpdateInfo& info, int64_t size, const char*) override {
    return CStrFormat("%!\n%lld\n%!\n%s", info.updateKey, size, ObjectURL(name), kHeaders);
  }
  CStr GetResumeURL(const char* key) override { return ObjectURL(key); }
  CStr GetResumeDescriptor(const char* key, int64_t size) override {
    return CStrFormat("%!\n%lld", ObjectURL(key), size);
  }
  CStr GetResumeFrame(const char* key, const char* name, const ResumeInfo& info, int64_t size,
                      const char*) override {
    CStr frame = CStrFormat("0000%lld\n%lld\n%!\n%!\n%s", info.resumeOffset, size, ObjectURL(key), ObjectURL(name),
                            kHeaders);
    const uint32_t n = frame.Length();
    const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                            static_cast<char>(n)};
    std::memcpy(frame.Reserve(n), length, 4);
    frame.ReleaseBuffer(static_cast<int32_t>(n));
    return frame;
  }
  CStr GetChunkUploadXML(int64_t chunkID, const char* name) override {
    return CStrFormat("<upload><chunkid>%lld</chunkid><path>%!</path><headers>%!</headers></upload>", chunkID,
                      XMLEncode(ObjectURL(name).c_str()), XMLEncode(kHeaders));
  }
  CStr GetChunkDownloadXML(const char* name, const char* instructions) override {
    return CStrFormat("<download><path>%!</path><headers>%!</headers><instructions>%!</instructions></download>",
                      XMLEncode(ObjectURL(name).c_str()), XMLEncode(kHeaders), XMLEncode(instructions));
  }
};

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
    request.SetPlusServer(NetTestServers::Get().Host("MANAGED"));
    request.SetLoginTicket(CStr("tick/et 1"));
    request.GetHTTP().SetRetrySleep([](uint32_t) {});
    request.SetSleep([](uint32_t) {});
  }

  TestServerRequest request;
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

TEST_F(ManagedServer, ServerURLAndHost) {
  EXPECT_EQ(request.GetServerURL("/zorviktools/x", "a/b c").View(),
            "/zorviktools/x?loginticket=tick%2fet%201&bucketid=0&machinekey=a/b c");
  request.SetPlusServer(CStr("euro.example"));
  EXPECT_EQ(request.GetPlusServer().View(), ZorvikServerRequest::GetEuropeanPlusServer().View());
  EXPECT_EQ(CaughtFrom([&] { request.SetPlusServer(CStr()); }).GetCode(), ZVCode::xAssertFailed);
}

}  // namespace
