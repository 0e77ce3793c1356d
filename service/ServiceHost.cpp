#include "service/ServiceHost.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "service/ServiceEventLog.h"
#include "service/ServiceInstanceLock.h"
#include "service/ServiceStatusFile.h"
#include "service/SystemdNotify.h"

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// The folder a run locks and keeps its status file in.
CStr DataFolderOf(const ZVServiceEnvironment& environment) {
  return environment.dataFolder.IsEmpty() ? GetServiceDataFolder() : environment.dataFolder;
}

// Takes the data folder's lock; a refusal is reported.
bool LockDataFolder(ServiceInstanceLock& lock, const ZVServiceEnvironment& environment) {
  const CStr folder = DataFolderOf(environment);
  if (lock.Acquire(folder)) return true;
  if (lock.GetError() == EWOULDBLOCK) {
    ReportServiceMessage(kServiceMessageWarning, "%s", kAnotherInstanceMessage);
  } else {
    ReportServiceMessage(kServiceMessageError, "Cannot lock the data folder %!: %!", folder, lock.GetProblem());
  }
  return false;
}

std::unique_ptr<ZVService> BuildService(const ProgramOptions& options, ZVServiceEnvironment environment) {
  auto service = std::make_unique<ZVService>(options.mode, options.settingsPath.c_str(), options.servicePort,
                                             std::move(environment));
  SetCurrentService(service.get());
  ZorvikProcessSinks::SetServiceReport(service.get());
  return service;
}

// After the loop, on the loop's thread: the manager goes first, then the
// object.
void DeleteService(std::unique_ptr<ZVService> service, ServiceStopControl& control) {
  control.Detach();
  ZorvikProcessSinks::SetServiceReport(nullptr);
  service->SetManager(nullptr);
  SetCurrentService(nullptr);
  service.reset();
}

// The data folder lock of a service started by StartServiceThread.
std::unique_ptr<ServiceInstanceLock>& ThreadServiceLock() {
  static std::unique_ptr<ServiceInstanceLock> lock;
  return lock;
}

}  // namespace

void ServiceStopControl::RequestStop() {
  std::lock_guard<std::mutex> hold(lock_);
  const bool first = !stopRequested_.exchange(true);
  if (first && onStop_) onStop_();
  if (service_ != nullptr) service_->Shutdown();
}

void ServiceStopControl::Attach(ZVService* service) {
  std::lock_guard<std::mutex> hold(lock_);
  service_ = service;
  if (stopRequested_.load() && service_ != nullptr) service_->Shutdown();
}

bool ServiceStopControl::IsStartOver() {
  std::lock_guard<std::mutex> hold(lock_);
  return service_ != nullptr && service_->IsFirstPassDone();
}

void ServiceStopControl::Detach() {
  std::lock_guard<std::mutex> hold(lock_);
  service_ = nullptr;
}

ServiceStopControl& GetServiceStopControl() {
  static ServiceStopControl control;
  return control;
}

void StopSignalThread::BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

StopSignalThread::StopSignalThread(ServiceStopControl& control, int32_t startGraceMs)
    : control_(control), startGraceMs_(startGraceMs) {
  const sigset_t signals = StopSignals();
  signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

StopSignalThread::~StopSignalThread() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) ZTRACE(2, "%s", "Cannot wake the stop-signal thread");
  if (thread_.joinable()) thread_.join();
  if (signalFd_ >= 0) close(signalFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void StopSignalThread::Run() {
  pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        ZTRACE(4, "Stop signal %d", static_cast<int>(info.ssi_signo));
        control_.RequestStop();
        if (WatchTheStart()) return;
      }
    }
  }
}

bool StopSignalThread::WatchTheStart() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startGraceMs_);
  while (!control_.IsStartOver()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ReportServiceMessage(kServiceMessageError, "The start did not end within %d ms of the stop request; the service ends now.",
                           startGraceMs_);
      std::fflush(nullptr);
      _exit(kServiceExitRefused);
    }
    pollfd wake = {wakeFd_, POLLIN, 0};
    const int ready = poll(&wake, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (ready > 0 && (wake.revents & POLLIN) != 0) return true;
  }
  return false;
}

int RunServiceInThisThread(const ProgramOptions& options, const std::function<void()>& started,
                           ZVServiceEnvironment environment, ServiceStopControl& control) {
  ServiceInstanceLock lock;
  if (!LockDataFolder(lock, environment)) return kServiceExitRefused;
  std::unique_ptr<ZVService> service = BuildService(options, std::move(environment));
  if (started) started();
  control.Attach(service.get());
  service->ThinkUntilShutdown();
  DeleteService(std::move(service), control);
  return kServiceExitDone;
}

bool StartServiceThread(const ProgramOptions& options, ZVServiceEnvironment environment,
                        ServiceStopControl& control) {
  auto lock = std::make_unique<ServiceInstanceLock>();
  if (!LockDataFolder(*lock, environment)) return false;
  ThreadServiceLock() = std::move(lock);
  ZVService* service = BuildService(options, std::move(environment)).release();
  control.Attach(service);
  return service->Start();
}

void StopServiceThread(ServiceStopControl& control) {
  ZVService* service = GetCurrentService();
  if (service != nullptr) {
    control.Detach();
    service->Shutdown();  // joins the object's thread
    DeleteService(std::unique_ptr<ZVService>(service), control);
  }
  ThreadServiceLock().reset();
}

namespace {

// What systemd shows of a status of the service ("systemctl status").
CStr SystemdStatusOf(int32_t code, const CStr& text, const CStr& dataFolder, int32_t servicePort) {
  switch (code) {
    case kServiceStatusOK:
      if (text == "startup") return CStr("Starting");
      if (text == "running") return CStr("Running");
      return text;
    case kServiceStatusUnconfigured:
      return CStrFormat("Waiting for its settings (%!): configure it with the monitor on this computer (\"%!\"), or "
                        "start it with --settings=<file>",
                        text, MonitorCommandFor(dataFolder, servicePort));
    case kServiceStatusOffline:
      return CStr("Offline: waiting for the network to start the online disks");
    case kServiceStatusBindFailed:
      return CStr("Cannot listen on its port: ") + text;
    default:
      return CStr("Start failed (retried in five minutes): ") + text;
  }
}

}  // namespace

int RunSystemdService(const ProgramOptions& options, ZVServiceEnvironment environment) {
  if (!IsRunningUnderSystemd()) {
    std::printf("Error!\n");
    std::fflush(stdout);
    // The switch is the systemd unit's; a console wants another one.
    std::fprintf(stderr,
                 "zorvik --service runs only when systemd starts it (the unit service/zorvik.service: systemctl start "
                 "zorvik). On a console run zorvik --pseudoservice instead.\n");
    return kServiceExitRefused;
  }
  SystemdNotify("STATUS=Starting");
  GetServiceStopControl().SetOnStop([] { SystemdNotify("STOPPING=1\nSTATUS=Stopping"); });
  const CStr dataFolder = DataFolderOf(environment);
  const int32_t servicePort = options.servicePort;
  environment.onStatus = [dataFolder, servicePort](int32_t code, const CStr& text) {
    SystemdNotify(CStr("STATUS=") + SystemdStatusOf(code, text, dataFolder, servicePort));
  };
  const int result = RunServiceInThisThread(options, [] { SystemdNotify("READY=1"); }, std::move(environment));
  SystemdNotify(result == kServiceExitDone ? CStr("STATUS=Stopped") : CStr("STATUS=") + kAnotherInstanceMessage);
  return result;
}
