// Program entry of both roles: the backup service and the monitor.
//
// For now the entry point knows the command line and checks what every role
// needs before it starts (the password cipher); the service loop and the
// monitor arrive with their subsystems. Exit codes: 0 done, 1 cannot run
// (a role not built yet, the cipher unavailable), 2 a bad command line.
#include <cstdio>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"

namespace {

constexpr const char* kVersion = "3.23.0.0";

constexpr int kExitDone = 0;
constexpr int kExitCannotRun = 1;
constexpr int kExitBadCommandLine = 2;

void PrintUsage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "Zorvik Server %s\n"
               "Usage: %s [options]\n"
               "  --service            run as the backup service (daemon, foreground under systemd)\n"
               "  --pseudoservice      run the service loop on the console\n"
               "  --standalone         run the service inside the monitor's process\n"
               "  --servicePort=<n>    local port of the service (default 10909)\n"
               "  -d                   trace level 5\n"
               "  -d0                  trace level 4\n"
               "  --test               check that the program can start, then exit\n"
               "  --version            print the version and exit\n"
               "  --help               print this text and exit\n",
               kVersion, program);
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "zorvik";
  const char* role = nullptr;  // the role switch given, or null for the monitor
  bool selfTest = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      PrintUsage(stdout, program);
      return kExitDone;
    }
    if (std::strcmp(word, "--version") == 0) {
      std::printf("Zorvik Server %s\n", kVersion);
      return kExitDone;
    }
    if (std::strcmp(word, "--service") == 0 || std::strcmp(word, "--pseudoservice") == 0 ||
        std::strcmp(word, "--standalone") == 0) {
      role = word;
    } else if (std::strcmp(word, "--test") == 0) {
      selfTest = true;
    } else if (std::strcmp(word, "-d") == 0 || std::strcmp(word, "-d0") == 0 || std::strcmp(word, "-f") == 0 ||
               StartsWith(word, "--servicePort=")) {
      // Read by the roles themselves once they are built.
    } else {
      std::fprintf(stderr, "%s: unknown option \"%s\"\n", program, word);
      PrintUsage(stderr, program);
      return kExitBadCommandLine;
    }
  }

  InitializePort();
  // Settings, envelopes and older files are read and written with the
  // password cipher: without it a role would lose secrets, so none starts.
  try {
    InitializeSecurityUtil();
  } catch (const ZVException& e) {
    std::fprintf(stderr,
                 "%s: cannot start: the password cipher is not available (%d: %s) Install OpenSSL's \"legacy\" "
                 "provider, or point OPENSSL_MODULES at the folder that holds it.\n",
                 program, e.GetCode(), e.GetErrorDetails().c_str());
    return kExitCannotRun;
  }
  if (selfTest) return kExitDone;

  std::fprintf(stderr, "%s: %s is not available in this build yet.\n", program,
               role == nullptr ? "the monitor" : role);
  return kExitCannotRun;
}
