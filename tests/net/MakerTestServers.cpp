#include "MakerTestServers.h"

#include <strings.h>

#include <cstdlib>

#include "NetTestServers.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikHTTP.h"

namespace {

constexpr int32_t kControlTimeout = 10;

// The control port, from the folder of the fixture the test runs under.
int ControlPort() {
  static const int port = [] {
    for (const char* variable : {"ZORVIK_NET_SERVERS", "ZORVIK_SWIFT_PEER"}) {
      const char* folder = std::getenv(variable);
      if (folder == nullptr) continue;
      const auto values = ReadFixtureValues(std::string(folder) + "/maker/maker.env");
      const auto found = values.find("MAKER_CONTROL");
      if (found != values.end()) return std::atoi(found->second.c_str());
    }
    return 0;
  }();
  return port;
}

// One request to the control listener; fails the test unless it answers 200.
std::string Control(int32_t verb, const std::string& path, const std::string& body = std::string()) {
  ZorvikHTTP http;
  http.marksOffline = false;
  http.verboseTrace = false;
  ZorvikHTTPResult result;
  const CStr host = CStrFormat("127.0.0.1:%d", ControlPort());
  if (verb == ZorvikHTTP::kPost) {
    http.MakeRequestFromBuffer(result, false, host.c_str(), path.c_str(), nullptr, CStr(body.c_str()), nullptr, nullptr,
                               kControlTimeout);
  } else {
    http.MakeRequest(result, false, verb, host.c_str(), path.c_str(), nullptr, kControlTimeout);
  }
  EXPECT_EQ(result.status, 200) << path << ": " << result.body.c_str();
  return std::string(result.body.c_str(), result.body.Length());
}

std::string Query(const std::string& path) {
  const size_t mark = path.find('?');
  return mark == std::string::npos ? std::string() : path.substr(mark + 1);
}

bool FindParam(const std::string& path, const char* name, std::string& value) {
  const std::string query = Query(path);
  const std::string wanted = std::string(name) + "=";
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (pair.rfind(wanted, 0) == 0) {
      const CStr decoded = URLDecode(pair.c_str() + wanted.size(), true);
      value.assign(decoded.c_str(), decoded.Length());
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string RecordedRequest::Resource() const { return path.substr(0, path.find('?')); }

std::string RecordedRequest::Param(const char* name) const {
  std::string value;
  return FindParam(path, name, value) ? value : "<absent>";
}

bool RecordedRequest::HasParam(const char* name) const {
  std::string value;
  return FindParam(path, name, value);
}

std::string RecordedRequest::Header(const char* name) const {
  for (const auto& [header, value] : headers) {
    if (strcasecmp(header.c_str(), name) == 0) return value;
  }
  return std::string();
}

bool MakerSession::Available() { return ControlPort() != 0; }

MakerSession::MakerSession(const char* service, const std::string& stateJson) {
  port_ = std::atoi(Control(ZorvikHTTP::kPost, std::string("/session?service=") + service, stateJson).c_str());
  EXPECT_NE(port_, 0) << "no session for " << service;
}

MakerSession::~MakerSession() {
  if (port_ != 0) Control(ZorvikHTTP::kDelete, "/session/" + std::to_string(port_));
}

CStr MakerSession::Host() const { return CStrFormat("127.0.0.1:%d", port_); }

std::vector<RecordedRequest> MakerSession::Requests() const {
  const std::string text = Control(ZorvikHTTP::kGet, "/session/" + std::to_string(port_));
  ZXMLDocument document;
  std::vector<RecordedRequest> out;
  if (document.Parse(text.c_str(), false) != 1 || document.GetRoot() == nullptr) {
    ADD_FAILURE() << "bad request log: " << text;
    return out;
  }
  for (const ZXMLElement* e = document.GetRoot()->GetFirstChild(); e != nullptr; e = e->GetNextSibling()) {
    RecordedRequest request;
    request.method = e->GetAttribute("method", "");
    request.path = e->GetAttribute("path", "");
    request.note = e->GetAttribute("note", "");
    for (const ZXMLElement* part = e->GetFirstChild(); part != nullptr; part = part->GetNextSibling()) {
      if (std::string(part->GetName()) == "header") {
        request.headers.emplace_back(part->GetAttribute("name", ""), part->GetTextData());
      } else if (std::string(part->GetName()) == "body") {
        const CStr body = Base64Decode(part->GetTextData());
        request.body.assign(body.c_str(), body.Length());
      }
    }
    out.push_back(std::move(request));
  }
  return out;
}

void MakerSession::AddFaults(const std::string& faultsJson) {
  Control(ZorvikHTTP::kPost, "/session/" + std::to_string(port_) + "/faults", faultsJson);
}

void MakerSession::AddEvents(const std::string& channel, const std::string& eventsJson) {
  Control(ZorvikHTTP::kPost, "/session/" + std::to_string(port_) + "/events",
          "{\"channel\": \"" + channel + "\", \"events\": " + eventsJson + "}");
}

ServiceStandIns::ServiceStandIns(const std::string& accountsJson, const std::string& ticket,
                                 const std::string& optionsXml)
    : account("account", accountsJson),
      options("options", "{\"options\": \"" + optionsXml + "\"}"),
      reports("reports", "{\"ticket\": \"" + ticket + "\"}"),
      changes("events", R"({"key": "k", "channels": {}})"),
      updates("updates", "{}") {}

std::string ServiceStandIns::EndpointLines() const {
  const std::string optionsHost = options.Host().c_str();
  const std::string reportsHost = reports.Host().c_str();
  return "AccountServiceHost=" + std::string(account.Host().c_str()) + "\nSigningHost=" + optionsHost +
         "\nChangeNotificationHost=" + changes.Host().c_str() + "\nUpdateFeedHost=" + updates.Host().c_str() +
         "\nOnlineCheckHost=" + optionsHost + "\nManagedStorageHost=" + optionsHost + "\nReportHost=" + reportsHost +
         "\nEventHost=" + reportsHost + "\n";
}
