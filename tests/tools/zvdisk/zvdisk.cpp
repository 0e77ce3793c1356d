// zvdisk: builds the storage stack of one online disk from a settings file
// (the program's own settings format; its first disk) and answers one
// command about it. A tool for tests and for people looking at a disk by
// hand. ls, stat and get change nothing on the disk but what listing and
// reading change (the root object of a new disk, repairs a listing makes).
//
// Usage: zvdisk [options] <command> [arguments]
//   --settings FILE      the settings file (required)
//   --password TEXT      its password, when it is protected by one
//   --s3-endpoint HOST   the S3 endpoint ("name" or "name:port")
//   --ca FILE            a further CA certificate to trust
//   --cf-auth-url URL    the Cloud Files authentication service
//   --endpoints FILE     host settings in the service's "endpoints.conf"
//                        format (applied first; the switches above win)
//   --layout L           the layout, when the disk's name does not say it:
//                        adv, advcf, legacy or compat
//   --grace SECONDS      chkdsk on advanced disks: objects this much younger
//                        than the check's start are left alone (default
//                        3600)
//   --now SECONDS        the disk's clock (Unix seconds): the time a change
//                        archives an old version at, among others
//   --outage-limit SECONDS  mount: how long a request of the mount waits on
//                        a storage that moves no data (default 120)
//   --time-divisor N     mount: the stall limits and retry pauses of its
//                        requests divided by N (tests: a storage that never
//                        answers uses up the retries in moments)
//   --probe-interval-ms MS  mount: how often a request probes a storage that
//                        is out (default 5000)
// Commands:
//   ls PATH              one line per entry: kind (d or -), size, modified
//                        time (Unix seconds), name
//   stat PATH            the entry's fields, one "name=value" line each
//   get PATH [FILE]      the file's content to FILE or standard output
//   put FILE PATH        stores the local FILE as PATH (replacing a file;
//                        the entry's "mtime" becomes FILE's modification
//                        time, its other attributes stay)
//   mv SOURCE DEST       moves a file or folder (onto an existing folder:
//                        merged entry by entry)
//   cp SOURCE DEST       copies a file or folder
//   rm PATH              deletes a file or a folder with its contents
//   mkdir PATH           creates a folder and its missing parents
//   attr PATH [N=V ...]  sets the entry's attribute list to the pairs given
//   mount FOLDER         presents the disk as a drive at FOLDER (an empty
//                        folder, made when missing) in the foreground;
//                        prints "mounted FOLDER" once the drive is up and
//                        unmounts at SIGINT, SIGTERM or SIGHUP. The drive's
//                        copies live in a temporary folder, removed at the
//                        end or, after a crash, by the next mount (copies
//                        left unsaved go to "FailedUploads" first);
//                        "FailedUploads" lies beside the settings file
//   vault-ls             one line per backup vault's name record: vault GUID,
//                        configuration GUID, machine ID, computer name,
//                        time stamp (tab-separated)
//   chkdsk               runs the disk's consistency check and its repairs;
//                        prints the summary line "Consistency Check
//                        Complete (N issues found, M fixed)" and then
//                        "issues=N fixed=M files=F dirs=D"; each finding
//                        goes to standard error
//   convert              upgrades the settings' first disk (legacy) into
//                        its second (an advanced S3 disk), copying each file
//                        on the storage side; prints "files=N done=N
//                        failed=N finished=0|1"
// Exit status: 0 done, 1 the disk or the settings failed (the error on
// standard error), 2 usage.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "net/CFRequest.h"
#include "net/EndpointSettings.h"
#include "net/S3Request.h"
#include "net/ZorvikHTTP.h"
#include "onlinedisk/ZVFS.h"
#include "onlinedisk/ZVFSCache.h"
#include "onlinedisk/ZorvikAdvCF.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "onlinedisk/ZorvikCompat.h"
#include "onlinedisk/ZorvikConverter.h"
#include "onlinedisk/ZorvikLegacy.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

// Prints what the check reports, one line per finding, to standard error.
class FindingsToStderr : public ZorvikManagerEvents {
 public:
  void OnDebugPrint(const CStr&) override {}
  void OnException(int severity, const ZVException&, const CStr& message) override {
    std::fprintf(stderr, "%s: %s\n", severity >= 2 ? "error" : "info", message.c_str());
  }
  void OnClearException(uint32_t) override {}
};

int Usage() {
  std::fprintf(stderr,
               "usage: zvdisk --settings FILE [--password TEXT] [--s3-endpoint HOST] [--ca FILE]\n"
               "              [--cf-auth-url URL] [--endpoints FILE] [--layout adv|advcf|legacy|compat]\n"
               "              [--grace SECONDS] [--now SECONDS] [--outage-limit SECONDS]\n"
               "              [--time-divisor N] [--probe-interval-ms MS]\n"
               "              COMMAND [ARGUMENTS]\n"
               "commands: ls PATH, stat PATH, get PATH [FILE], put FILE PATH, mv SOURCE DEST,\n"
               "          cp SOURCE DEST, rm PATH, mkdir PATH, attr PATH [NAME=VALUE ...], vault-ls,\n"
               "          chkdsk, convert\n");
  return 2;
}

// "" and "/" are the root; a trailing "/" is dropped.
CStr DiskPath(const std::string& text) {
  std::string path = text;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return CStr(path.c_str());
}

void PrintEntry(const DirectoryEntry& entry) {
  std::printf("%c %lld %lld %s\n", entry.isDirectory ? 'd' : '-', static_cast<long long>(entry.fileSize),
              static_cast<long long>(entry.modifiedTime), entry.GetBaseName());
}

void PrintStat(const DirectoryEntry& entry) {
  std::printf("name=%s\ntype=%s\nsize=%lld\nmodified=%lld\nmarker=%s\n",
              entry.fileName != nullptr ? entry.fileName : "", entry.isDirectory ? "dir" : "file",
              static_cast<long long>(entry.fileSize), static_cast<long long>(entry.modifiedTime),
              entry.marker != nullptr ? entry.marker : "");
  const CStr& attributes = entry.attributes;
  uint32_t at = 0;
  while (at < attributes.Length()) {
    const char* name = attributes.c_str() + at;
    const char* value = name + std::strlen(name) + 1;
    std::printf("attr.%s=%s\n", name, value);
    at = static_cast<uint32_t>(value + std::strlen(value) + 1 - attributes.c_str());
  }
}

void WriteOut(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  if (std::fwrite(data, 1, length, static_cast<FILE*>(progress.context)) != length) {
    ZV_THROW(xFileWriteFailed, "%s", "Cannot write the output");
  }
}

bool ReadIn(char* buffer, uint32_t& count, uint32_t maximum, void* context) {
  FILE* in = static_cast<FILE*>(context);
  count = static_cast<uint32_t>(std::fread(buffer, 1, maximum, in));
  if (count == 0 && std::ferror(in) != 0) ZV_THROW(xFileReadFailed, "%s", "Cannot read the input");
  return count > 0;
}

// The layers of the two simple layouts; null for another name.
std::unique_ptr<ZorvikBulk> MakeSimpleLayout(const std::string& layout) {
  if (layout == "legacy") return std::make_unique<ZorvikLegacy>();
  if (layout == "compat") return std::make_unique<ZorvikCompat>();
  return nullptr;
}

// The upgrade of the first disk (legacy) into the second (advanced, S3),
// as the manager's upgrade task runs it: the check counts the files, then
// the converter copies them.
int RunConvert(GlobalConfig& global) {
  BucketConfig* from = global.buckets.GetHead();
  BucketConfig* to = from != nullptr ? global.buckets.Next(from) : nullptr;
  if (to == nullptr) ZV_THROW(xInvalidSettingsData, "%s", "convert needs two online disks in the settings");
  ZorvikLegacy source;
  source.SetInitialConfiguration(from, nullptr, nullptr);
  ZorvikAdvS3 destination;
  destination.SetInitialConfiguration(to, nullptr, nullptr);
  int32_t issues = 0, fixed = 0, files = 0, directories = 0;
  source.RunConsistencyCheck(issues, fixed, files, directories);
  ZorvikConverter converter(&source, &destination);
  converter.Convert(files);
  std::printf("files=%d done=%d failed=%d finished=%d\n", files, converter.filesDone.load(),
              converter.filesFailed.load(), converter.finished.load() ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

constexpr const char* kMountFolderPrefix = "zvdisk-mount-";

// Removes the temporary folders of mounts whose program is gone (killed):
// their unsaved copies go to serviceFolder's "FailedUploads" first.
void RemoveStaleMountFolders(ZorvikAPI* disk, const std::string& serviceFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(fs::temp_directory_path(), error)) {
    const std::string name = item.path().filename().string();
    struct stat info {};
    if (name.rfind(kMountFolderPrefix, 0) != 0 || lstat(item.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    FILE* record = std::fopen((item.path() / "pid").c_str(), "r");
    if (record == nullptr) continue;
    long pid = 0;
    const bool read = std::fscanf(record, "%ld", &pid) == 1;
    std::fclose(record);
    if (!read || pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    try {
      ZVFSCache recovered(CStr((item.path() / "disk").c_str()), CStr(serviceFolder.c_str()), disk);
    } catch (ZVException& e) {
      std::fprintf(stderr, "zvdisk: cannot recover %s: %s\n", item.path().c_str(), e.GetErrorDetails().c_str());
      continue;
    }
    fs::remove_all(item.path(), error);
  }
}

// Serves the disk at folder until a stop signal; the drive's copies live in
// a temporary folder removed afterwards.
// The mount's bound and the seams of its timing; 0: the drive's default.
struct MountTiming {
  int64_t outageLimitMs = 0;
  int32_t timeDivisor = 0;
  int64_t probeIntervalMs = -1;
};

int RunMount(ZorvikAPI* disk, const BucketConfig& bucket, int32_t bucketType, const std::string& folder,
             const std::string& serviceFolder, const MountTiming& timing) {
  RemoveStaleMountFolders(disk, serviceFolder);
  std::string cache = (std::filesystem::temp_directory_path() / (std::string(kMountFolderPrefix) + "XXXXXX")).string();
  if (mkdtemp(cache.data()) == nullptr) ZV_THROW(xFileWriteFailed, "Cannot make %s", cache.c_str());
  if (FILE* record = std::fopen((cache + "/pid").c_str(), "w")) {
    std::fprintf(record, "%ld\n", static_cast<long>(getpid()));
    std::fclose(record);
  }
  // Blocked before the drive's threads start, so only sigwait sees them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  int result = 0;
  {
    ZVFS drive(CStr("zvdisk"), bucket.accountType.GetNumber(), bucketType, CStr((cache + "/disk").c_str()),
               CStr(serviceFolder.c_str()), disk);
    if (timing.outageLimitMs > 0) drive.SetOutageLimitMs(timing.outageLimitMs);
    if (timing.timeDivisor > 0) drive.SetTimeDivisor(timing.timeDivisor);
    if (timing.probeIntervalMs >= 0) drive.SetProbeIntervalMs(timing.probeIntervalMs);
    drive.Mount(CStr(folder.c_str()));
    std::printf("mounted %s\n", folder.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
    drive.Unmount();
    result = drive.IsMounted() ? 1 : 0;
  }
  std::error_code ignored;
  std::filesystem::remove_all(cache, ignored);
  return result;
}

int Run(const std::map<std::string, std::string>& options, const std::vector<std::string>& words) {
  if (options.count("endpoints") != 0) {
    EndpointSettings::Load(CStr(options.at("endpoints").c_str()), false).ApplyNetSettings();
  }
  if (options.count("ca") != 0) ZorvikHTTP::SetExtraCAFile(CStr(options.at("ca").c_str()));
  if (options.count("s3-endpoint") != 0) S3Request::SetS3Endpoint(CStr(options.at("s3-endpoint").c_str()));
  if (options.count("cf-auth-url") != 0) CFRequest::SetAuthURL(CStr(options.at("cf-auth-url").c_str()));
  const char* password = options.count("password") != 0 ? options.at("password").c_str() : nullptr;
  std::error_code ignored;
  const std::filesystem::path settings = std::filesystem::absolute(options.at("settings"), ignored);
  std::unique_ptr<GlobalConfig> global(ZorvikConfigFile::LoadGlobalConfigFromFile(password, false, settings.c_str()));
  if (global == nullptr) ZV_THROW(xFileOpenFailed, "No settings in %s", options.at("settings").c_str());
  BucketConfig* bucket = global->buckets.GetHead();
  if (bucket == nullptr) ZV_THROW(xInvalidSettingsData, "%s", "The settings hold no online disk");
  if (words[0] == "convert") return RunConvert(*global);

  std::string layout = options.count("layout") != 0 ? options.at("layout") : "";
  if (layout.empty()) {
    const int32_t type = GetBucketTypeFromName(bucket->bucketName.GetValue().c_str(),
                                               bucket->accessKey.GetValue().c_str(), bucket->accountType.GetNumber());
    layout = type == btAdv ? "adv" : type == btAdvCF ? "advcf" : "";
  }
  std::unique_ptr<ZorvikBulk> disk;
  if (layout == "adv") {
    disk = std::make_unique<ZorvikAdvS3>();
  } else if (layout == "advcf") {
    disk = std::make_unique<ZorvikAdvCF>();
  } else if ((disk = MakeSimpleLayout(layout)) == nullptr) {
    ZV_THROW(xNotSupported, "%s", "zvdisk knows --layout adv, advcf, legacy and compat");
  }
  if (options.count("now") != 0) {
    const int64_t now = std::strtoll(options.at("now").c_str(), nullptr, 10);
    ZorvikBaseTiming timing;
    timing.now = [now] { return now; };
    disk->SetTiming(timing);
  }
  disk->SetInitialConfiguration(bucket, nullptr, nullptr);
  if (auto* advanced = dynamic_cast<ZorvikAdv*>(disk.get()); advanced != nullptr && options.count("grace") != 0) {
    advanced->SetConsistencyGracePeriod(std::strtoll(options.at("grace").c_str(), nullptr, 10));
  }

  const std::string& command = words[0];
  if (command == "mount") {
    const int32_t bucketType = layout == "adv" ? 2 : layout == "advcf" ? 3 : layout == "legacy" ? 1 : 0;
    auto number = [&](const char* name, int64_t absent) {
      return options.count(name) != 0 ? std::strtoll(options.at(name).c_str(), nullptr, 10) : absent;
    };
    MountTiming mountTiming;
    mountTiming.outageLimitMs = number("outage-limit", 0) * 1000;
    mountTiming.timeDivisor = static_cast<int32_t>(number("time-divisor", 0));
    mountTiming.probeIntervalMs = number("probe-interval-ms", -1);
    const int result =
        RunMount(disk.get(), *bucket, bucketType, words[1], settings.parent_path().string(), mountTiming);
    disk->Shutdown();
    return result;
  }
  const CStr path = words.size() > 1 ? DiskPath(words[1]) : CStr();
  if (command == "put") {
    FILE* in = std::fopen(words[1].c_str(), "rb");
    if (in == nullptr) ZV_THROW(xFileOpenFailed, "Cannot open %s", words[1].c_str());
    std::fseek(in, 0, SEEK_END);
    const int64_t size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    // A changed file gets a new "mtime" (what folder sync compares); the
    // entry's other attributes stay.
    struct stat local {};
    CStr attributes;
    if (DirectoryEntryPtr existing{disk->GetDirectoryEntry(DiskPath(words[2]))}) attributes = existing->attributes;
    attributes.RemoveAttribute("md5");  // the old content's
    attributes.SetAttributeInt64("mtime", fstat(fileno(in), &local) == 0 ? static_cast<int64_t>(local.st_mtime)
                                                                         : static_cast<int64_t>(std::time(nullptr)));
    try {
      disk->WriteFile(DiskPath(words[2]), size, ReadIn, in, true, true, &attributes, nullptr, nullptr, 0, nullptr);
    } catch (ZVException&) {
      std::fclose(in);
      throw;
    }
    std::fclose(in);
  } else if (command == "mv" || command == "cp") {
    disk->CopyMovePath(path, DiskPath(words[2]), true, command == "mv", true, 0);
  } else if (command == "rm") {
    disk->Delete(path, 0, nullptr);
  } else if (command == "mkdir") {
    disk->CreateDirectoryRecursive(path, 0);
  } else if (command == "attr") {
    CStr attributes;
    for (size_t i = 2; i < words.size(); ++i) {
      const size_t equals = words[i].find('=');
      if (equals == std::string::npos) ZV_THROW(xNotSupported, "Not NAME=VALUE: %s", words[i].c_str());
      attributes.SetAttribute(words[i].substr(0, equals).c_str(), words[i].substr(equals + 1).c_str());
    }
    disk->SetFileAttributesW(path, attributes, 0);
  } else if (command == "vault-ls") {
    std::unique_ptr<BackupVaultInfoList> vaults(disk->GetBackupVaultList());
    for (BackupVaultInfo* vault = vaults->GetHead(); vault != nullptr; vault = vaults->Next(vault)) {
      std::printf("%s\t%s\t%s\t%s\t%lld\n", vault->backupGUID.c_str(), vault->configGUID.c_str(),
                  vault->machineID.c_str(), vault->computerName.c_str(), static_cast<long long>(vault->timeStamp));
    }
  } else if (command == "chkdsk") {
    int32_t issues = 0, fixed = 0, files = 0, directories = 0;
    FindingsToStderr findings;
    ZorvikProcessSinks::SetApplicationEvents(&findings);
    try {
      disk->RunConsistencyCheck(issues, fixed, files, directories);
    } catch (ZVException&) {
      ZorvikProcessSinks::SetApplicationEvents(nullptr);
      throw;
    }
    ZorvikProcessSinks::SetApplicationEvents(nullptr);
    std::printf("Consistency Check Complete (%d issues found, %d fixed)\n", issues + fixed, fixed);
    std::printf("issues=%d fixed=%d files=%d dirs=%d\n", issues, fixed, files, directories);
  } else if (command == "ls") {
    bool exists = false;
    std::unique_ptr<DirectoryList> list(disk->GetDirectoryListing(path, &exists));
    if (!exists) ZV_THROW(xInvalidDirectory, "No such folder: %!", path);
    for (DirectoryEntry* entry = list->GetHead(); entry != nullptr; entry = entry->next) PrintEntry(*entry);
  } else if (command == "stat") {
    DirectoryEntryPtr entry(disk->GetDirectoryEntry(path));
    if (entry == nullptr) ZV_THROW(xFileNotFound, "No such entry: %!", path);
    PrintStat(*entry);
  } else if (command == "get") {
    FILE* out = stdout;
    if (words.size() > 2) {
      out = std::fopen(words[2].c_str(), "wb");
      if (out == nullptr) ZV_THROW(xFileOpenFailed, "Cannot open %s", words[2].c_str());
    }
    try {
      disk->ReadFile(path, WriteOut, out, true, true, 0);
    } catch (ZVException&) {
      if (out != stdout) std::fclose(out);
      throw;
    }
    if (out != stdout && std::fclose(out) != 0) ZV_THROW(xFileWriteFailed, "Cannot write %s", words[2].c_str());
  }
  std::fflush(stdout);
  disk->Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return Usage();
      options[word.substr(2)] = argv[++i];
    } else {
      words.push_back(word);
    }
  }
  static const char* const kOptions[] = {"settings",    "password",     "s3-endpoint",  "ca",
                                         "cf-auth-url", "endpoints",    "layout",       "grace",
                                         "now",         "outage-limit", "time-divisor", "probe-interval-ms"};
  for (const auto& [name, value] : options) {
    bool known = false;
    for (const char* option : kOptions) known = known || name == option;
    if (!known) return Usage();
  }
  if (options.count("settings") == 0 || words.empty()) return Usage();
  // Each command's smallest and largest number of words, itself included.
  static const std::map<std::string, std::pair<size_t, size_t>> kCommands = {
      {"ls", {2, 2}}, {"stat", {2, 2}}, {"get", {2, 3}},   {"put", {3, 3}},      {"mv", {3, 3}},
      {"cp", {3, 3}}, {"rm", {2, 2}},   {"mkdir", {2, 2}}, {"attr", {2, 10000}}, {"vault-ls", {1, 1}},
      {"convert", {1, 1}}, {"chkdsk", {1, 1}}, {"mount", {2, 2}}};
  const auto known = kCommands.find(words[0]);
  if (known == kCommands.end() || words.size() < known->second.first || words.size() > known->second.second) {
    return Usage();
  }
  try {
    return Run(options, words);
  } catch (const ZVException& e) {
    std::fprintf(stderr, "zvdisk: error %d %s: %s\n", e.GetCode(), e.GetCodeString().c_str(),
                 e.GetErrorDetails().c_str());
    return 1;
  }
}
