// The program run as a child process: what its command line answers and how
// it refuses to start without the password cipher.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/ZorvikPort.h"
#include "support/ZorvikTempFolder.h"
#include "support/TestTimeScale.h"

extern char** environ;

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program with the arguments and, when given, one more environment
// variable; collects both outputs. Bounded by 20 s (the program answers at
// once; a hang fails the test instead of stalling it).
Outcome RunProgram(const std::vector<std::string>& args, const char* extraEnvironment = nullptr) {
  std::vector<std::string> words{ZORVIK_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string extra = extraEnvironment != nullptr ? extraEnvironment : "";
  const std::string replaced = extra.substr(0, extra.find('=') + 1);  // "NAME=", or empty
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    // systemd's variables would make "--service" believe it runs under systemd.
    if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) == 0 || std::strncmp(*e, "INVOCATION_ID=", 14) == 0) continue;
    if (replaced.empty() || std::strncmp(*e, replaced.c_str(), replaced.size()) != 0) envp.push_back(*e);
  }
  if (!extra.empty()) envp.push_back(extra.data());
  envp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  Outcome outcome;
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, ZORVIK_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned == 0) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
      if (poll(fds, 2, 200) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    if (open > 0) kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  return outcome;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(ZorvikMain, CommandLineAnswers) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* onOut;  // a part of standard output, or null for none at all
    const char* onErr;  // a part of standard error, or null for none at all
  } cases[] = {
      {{"--help"}, 0, "Usage: ", nullptr},
      {{"-h"}, 0, "Usage: ", nullptr},
      {{"--version"}, 0, "Zorvik Server 3.23.0.0", nullptr},
      {{"--test"}, 0, nullptr, nullptr},
      {{"-d", "--servicePort=10910", "--test"}, 0, nullptr, nullptr},
      {{"--bogus", "--test"}, 2, nullptr, "unknown option \"--bogus\""},
      {{"--pseudoservice", "-bypassinstancecheck"}, 2, nullptr, "unknown option \"-bypassinstancecheck\""},
      {{"--test", "--Service"}, 2, nullptr, "Usage: "},
      {{"--servicePort", "--test"}, 2, nullptr, "Usage: "},
      {{"-dx", "--test"}, 2, nullptr, "unknown option \"-dx\""},
      {{"--service"}, 1, "Error!\n", "On a console run zorvik --pseudoservice instead."},
      // The port table: only 1 to 65535 in decimal digits, in every role.
      {{"--pseudoservice", "--servicePort=99999"}, 2, nullptr, "--servicePort must be a number from 1 to 65535"},
      {{"--servicePort=-1", "--test"}, 2, nullptr, "not \"-1\""},
      {{"--servicePort=65536"}, 2, nullptr, "not \"65536\""},
      {{"--standalone", "--servicePort=abc"}, 2, nullptr, "not \"abc\""},
      {{"--servicePort=65535", "--test"}, 0, nullptr, nullptr},
      // Two ways to run, and unknown words in the monitor's path too (no
      // display needed to say so).
      {{"--service", "--standalone"}, 2, nullptr, "\"--standalone\" conflicts with \"--service\""},
      {{"--test", "--pseudoservice"}, 2, nullptr, "conflicts with \"--test\""},
      {{"--bogus"}, 2, nullptr, "unknown option \"--bogus\""},
      {{"--standalone", "--local", "--frobnicate"}, 2, nullptr, "unknown option \"--frobnicate\""},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    const Outcome o = RunProgram(c.args);
    EXPECT_EQ(c.exitCode, o.exitCode);
    if (c.onOut == nullptr) {
      EXPECT_EQ("", o.out);
    } else {
      EXPECT_TRUE(Has(o.out, c.onOut)) << o.out;
    }
    if (c.onErr == nullptr) {
      EXPECT_EQ("", o.err);
    } else {
      EXPECT_TRUE(Has(o.err, c.onErr)) << o.err;
    }
  }
  // The usage of a bad command line goes with the error, not to standard output.
  EXPECT_TRUE(Has(RunProgram({"--bogus", "--test"}).err, "--servicePort=<n>"));
}

TEST(ZorvikMain, RefusesToStartWithoutThePasswordCipher) {
  ZorvikTempFolder temp;
  const CStr empty = temp.Join("no-modules");
  CreateDirUTF8(empty.c_str());
  const std::string variable = std::string("OPENSSL_MODULES=") + empty.c_str();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--test"}, std::vector<std::string>{"--service"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o = RunProgram(args, variable.c_str());
    EXPECT_EQ(1, o.exitCode);
    EXPECT_TRUE(Has(o.err, "cannot start: the password cipher")) << o.err;
    EXPECT_EQ("", o.out);
  }
  // Help and version need no cipher.
  EXPECT_EQ(0, RunProgram({"--version"}, variable.c_str()).exitCode);
}

}  // namespace
