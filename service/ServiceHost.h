// The Linux service host: the two ways of running the service object (the
// loop in the calling thread, or on the object's own thread inside the
// monitor's process), the stop control (SIGTERM and SIGINT, read by a thread
// of its own) and the run under systemd with its state reports.
//
// Order of a run: the instance lock on the data folder (a second service is
// refused before it touches anything there), the service object, the
// started callback, the loop; after the loop, on the same thread: the
// manager's shutdown and deletion, then the object's. A stop that arrives
// before the object exists is kept and applied as soon as it does.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "service/ProgramOptions.h"
#include "service/ZVService.h"

inline constexpr const char* kAnotherInstanceMessage = "Another service instance is already running.";

// Exit codes of the service runs.
inline constexpr int kServiceExitDone = 0;
inline constexpr int kServiceExitRefused = 1;

// Where a stop request goes: the service object while one runs, or kept
// until one is attached. Any thread.
class ServiceStopControl {
 public:
  // Shuts the attached service down, or remembers the request.
  void RequestStop();
  // Attaches the service; a request made before shuts it down at once.
  void Attach(ZVService* service);
  // After this returns no request reaches the service any more.
  void Detach();
  bool IsStopRequested() const { return stopRequested_.load(); }
  // Whether the start is over: a service is attached and its first pass
  // (the settings load, the endpoint) has ended.
  bool IsStartOver();
  // Called once per request before the service is told (state reports).
  void SetOnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }

 private:
  std::mutex lock_;  // guards service_; held while a request reaches it
  ZVService* service_ = nullptr;
  std::atomic<bool> stopRequested_{false};
  std::function<void()> onStop_;
};

// The process's stop control (signals and the monitor's shutdown use it).
ServiceStopControl& GetServiceStopControl();

// Reads SIGTERM and SIGINT on a thread of its own (signalfd) and hands each
// to the stop control; nothing else runs on that thread. BlockStopSignals
// must run on the main thread before any other thread starts, so that no
// other thread takes the signals. A stop that arrives while the start is not
// over is given startGraceMs: when the start is still not over then (a
// read hung on a dead mount), the process ends at once with exit code 1 and
// an error entry, so a stop is honoured at any point of the start.
class StopSignalThread {
 public:
  static constexpr int32_t kStartGraceMs = 10000;
  static void BlockStopSignals();
  explicit StopSignalThread(ServiceStopControl& control, int32_t startGraceMs = kStartGraceMs);
  // Ends and joins the thread.
  ~StopSignalThread();
  StopSignalThread(const StopSignalThread&) = delete;
  StopSignalThread& operator=(const StopSignalThread&) = delete;

 private:
  void Run();
  // After a stop: true when the thread was woken to end; ends the process
  // when the start is not over within the grace.
  bool WatchTheStart();
  ServiceStopControl& control_;
  const int32_t startGraceMs_;
  int signalFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

// Runs the service loop on the calling thread until it is shut down.
// started (may be empty) is called once the object exists, before the loop.
// kServiceExitRefused, with a warning entry, when another service holds the
// data folder.
// control: where stop requests arrive (the process's by default).
int RunServiceInThisThread(const ProgramOptions& options, const std::function<void()>& started,
                           ZVServiceEnvironment environment = {},
                           ServiceStopControl& control = GetServiceStopControl());
// Builds the service object and starts its thread; false when another
// service holds the data folder.
bool StartServiceThread(const ProgramOptions& options, ZVServiceEnvironment environment = {},
                        ServiceStopControl& control = GetServiceStopControl());
// Shuts down a service started by StartServiceThread (its thread joined),
// deletes its manager and the object, and releases the data folder.
void StopServiceThread(ServiceStopControl& control = GetServiceStopControl());

// "--service": the loop under systemd, with READY=1 once it runs,
// STOPPING=1 on a stop, and STATUS= texts. Outside systemd it prints
// "Error!" and answers 1.
int RunSystemdService(const ProgramOptions& options, ZVServiceEnvironment environment = {});
