// Users, special folders and privileges over the account database, the XDG
// user-dirs file and the resolver.
#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr std::string_view kServiceUserSuffix = "serviceuser";
constexpr const char* kConfigFolderName = ".config";
constexpr std::string_view kHomeVariable = "$HOME";
constexpr size_t kPasswdBufferSize = 16 * 1024;
constexpr size_t kMaxPasswdBufferSize = 1024 * 1024;
constexpr size_t kMaxUserDirsFileSize = 64 * 1024;
constexpr size_t kDottedAddressSize = 16;
constexpr char kDomainSeparator = '\\';
constexpr char kQuote = '"';
constexpr char kEscape = '\\';
constexpr char kComment = '#';

struct SpecialFolder {
  int number;
  const char* userDirsKey;    // empty: the user-dirs file does not name it
  const char* wellKnownName;  // below the home folder; empty: none
};

constexpr SpecialFolder kSpecialFolders[] = {
    {kFolderDesktop, "XDG_DESKTOP_DIR", "Desktop"},
    {kFolderPersonal, "XDG_DOCUMENTS_DIR", "Documents"},
    {kFolderMyPictures, "XDG_PICTURES_DIR", "Pictures"},
    {kFolderMyMusic, "XDG_MUSIC_DIR", "Music"},
    {kFolderMyVideo, "XDG_VIDEOS_DIR", "Videos"},
    {kFolderFonts, "", ".local/share/fonts"},
    {kFolderFavorites, "", ""},
    {kFolderAppData, "", ".config"},
    {kFolderLocalAppData, "", ".local/share"},
};

const SpecialFolder* FindSpecialFolder(int number) {
  for (const SpecialFolder& folder : kSpecialFolders) {
    if (folder.number == number) return &folder;
  }
  return nullptr;
}

// --- the account database ---------------------------------------------------------------

struct Account {
  uint32_t uid = 0;
  CStr name;
  CStr home;
};

struct PasswdFileSetting {
  std::mutex lock;
  CStr path;
};

PasswdFileSetting& ThePasswdFileSetting() {
  static PasswdFileSetting setting;
  return setting;
}

CStr PasswdFilePath() {
  PasswdFileSetting& setting = ThePasswdFileSetting();
  std::lock_guard<std::mutex> guard(setting.lock);
  return setting.path;
}

Account ToAccount(const passwd& entry) {
  Account account;
  account.uid = static_cast<uint32_t>(entry.pw_uid);
  account.name = entry.pw_name;
  account.home = entry.pw_dir;
  return account;
}

// Calls visit(account) in the database's order until it returns true;
// whether it did.
template <class Visit>
bool ForEachAccount(Visit visit) {
  std::vector<char> buffer(kPasswdBufferSize);
  passwd entry;
  passwd* found = nullptr;
  const CStr file = PasswdFilePath();
  if (!file.IsEmpty()) {
    FILE* stream = OpenFileUTF8(file.c_str(), "r");
    if (stream == nullptr) return false;
    bool stopped = false;
    while (!stopped && fgetpwent_r(stream, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      stopped = visit(ToAccount(entry));
    }
    std::fclose(stream);
    return stopped;
  }
  // The database's walk is state of the process: one walk at a time.
  static std::mutex walkLock;
  std::lock_guard<std::mutex> guard(walkLock);
  setpwent();
  bool stopped = false;
  while (!stopped && getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    stopped = visit(ToAccount(entry));
  }
  endpwent();
  return stopped;
}

// One lookup of the database (getpwuid_r, getpwnam_r), its buffer grown
// while it is too small.
template <class Lookup>
bool LookUpInDatabase(Lookup lookup, Account* account) {
  passwd entry;
  passwd* found = nullptr;
  for (size_t size = kPasswdBufferSize; size <= kMaxPasswdBufferSize; size *= 4) {
    std::vector<char> buffer(size);
    const int err = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE) continue;
    if (err != 0 || found == nullptr) return false;
    *account = ToAccount(entry);
    return true;
  }
  return false;
}

bool FindAccountById(uint32_t uid, Account* account) {
  if (PasswdFilePath().IsEmpty()) {
    return LookUpInDatabase(
        [uid](passwd* entry, char* buffer, size_t size, passwd** found) {
          return getpwuid_r(static_cast<uid_t>(uid), entry, buffer, size, found);
        },
        account);
  }
  return ForEachAccount([&](const Account& candidate) {
    if (candidate.uid != uid) return false;
    *account = candidate;
    return true;
  });
}

bool FindAccountByName(const char* name, Account* account) {
  if (PasswdFilePath().IsEmpty()) {
    return LookUpInDatabase(
        [name](passwd* entry, char* buffer, size_t size, passwd** found) {
          return getpwnam_r(name, entry, buffer, size, found);
        },
        account);
  }
  return ForEachAccount([&](const Account& candidate) {
    if (!(candidate.name == name)) return false;
    *account = candidate;
    return true;
  });
}

// An account id: decimal digits only, below the "no id" value.
bool ParseAccountId(const char* sid, uint32_t* uid) {
  if (sid == nullptr || *sid == 0) return false;
  const char* end = sid + std::strlen(sid);
  const auto [at, error] = std::from_chars(sid, end, *uid);
  return error == std::errc() && at == end && *sid >= '0' && *sid <= '9' && *uid != UINT32_MAX;
}

bool FindAccount(const char* sid, Account* account) {
  uint32_t uid = 0;
  return ParseAccountId(sid, &uid) && FindAccountById(uid, account);
}

bool IsUserAccount(const Account& account) {
  return account.uid >= kFirstUserAccountId && account.uid <= kLastUserAccountId && !account.name.IsEmpty() &&
         !account.name.View().ends_with(kServiceUserSuffix);
}

bool IsExistingFolder(const CStr& path) {
  const uint32_t attributes = GetFileAttributesUTF8(path.c_str());
  return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory) != 0;
}

// --- the user-dirs file -----------------------------------------------------------------------

CStr UserConfigFolder(const Account& account) {
  if (account.uid == static_cast<uint32_t>(geteuid())) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == kPathSeparator) return CStr(configHome);
  }
  return JoinPath(account.home, kConfigFolderName, true);
}

std::string ReadSmallFile(const CStr& path) {
  std::string text;
  FILE* stream = OpenFileUTF8(path.c_str(), "rb");
  if (stream == nullptr) return text;
  text.resize(kMaxUserDirsFileSize);
  text.resize(std::fread(text.data(), 1, text.size(), stream));
  std::fclose(stream);
  return text;
}

// The unquoted value of `key="..."` in the file's text; false when the key is
// not there or its value is not one quoted text.
bool FindQuotedValue(std::string_view text, std::string_view key, std::string* value) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == kComment || !line.starts_with(key) || line.size() <= key.size() ||
        line[key.size()] != '=') {
      continue;
    }
    line.remove_prefix(key.size() + 1);
    if (line.empty() || line.front() != kQuote) return false;
    value->clear();
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == kQuote) return true;
      if (line[i] == kEscape && i + 1 < line.size()) ++i;
      value->push_back(line[i]);
    }
    return false;
  }
  return false;
}

CStr WithoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == kPathSeparator) path.remove_suffix(1);
  return CStr(path);
}

}  // namespace

// --- accounts ---------------------------------------------------------------------------------

void SetPasswdFilePath(const CStr& path) {
  PasswdFileSetting& setting = ThePasswdFileSetting();
  std::lock_guard<std::mutex> guard(setting.lock);
  setting.path = path;
}

CStr GetCurrentUserSID() { return CStrFormat("%u", static_cast<uint32_t>(geteuid())); }

void EnumerateUserProfileSIDs(ZorvikStringArray& sids) {
  std::set<uint32_t> listed;
  ForEachAccount([&](const Account& account) {
    if (IsUserAccount(account) && IsExistingFolder(account.home) && listed.insert(account.uid).second) {
      sids.Add(CStrFormat("%u", account.uid));
    }
    return false;
  });
}

bool IsUserAccountSID(const char* sid) {
  Account account;
  return FindAccount(sid, &account) && IsUserAccount(account);
}

CStr LookupAccountBySID(const char* sid, bool /*withDomain*/) {
  Account account;
  return FindAccount(sid, &account) ? account.name : CStr();
}

// The local security authority of a domain does not exist here.
bool IsDomainMember() { return false; }

bool IsUserAdministrator() { return geteuid() == 0; }

bool GetQualifiedUsername(const char* userName, CStr& result) {
  result.Empty();
  Account account;
  if (userName == nullptr || !FindAccountByName(userName, &account)) return false;
  const std::string_view name(userName);
  const size_t separator = name.find(kDomainSeparator);
  if (separator == std::string_view::npos) {
    result = GetComputerNameUTF8();
    result.Append(kDomainSeparator);
    result.Append(userName);
  } else {
    result = CStr(name);
  }
  return true;
}

CStr GetUserProfilePath(const char* sid) {
  Account account;
  return FindAccount(sid, &account) ? account.home : CStr();
}

// --- special folders -------------------------------------------------------------------------

CStr GetShellFolderValueName(int folder) {
  const SpecialFolder* found = FindSpecialFolder(folder);
  return found == nullptr ? CStr() : CStr(found->userDirsKey);
}

CStr GetWellKnownFolderName(int folder) {
  const SpecialFolder* found = FindSpecialFolder(folder);
  return found == nullptr ? CStr() : CStr(found->wellKnownName);
}

CStr ReadUserShellFolder(const char* valueName, const char* sid) {
  Account account;
  if (valueName == nullptr || *valueName == 0 || !FindAccount(sid, &account) || account.home.IsEmpty()) return CStr();
  std::string value;
  const std::string text = ReadSmallFile(JoinPath(UserConfigFolder(account), kUserDirsFileName, true));
  if (!FindQuotedValue(text, valueName, &value)) return CStr();
  std::string_view path(value);
  if (!path.empty() && path.front() == kPathSeparator) return WithoutTrailingSeparators(path);
  if (!path.starts_with(kHomeVariable)) return CStr();
  path.remove_prefix(kHomeVariable.size());
  if (!path.empty() && path.front() != kPathSeparator) return CStr();
  while (!path.empty() && path.front() == kPathSeparator) path.remove_prefix(1);
  const CStr relative = WithoutTrailingSeparators(path);
  // "$HOME/" switches the folder off; the file is the user's, so its names
  // must stay below the home folder.
  if (relative.IsEmpty() || !IsSafeRelativePath(relative)) return CStr();
  return JoinPath(account.home, relative.c_str(), true);
}

CStr GuessUserSpecialFolder(int folder, const char* sid) {
  const CStr name = GetWellKnownFolderName(folder);
  const CStr profile = GetUserProfilePath(sid);
  if (name.IsEmpty() || profile.IsEmpty()) return CStr();
  ZTRACE(5, "User (%s) profile path found: %!", sid, profile);
  const CStr path = JoinPath(profile, name.c_str(), true);
  if (IsExistingFolder(path)) return path;
  ZTRACE(5, "User special folder not found: %!", path);
  return CStr();
}

CStr GetSpecialFolderByUserUTF8(int folder, const char* sid) {
  ZV_ASSERT(0 != sid);
  const SpecialFolder* found = FindSpecialFolder(folder);
  if (found == nullptr) return CStr();
  if (*found->userDirsKey != 0) {
    ZTRACE(5, "Try reading special folder (%s)...", found->userDirsKey);
    const CStr path = ReadUserShellFolder(found->userDirsKey, sid);
    if (!path.IsEmpty()) return path;
  }
  ZTRACE(5, "Try guessing special folder (%s) from a well-known path...", found->wellKnownName);
  return GuessUserSpecialFolder(folder, sid);
}

// Registry hives do not exist on this system (see the header).
bool MountUserProfileHive(const char* /*sid*/) { return false; }
bool UnmountUserProfileHive(const char* /*sid*/) { return false; }
bool IsUserHiveLoaded(const char* sid) { return !GetUserProfilePath(sid).IsEmpty(); }

// --- privileges, logons, shares -------------------------------------------------------------

// Privileges of a process token do not exist on this system.
bool EnablePrivilege(const char16_t* /*privilegeName*/) { return false; }

// Logons of other users for network shares are not supported on this system.
bool ImpersonateUserUTF8(const char* /*user*/, const char* /*password*/) { return false; }

// Network shares ("\\server\share") are not supported on this system.
int NetAddConnectionUTF8(const char* sharePath, const char* /*user*/, const char* /*password*/) {
  ZTRACE(5, "Network share not supported: %s", sharePath == nullptr ? "" : sharePath);
  return kNetworkShareNotSupported;
}

// --- hosts ----------------------------------------------------------------------------------------

bool GetHostIPAddress(const char* hostName, char* output) {
  ZV_ASSERT(0 != hostName && 0 != output);
  in_addr address{};
  if (inet_pton(AF_INET, hostName, &address) == 1) {
    inet_ntop(AF_INET, &address, output, kDottedAddressSize);
    return address.s_addr != 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  const int err = getaddrinfo(hostName, nullptr, &hints, &results);
  if (err != 0 || results == nullptr) ZV_THROW(xDNSLookupFailed, "DNS Error Code: %d", err);
  address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
  freeaddrinfo(results);
  inet_ntop(AF_INET, &address, output, kDottedAddressSize);
  return address.s_addr != 0;
}
