// The manager's software updates and the settings it publishes for the
// product's other programs on the machine.
//
// An update is installed only when the installer the update check
// downloaded carries a signature that verifies against the configured
// public key; every other newer build is reported with its download address.
// The installer runs as "dpkg -i <file>", started without a shell and not
// waited for.
//
// The sync-overlay and public-sharing switches go to the machine's registry
// store under "SOFTWARE\Zorvik"; failures there are silent.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikRegistryStore.h"
#include "manager/ZorvikManager.h"
#include "net/ZorvikUpdateCheck.h"

extern char** environ;

namespace {

constexpr const char* kProgramKey = "SOFTWARE\\Zorvik";
constexpr const char* kPublicSharingKey = "SOFTWARE\\Zorvik\\PublicSharing";

// Starts the program and reaps it on a thread of its own when it ends; 0 or
// the errno of the failed start.
int SpawnDetached(const std::vector<CStr>& arguments) {
  if (arguments.empty()) return EINVAL;
  std::vector<CStr> owned(arguments);
  std::vector<char*> argv;
  for (CStr& argument : owned) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (started != 0) return started;
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

RegistryValue Flag(bool enabled) {
  RegistryValue value;
  value.type = kRegistryTypeString;
  value.text = enabled ? "1" : "0";
  return value;
}

}  // namespace

// --- updates ---------------------------------------------------------------------

void ZorvikManager::OnUpdateMessage(int32_t kind, const CStr& text) {
  if (kind == kInformation) return;
  // The checker's kinds are information and error; its errors are reported
  // as errors.
  const int32_t severity = kind == kError ? 2 : kind;
  const ZVException report(ZVCode::xUpdateCheckInfo, __FILE__, __LINE__, "ZorvikManager::OnUpdateMessage",
                           "xUpdateCheckInfo", "%!", text);
  ZREPORT(3, severity, report, "%!", text);
}

void ZorvikManager::OnUpdateAvailable(int32_t /*version*/, const CStr& title, const CStr& downloadURL,
                                      const CStr& localFile) {
  // Called on the update check's thread: its feed fields are settled.
  HandleAvailableUpdate(title, downloadURL, localFile, updater_.GetSignature());
}

void ZorvikManager::HandleAvailableUpdate(const CStr& title, const CStr& downloadURL, const CStr& localFile,
                                          const CStr& signature) {
  // The two settings are copied under the lock: a SetConfig on another
  // thread may replace the configuration meanwhile.
  bool install = false;
  CStr publicKey;
  {
    ZFastMutexLock hold(*this);
    if (configuration_ == nullptr) return;
    install = configuration_->enableUpdateInstall.GetValue() && !localFile.IsEmpty();
    publicKey = configuration_->updatePublicKey.GetValue();
  }
  if (install && VerifyUpdateSignature(localFile, signature, publicKey)) {
    const ZVException starting(ZVCode::xSoftwareUpdateAvailable, __FILE__, __LINE__,
                               "ZorvikManager::OnUpdateAvailable", "xSoftwareUpdateAvailable",
                               "Starting installation from %!", localFile);
    ZREPORT(3, 0, starting, "A new version of Zorvik Server Dazived is being installed: %!", title);
    try {
      StartUpdateInstall(localFile);
    } catch (ZVException& e) {
      ZREPORT(3, 2, e, "Failed to install software update");
    }
    return;
  }
  if (install) ZTRACE(2, "The update installer's signature does not verify; it is not run: %!", localFile);
  const ZVException available(ZVCode::xSoftwareUpdateAvailable, __FILE__, __LINE__,
                              "ZorvikManager::OnUpdateAvailable", "xSoftwareUpdateAvailable",
                              "You can download it from %!", downloadURL);
  ZREPORT(3, 0, available, "A new version of Zorvik Server Dazived is available: %!", title);
}

void ZorvikManager::StartUpdateInstall(const CStr& installerPath) {
  const std::vector<CStr> argv{CStr("dpkg"), CStr("-i"), installerPath};
  const int failure = environment_.spawnProcess ? environment_.spawnProcess(argv) : SpawnDetached(argv);
  if (failure != 0) {
    ZV_THROW(xStartUpdateFailed, "Failed to start the update installer: %! (%d)", FormatSystemError(failure),
             failure);
  }
}

// --- the registry settings --------------------------------------------------------------

void ZorvikManager::SetIconOverlays(bool enabled) {
  ZorvikRegistryStore& store = ZorvikRegistryStore::For(RegistryRoot::kLocalMachine);
  if (!store.KeyExists(kProgramKey)) store.CreateKey(kProgramKey);
  store.SetValue(kProgramKey, "EnableIconOverlays", Flag(enabled));
}

void ZorvikManager::SetPublicSharing(bool enabled) {
  ZFastMutexLock hold(*this);
  ZorvikRegistryStore& store = ZorvikRegistryStore::For(RegistryRoot::kLocalMachine);
  // Written afresh, so that the values of disks that are gone go too.
  if (store.KeyExists(kPublicSharingKey)) store.DeleteKey(kPublicSharingKey);
  if (!store.CreateKey(kPublicSharingKey)) return;
  store.SetValue(kPublicSharingKey, "PublicSharingEnabled", Flag(enabled));
  if (configuration_ == nullptr) return;
  for (BucketConfig* bucket = configuration_->buckets.GetHead(); bucket != nullptr;
       bucket = configuration_->buckets.Next(bucket)) {
    // A disk without a drive has no value: an empty name would be the key's
    // own default value.
    const CStr drive(bucket->networkDrive.Setting(GetPlatform()).GetValue());
    if (!drive.IsEmpty()) store.SetValue(kPublicSharingKey, drive.c_str(), Flag(true));
  }
}
