// The real program run as a service in a child process: a temporary data
// folder of its own ("--datadir"), standard output and error kept in files
// beside it, and waits bounded in time for a status, for the exit, for a
// line of standard error (every bound times the test time scale,
// TestTimeScale.h). The child never inherits systemd's variables
// unless a test sets them, so a test run under systemd behaves like one from
// a shell.
//
// ZORVIK_PROGRAM (the built program's path) must be defined by the suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/CStr.h"
#include "service/ServiceStatusFile.h"
#include "support/TestTimeScale.h"
#include "support/ZorvikTempFolder.h"

extern char** environ;

class ServiceProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // A fresh data folder; nothing runs yet.
  ServiceProcess() : dataFolder_(root_.Join("data")) {}
  // Kills a child still running.
  ~ServiceProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  const CStr& DataFolder() const { return dataFolder_; }
  CStr StatusFilePath() const { return ServiceStatusFilePath(dataFolder_); }
  // A file below the process's own temporary folder (settings, sockets).
  CStr Join(const char* name) const { return root_.Join(name); }

  // Runs the program with args, plus "--datadir=<folder>" unless
  // withDataFolder is false, and the extra "NAME=value" environment entries
  // (replacing inherited ones of the same names). False when it cannot start.
  bool Start(std::vector<std::string> args, const std::vector<std::string>& environment = {},
             bool withDataFolder = true) {
    if (withDataFolder) args.push_back(std::string("--datadir=") + dataFolder_.c_str());
    std::vector<std::string> words{ZORVIK_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    env_ = environment;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!IsReplaced(*e)) envp.push_back(*e);
    }
    for (std::string& entry : env_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const CStr out = Join("stdout.txt");
    const CStr err = Join("stderr.txt");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, ZORVIK_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = -1;
    return spawned == 0;
  }

  // Waits until the status file holds code and text; false after timeout.
  bool WaitForStatus(int32_t code, const char* text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return WaitUntil(timeout, [&] {
      int64_t modified = 0;
      int32_t fileCode = 0, port = 0;
      CStr fileText;
      return ReadServiceStatusFileAt(StatusFilePath(), modified, fileCode, fileText, port) && fileCode == code &&
             fileText == text;
    });
  }

  // Waits until standard error holds part.
  bool WaitForError(const char* part, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return WaitUntil(timeout, [&] { return StandardError().find(part) != std::string::npos; });
  }

  bool Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }
  // The running child's process id (-1 when none runs).
  pid_t Pid() const { return pid_; }

  // False once the child has ended; its exit code is then kept for
  // WaitForExit.
  bool IsRunning() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

  // The exit code once the child ended; -1 after the timeout (the child is
  // then killed) or when it ended by a signal.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (pid_ <= 0) return exitCode_;
    int status = 0;
    const bool ended = WaitUntil(timeout, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    exitCode_ = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
  }

  // Start, then WaitForExit: for runs that end by themselves.
  int Run(std::vector<std::string> args, const std::vector<std::string>& environment = {},
          bool withDataFolder = true) {
    return Start(std::move(args), environment, withDataFolder) ? WaitForExit() : -1;
  }

  std::string StandardOutput() const { return ReadWholeFile(root_.Join("stdout.txt")); }
  std::string StandardError() const { return ReadWholeFile(root_.Join("stderr.txt")); }

  // Polls check every 20 ms until it holds or timeout (times the test time
  // scale) passed.
  template <typename Check>
  static bool WaitUntil(std::chrono::milliseconds timeout, Check check) {
    const auto deadline = Clock::now() + ScaledLimit(timeout);
    while (true) {
      if (check()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // Inherited entries the child does not get: those the test sets, the test
  // builds' hooks, and systemd's, which would make "--service" believe it
  // runs under systemd.
  bool IsReplaced(const char* entry) const {
    for (const char* systemd :
         {"NOTIFY_SOCKET=", "INVOCATION_ID=", "ZORVIK_TEST_CLOCK_OFFSET=", "ZORVIK_TEST_HOLD_UPLOAD="}) {
      if (std::strncmp(entry, systemd, std::strlen(systemd)) == 0) return true;
    }
    for (const std::string& own : env_) {
      const size_t nameLength = own.find('=') + 1;
      if (std::strncmp(entry, own.c_str(), nameLength) == 0) return true;
    }
    return false;
  }

  ZorvikTempFolder root_;
  CStr dataFolder_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};
