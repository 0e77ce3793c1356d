#include "SwiftPeer.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "NetTestServers.h"
#include "core/MD5Digest.h"
#include "core/ZorvikUtil.h"
#include "support/RunCommand.h"

SwiftPeer::SwiftPeer() {
  const char* folder = std::getenv("ZORVIK_SWIFT_PEER");
  if (folder == nullptr) return;
  folder_ = folder;
  values_ = ReadFixtureValues(folder_ + "/peer.env");
}

const SwiftPeer& SwiftPeer::Get() {
  static const SwiftPeer peer;
  return peer;
}

CStr SwiftPeer::Endpoint() const { return CStrFormat("127.0.0.1:%s", Value("PROXY").c_str()); }

std::string SwiftPeer::Value(const char* name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::string() : found->second;
}

std::string SwiftPeer::RunClient(const std::string& command, const std::vector<std::string>& arguments) const {
  std::vector<std::string> words = {"/usr/bin/python3", Value("S3_CLIENT"), command, Value("PROXY"), CAFile()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunCommand(std::move(words));
}

std::vector<std::string> SwiftPeer::RunOps(const char* client, const std::vector<std::string>& ops) const {
  std::vector<std::string> words = {"/usr/bin/python3", Value(client), "ops", Value("PROXY"), CAFile()};
  words.insert(words.end(), ops.begin(), ops.end());
  const std::string output = RunCommand(std::move(words));
  if (output.rfind("exit ", 0) == 0) return {output};
  std::vector<std::string> lines;
  for (size_t start = 0; start < output.size();) {
    const size_t end = output.find('\n', start);
    lines.push_back(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return lines;
}

std::string HexText(const std::string& bytes) {
  const CStr hex = HexEncode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(hex.c_str(), hex.Length());
}

std::string Content(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return out;
}

void S3PeerTest::SetUp() {
  savedCA_ = ZorvikHTTP::GetExtraCAFile();
  REQUIRE_SWIFT_PEER();
  ZorvikHTTP::SetExtraCAFile(CStr(peer.CAFile().c_str()));
  S3Request::SetS3Endpoint(peer.Endpoint());
  Configure(request, peer.Value("BUCKET"));
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  prefix_ = std::string(test->name()) + "-" + std::to_string(getpid()) + "/";
}

void S3PeerTest::TearDown() {
  CFRequest::SetAuthURL(CStr());
  ZorvikHTTP::SetExtraCAFile(savedCA_);
  S3Request::SetS3Endpoint(S3Request::kDefaultS3Endpoint);
}

void S3PeerTest::EnsureBucket(const char* bucketName) {
  S3Request maker;
  Configure(maker, bucketName);
  try {
    maker.CreateAndSetBucket(bucketName, nullptr);
  } catch (const ZVException&) {
    // made by an earlier test of this peer
  }
}

void S3PeerTest::Configure(S3Request& r, const std::string& bucketName) {
  r.SetCredentials(peer.Value("S3_ACCESS_KEY").c_str(), peer.Value("S3_SECRET_KEY").c_str());
  r.SetBucket(bucketName.c_str(), true);
  r.GetHTTP().SetRetrySleep(waits.Sleeper());
  r.SetBandwidthReporter(&reporter);
}

std::string S3PeerTest::Write(S3Request& r, const std::string& key, const std::string& content,
                              const char* headers) {
  TextSource source(content);
  CStr etag;
  r.WriteFile(key.c_str(), static_cast<int64_t>(content.size()), ZorvikHTTP::ReadFromBuffer, &source.buffer, false,
              headers, &etag);
  return etag.c_str();
}

void S3PeerTest::ConfigureCF(CFRequest& r) {
  CFRequest::SetAuthURL(CStrFormat("https://%!/auth/v1.0", peer.Endpoint()));
  r.Authenticate(peer.Value("SWIFT_USER").c_str(), peer.Value("SWIFT_KEY").c_str(), false);
  r.SetBucket(peer.Value("BUCKET").c_str(), true);
  r.GetHTTP().SetRetrySleep(waits.Sleeper());
  r.SetDeleteRetrySleep(waits.Sleeper());
  r.SetBandwidthReporter(&reporter);
}

std::string S3PeerTest::WriteCF(CFRequest& r, const std::string& key, const std::string& content) {
  TextSource source(content);
  CStr etag;
  r.WriteFile(key.c_str(), static_cast<int64_t>(content.size()), ZorvikHTTP::ReadFromBuffer, &source.buffer, false,
              nullptr, &etag);
  return etag.c_str();
}

CollectedRead S3PeerTest::Read(S3Request& r, const std::string& key, int64_t offset) {
  CollectedRead read;
  r.ReadFile(key.c_str(), CollectReadData, CollectReadHeaders, &read, offset);
  return read;
}
