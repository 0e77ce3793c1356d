// Peak-memory measurement for the benchmarks: how far the resident memory of
// a child process rises while it does one piece of work.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// Resident KiB of this process now (VmRSS) or at its peak (VmHWM).
inline long StatusKiB(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) kib = std::strtol(line + length, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// How far the resident memory of a child process rises over what it has
// when it starts work: the child first gives the parent's free heap back
// to the system and resets its peak, so that memory the parent freed
// earlier does not hide the work's own. -1 when the child failed.
template <class Work>
double PeakMiB(Work work) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    malloc_trim(0);
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear != nullptr) {
      std::fputs("5", clear);  // resets VmHWM to VmRSS
      std::fclose(clear);
    }
    const long before = StatusKiB("VmRSS:");
    work();
    const long rise = StatusKiB("VmHWM:") - before;
    ssize_t written = write(channel[1], &rise, sizeof rise);
    _exit(written == sizeof rise ? 0 : 1);
  }
  close(channel[1]);
  long rise = -1024;
  if (child > 0) {
    if (read(channel[0], &rise, sizeof rise) != sizeof rise) rise = -1024;
    waitpid(child, nullptr, 0);
  }
  close(channel[0]);
  return static_cast<double>(rise) / 1024.0;
}

}  // namespace bench
