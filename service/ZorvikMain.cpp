// Program entry of both roles: the backup service and the monitor.
//
// For now the entry point only knows the command line; the service loop and
// the monitor arrive with their subsystems.
#include <cstdio>
#include <cstring>

#include "core/ZorvikPort.h"

namespace {

constexpr const char* kVersion = "3.23.0.0";

void PrintUsage(const char* program) {
  std::printf(
      "Zorvik Server %s\n"
      "Usage: %s [options]\n"
      "  --service            run as the backup service (daemon, foreground under systemd)\n"
      "  --pseudoservice      run the service loop on the console\n"
      "  --standalone         run the service inside the monitor's process\n"
      "  --servicePort=<n>    local port of the service (default 10909)\n"
      "  -d                   trace level 5\n"
      "  -d0                  trace level 4\n"
      "  --version            print the version and exit\n"
      "  --help               print this text and exit\n",
      kVersion, program);
}

}  // namespace

int main(int argc, char** argv) {
  InitializePort();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Zorvik Server %s\n", kVersion);
      return 0;
    }
  }
  PrintUsage(argc > 0 ? argv[0] : "zorvik");
  return 0;
}
