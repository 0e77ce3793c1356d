#include "service/ProgramOptions.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikTrace.h"
#include "net/QuibbetClientSingleton.h"
#include "net/ZXRHTTPTransport.h"

namespace {

constexpr const char* kServicePortPrefix = "--servicePort=";
constexpr const char* kSettingsPrefix = "--settings=";
constexpr const char* kDataFolderPrefix = "--datadir=";

// The text after prefix when word starts with it, else null.
const char* AfterPrefix(const char* word, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return std::strncmp(word, prefix, length) == 0 ? word + length : nullptr;
}

}  // namespace

void SetDefaultProgramOptions(ProgramOptions& options, bool runningFromUSB, const CStr& executableFolder) {
  options = ProgramOptions{};
  if (runningFromUSB) {
    options.mode = kModeStandalone;
    options.settingsPath = executableFolder + ProgramOptions::kMarkerSettingsFileName;
  }
}

void InitProgramOptions(ProgramOptions& options) {
  InitializePort();
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  curl_global_init(CURL_GLOBAL_ALL);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // Calls to a service on this machine go over its local HTTP endpoint.
  SetLocalTransportFactory(&ZXRHTTPTransport::Create);
  SetDefaultProgramOptions(options, IsRunningFromUSB(), GetExecutableDirectory());
}

void CleanupProgram() {
  QuibbetClientSingleton::Get().Stop();
  curl_global_cleanup();
  ERR_clear_error();
  ShutdownSSLThreadLocks();
}

bool ParseProgramOption(ProgramOptions& options, const char* word) {
  if (std::strcmp(word, "--service") == 0) {
    options.mode = kModeService;
  } else if (std::strcmp(word, "--pseudoservice") == 0) {
    options.mode = kModeService;
    options.console = true;
  } else if (std::strcmp(word, "--standalone") == 0) {
    options.mode = kModeStandalone;
  } else if (std::strcmp(word, "--test") == 0) {
    options.mode = kModeTest;
  } else if (std::strcmp(word, "--localEndpoint") == 0) {
    options.localEndpoint = true;
  } else if (std::strcmp(word, "-d") == 0) {
    zorvikDebugLevel.store(5);
  } else if (std::strcmp(word, "-d0") == 0) {
    zorvikDebugLevel.store(4);
  } else if (const char* port = AfterPrefix(word, kServicePortPrefix)) {
    options.servicePort = static_cast<int32_t>(std::strtol(port, nullptr, 10));
  } else if (const char* settings = AfterPrefix(word, kSettingsPrefix)) {
    if (std::strlen(settings) >= ProgramOptions::kMaxSettingsPath) return false;
    options.settingsPath = settings;
  } else if (const char* folder = AfterPrefix(word, kDataFolderPrefix)) {
    if (*folder == 0) return false;
    options.dataFolder = folder;
  } else {
    return false;
  }
  return true;
}
