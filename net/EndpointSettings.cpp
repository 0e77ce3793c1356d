#include "net/EndpointSettings.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/ZVException.h"
#include "net/CFRequest.h"
#include "net/QuibbetClientSingleton.h"
#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "net/ZVWebServices.h"
#include "net/ZorvikHTTP.h"
#include "net/ZorvikOnlineCheck.h"
#include "net/ZorvikUpdateCheck.h"

namespace {

constexpr const char* kKnownKeys[] = {
    "S3Endpoint",         "CloudFilesAuthURL",  "CAFile",         "AccountServiceHost",
    "SigningHost",        "ChangeNotificationHost", "UpdateFeedHost", "OnlineCheckHost",
    "ManagedStorageHost", "ManagedStorageHostCloudFiles", "ReportHost", "EventHost", "SupportSiteHost",
    // Limits of the service (applied by the service).
    "TraceFileMaxBytes", "RequestMaxBytes", "CallMemoryMaxBytes",
};

bool IsKnownKey(const std::string& key) {
  for (const char* known : kKnownKeys) {
    if (key == known) return true;
  }
  return false;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

EndpointSettings EndpointSettings::Parse(const std::string& text, const char* sourceName) {
  EndpointSettings settings;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const size_t equals = trimmed.find('=');
    const std::string key = equals == std::string::npos ? trimmed : Trim(trimmed.substr(0, equals));
    const std::string value = equals == std::string::npos ? std::string() : Trim(trimmed.substr(equals + 1));
    const char* problem = equals == std::string::npos ? "not Key=Value"
                          : !IsKnownKey(key)          ? "unknown key"
                          : value.empty()             ? "empty value"
                          : settings.values_.count(key) != 0 ? "key given twice"
                                                             : nullptr;
    if (problem != nullptr) {
      ZV_THROW(xInvalidSettingsData, "%s line %d: %s (\"%s\")", sourceName, number, problem, key.c_str());
    }
    settings.values_.emplace(key, CStr(value.c_str()));
  }
  return settings;
}

EndpointSettings EndpointSettings::Load(const CStr& path, bool optional) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) {
    if (optional && errno == ENOENT) return EndpointSettings();
    ZV_THROW(xFileOpenFailed, "Cannot read %s", path.c_str());
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path.c_str());
}

const CStr* EndpointSettings::Find(const char* key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? nullptr : &found->second;
}

void EndpointSettings::ApplyNetSettings() const {
  if (const CStr* v = Find("S3Endpoint")) S3Request::SetS3Endpoint(*v);
  if (const CStr* v = Find("CloudFilesAuthURL")) CFRequest::SetAuthURL(*v);
  if (const CStr* v = Find("CAFile")) ZorvikHTTP::SetExtraCAFile(*v);
  if (const CStr* v = Find("AccountServiceHost")) ZVWebServices::SetAccountServiceHost(*v);
  if (const CStr* v = Find("SigningHost")) RemoteRequestSigner::SetDefaultSigningHost(*v);
  if (const CStr* v = Find("ChangeNotificationHost")) QuibbetClientSingleton::SetEventServerHost(*v);
  if (const CStr* v = Find("UpdateFeedHost")) ZorvikUpdater::SetUpdateFeedHost(*v);
  if (const CStr* v = Find("OnlineCheckHost")) ZorvikOnlineCheck::SetOnlineCheckHost(*v);
  if (const CStr* v = Find("SupportSiteHost")) ZVWebServices::SetSupportSiteHost(*v);
  const CStr* s3 = Find("ManagedStorageHost");
  const CStr* cf = Find("ManagedStorageHostCloudFiles");
  if (s3 != nullptr || cf != nullptr) {
    ZVWebServices::SetDefaultManagedStorageHosts(s3 != nullptr ? *s3 : CStr(ZVWebServices::kDefaultManagedStorageHost),
                                                 cf != nullptr ? *cf : CStr(ZVWebServices::kDefaultManagedStorageHostCloudFiles));
  }
}
