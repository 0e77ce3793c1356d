#include "UpdateFeedStandIn.h"

#include <cstdlib>
#include <sstream>

#include "NetTestServers.h"
#include "net/ZorvikHTTP.h"

namespace {

// One request to the control paths of the PLAIN listener; the body of a 200
// answer, else empty.
std::string FeedControl(int32_t verb, const CStr& path, const std::string& body = std::string()) {
  ZorvikHTTP http;
  http.marksOffline = false;
  ZorvikHTTPResult result;
  const CStr host = NetTestServers::Get().Host("PLAIN");
  if (verb == ZorvikHTTP::kPost) {
    http.MakeRequestFromBuffer(result, false, host.c_str(), path.c_str(), nullptr, CStr(body), nullptr, nullptr, 10);
  } else {
    http.MakeRequest(result, false, verb, host.c_str(), path.c_str(), nullptr, 10);
  }
  return result.status == 200 ? std::string(result.body.View()) : std::string();
}

}  // namespace

UpdateFeedStandIn::UpdateFeedStandIn(const std::string& scenarioJSON) {
  if (!NetTestServers::Get().Available()) return;
  port_ = std::atoi(FeedControl(ZorvikHTTP::kPost, "/updatefeed_new", scenarioJSON).c_str());
}

UpdateFeedStandIn::~UpdateFeedStandIn() {
  if (port_ > 0) FeedControl(ZorvikHTTP::kPost, CStrFormat("/updatefeed_close?port=%d", port_));
}

CStr UpdateFeedStandIn::Host() const { return CStrFormat("127.0.0.1:%d", port_); }

std::vector<std::string> UpdateFeedStandIn::Requests() const {
  std::vector<std::string> lines;
  std::istringstream log(FeedControl(ZorvikHTTP::kGet, CStrFormat("/updatefeed_log?port=%d", port_)));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

int UpdateFeedStandIn::CountOf(const std::string& path) const {
  int count = 0;
  for (const std::string& line : Requests()) {
    const size_t start = line.find(' ') + 1;
    const std::string target = line.substr(start, line.find('?', start) - start);
    if (target == path) ++count;
  }
  return count;
}

std::string InstallerBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}
