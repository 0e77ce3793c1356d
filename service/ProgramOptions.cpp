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

namespace {

// The port of "--servicePort=": decimal digits only, 1 to 65535; -1 else.
int32_t ParsePort(const char* text) {
  if (*text == 0) return -1;
  int32_t value = 0;
  for (const char* c = text; *c != 0; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    if (value > 65535) return -1;
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

const char* ModeSwitchName(int32_t mode) {
  switch (mode) {
    case kModeService:
      return "--service";
    case kModeStandalone:
      return "--standalone";
    default:
      return "--test";
  }
}

}  // namespace

bool ParseProgramOption(ProgramOptions& options, const char* word, CStr* problem) {
  auto misused = [&](const CStr& message) {
    if (problem != nullptr) *problem = message;
    return false;
  };
  int32_t mode = 0;
  if (std::strcmp(word, "--service") == 0 || std::strcmp(word, "--pseudoservice") == 0) {
    mode = kModeService;
  } else if (std::strcmp(word, "--standalone") == 0) {
    mode = kModeStandalone;
  } else if (std::strcmp(word, "--test") == 0) {
    mode = kModeTest;
  }
  if (mode != 0) {
    if (options.switchedMode != 0 && options.switchedMode != mode) {
      return misused(CStrFormat("\"%s\" conflicts with \"%s\": choose one way to run", word,
                                ModeSwitchName(options.switchedMode)));
    }
    options.switchedMode = mode;
    options.mode = mode;
    if (std::strcmp(word, "--pseudoservice") == 0) options.console = true;
  } else if (std::strcmp(word, "--localEndpoint") == 0) {
    options.localEndpoint = true;
  } else if (std::strcmp(word, "-d") == 0) {
    zorvikDebugLevel.store(5);
  } else if (std::strcmp(word, "-d0") == 0) {
    zorvikDebugLevel.store(4);
  } else if (const char* port = AfterPrefix(word, kServicePortPrefix)) {
    const int32_t value = ParsePort(port);
    if (value < 0) return misused(CStrFormat("--servicePort must be a number from 1 to 65535, not \"%s\"", port));
    options.servicePort = value;
  } else if (const char* settings = AfterPrefix(word, kSettingsPrefix)) {
    if (*settings == 0) return misused(CStr("--settings= needs a settings file"));
    if (std::strlen(settings) >= ProgramOptions::kMaxSettingsPath) {
      return misused(CStrFormat("--settings= path is longer than %d bytes", static_cast<int>(ProgramOptions::kMaxSettingsPath - 1)));
    }
    options.settingsPath = settings;
  } else if (const char* folder = AfterPrefix(word, kDataFolderPrefix)) {
    if (*folder == 0) return misused(CStr("--datadir= needs a folder"));
    options.dataFolder = folder;
  } else {
    return false;
  }
  return true;
}
