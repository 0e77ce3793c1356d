// Runs a piece of a test in a child process whose address space may grow by
// a given number of bytes only, so that a memory regression fails the test
// (the child dies or reports a refused allocation) instead of swapping.
//
// AddressSanitizer reserves terabytes of address space for its shadow, so
// under it the limit cannot be set: MemoryLimitEnforced() says so, and such
// tests check their own accounting (arena bytes) instead.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVIK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZORVIK_TEST_SANITIZED 1
#endif
#endif

inline bool MemoryLimitEnforced() {
#ifdef ZORVIK_TEST_SANITIZED
  return false;
#else
  return true;
#endif
}

// The process's address space in bytes (VmSize), 0 when unknown.
inline int64_t AddressSpaceBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  int64_t kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmSize:", 7) == 0) kib = std::strtoll(line + 7, nullptr, 10);
  }
  std::fclose(status);
  return kib * 1024;
}

// Forks; the child may grow its address space by extraBytes beyond what it
// has at the start, runs body and exits with its answer. The child's exit
// code, or 128 + the signal that ended it, or -1 when no child could be made.
inline int RunWithMemoryLimit(int64_t extraBytes, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const auto bytes = static_cast<rlim_t>(AddressSpaceBytes() + extraBytes);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
    int answer = 98;
    try {
      answer = body();
    } catch (...) {
      answer = 97;
    }
    _exit(answer);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
