#include "net/EndpointSettings.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "core/ZVException.h"
#include "core/ZorvikOwnFiles.h"
#include "net/CFRequest.h"
#include "net/QuibbetClientSingleton.h"
#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "net/ZVWebServices.h"
#include "net/ZorvikHTTP.h"
#include "net/ZorvikOnlineCheck.h"
#include "net/ZorvikUpdateCheck.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

constexpr const char* kKnownKeys[] = {
    "S3Endpoint",         "CloudFilesAuthURL",  "CAFile",         "AccountServiceHost",
    "SigningHost",        "ChangeNotificationHost", "UpdateFeedHost", "OnlineCheckHost",
    "ManagedStorageHost", "ManagedStorageHostCloudFiles", "ReportHost", "EventHost", "SupportSiteHost",
    "ManagedStorageDomain",
    // Limits of the service (applied by the service).
    "TraceFileMaxBytes", "RequestMaxBytes", "CallMemoryMaxBytes",
};

// The biggest settings file read (a few lines are expected).
constexpr size_t kMaxFileBytes = 1 << 20;

bool IsPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long port = std::strtol(text.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535;
}

// host[:port]: a name or address of letters, digits, ".", "-", "_", or a
// bracketed IPv6 address; no scheme, path or blank.
bool IsHostAndPort(const std::string& value) {
  std::string host = value;
  std::string port;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos || close == 1) return false;
    port = host.substr(close + 1);
    if (!port.empty() && (port[0] != ':' || !IsPort(port.substr(1)))) return false;
    host = host.substr(1, close - 1);
    return host.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    if (!IsPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  return host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") == std::string::npos;
}

bool IsHttpURL(const std::string& value) {
  CURLU* url = curl_url();
  bool good = url != nullptr && curl_url_set(url, CURLUPART_URL, value.c_str(), 0) == CURLUE_OK;
  if (good) {
    char* scheme = nullptr;
    char* host = nullptr;
    good = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
           curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
           (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) && host[0] != 0;
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(url);
  return good;
}

// The problem with a known key's value, or null.
const char* ValueProblem(const std::string& key, const std::string& value) {
  // The service's limits are numbers the service checks as it applies them.
  if (key.size() > 8 && key.compare(key.size() - 8, 8, "MaxBytes") == 0) return nullptr;
  if (key == "CloudFilesAuthURL") return IsHttpURL(value) ? nullptr : "not an http or https URL";
  if (key == "CAFile") return value[0] == '/' ? nullptr : "not an absolute path";
  if (key == "ManagedStorageDomain") {
    return IsHostAndPort(value[0] == '.' ? value.substr(1) : value) ? nullptr : "not a domain[:port]";
  }
  return IsHostAndPort(value) ? nullptr : "not host[:port]";
}

// Reads the file: a regular file of this user that no other user can write,
// opened without following a link and without blocking on anything else at
// its path.
std::string ReadRegularFile(const CStr& path, bool optional, bool& missing) {
  missing = false;
  CStr problem;
  const int fd = OpenOwnFile(path, O_RDONLY, 0, &problem);
  if (fd < 0) {
    if (optional && errno == ENOENT) {
      missing = true;
      return std::string();
    }
    ZV_THROW(xFileOpenFailed, "%s %s", path.c_str(), problem.c_str());
  }
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < kMaxFileBytes) {
    text.append(buffer, static_cast<size_t>(n));
  }
  const int error = errno;
  close(fd);
  if (n < 0) ZV_THROW(xFileOpenFailed, "Cannot read %s: %s", path.c_str(), std::strerror(error));
  if (text.size() >= kMaxFileBytes) ZV_THROW(xFileOpenFailed, "Cannot read %s: larger than 1 MiB", path.c_str());
  return text;
}

// A key as a message may show it: letters and digits only, and not long.
// Anything else on a line is never repeated (the line could come from a
// file the reader was not meant to see).
bool IsShowableKey(const std::string& key) {
  if (key.empty() || key.size() > 40) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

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
                                                             : ValueProblem(key, value);
    if (problem != nullptr) {
      if (equals != std::string::npos && IsShowableKey(key)) {
        ZV_THROW(xInvalidSettingsData, "%s line %d: %s (\"%s\")", sourceName, number, problem, key.c_str());
      }
      ZV_THROW(xInvalidSettingsData, "%s line %d: %s", sourceName, number, problem);
    }
    settings.values_.emplace(key, CStr(value.c_str()));
  }
  return settings;
}

EndpointSettings EndpointSettings::Load(const CStr& path, bool optional) {
  bool missing = false;
  const std::string text = ReadRegularFile(path, optional, missing);
  if (missing) return EndpointSettings();
  EndpointSettings settings = Parse(text, path.c_str());
  if (const CStr* ca = settings.Find("CAFile")) {
    const int fd = open(ca->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    const bool regular = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0) close(fd);
    if (!regular) {
      ZV_THROW(xFileOpenFailed, "%s: CAFile %s is not a readable file", path.c_str(), ca->c_str());
    }
  }
  return settings;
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
  if (const CStr* v = Find("ManagedStorageDomain")) {
    SetHelperServerDomain((*v)[0] == '.' ? *v : CStr(".") + *v);
  }
  const CStr* s3 = Find("ManagedStorageHost");
  const CStr* cf = Find("ManagedStorageHostCloudFiles");
  if (s3 != nullptr || cf != nullptr) {
    ZVWebServices::SetDefaultManagedStorageHosts(s3 != nullptr ? *s3 : CStr(ZVWebServices::kDefaultManagedStorageHost),
                                                 cf != nullptr ? *cf : CStr(ZVWebServices::kDefaultManagedStorageHostCloudFiles));
  }
}
