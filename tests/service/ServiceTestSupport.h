// A manager for the service object's tests: the real ZorvikManager with the
// calls the think loop makes replaced by scripted answers, and an injected
// clock and semaphore wait for the loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "manager/ZorvikManager.h"
#include "service/ZVService.h"

class ScriptedManager : public ZorvikManager {
 public:
  // What the calls answer; set before the service runs.
  struct Script {
    int loadConfig = 1;           // 1 true, 0 false, -1 throws
    int startupFailures = 0;      // Startup throws this many times first
    bool thinkThrows = false;
    bool debugMode = false;       // the active configuration's enableDebugMode
    // When set, Startup waits until released (a start-up that hangs).
    bool blockStartup = false;
  };

  ScriptedManager(ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate, Script script)
      : ZorvikManager(events, delegate), script_(script) {}

  // Records the settings file the manager loads: its own, whatever name the
  // caller passes.
  bool LoadConfig(const char* /*password*/, bool /*force*/, const char* /*overrideName*/) override {
    std::lock_guard<std::mutex> hold(lock_);
    loadedFrom_ = GetSettingsFileName();
    if (script_.loadConfig < 0) ZV_THROW(xFileOpenFailed, "%s", "scripted settings failure");
    return script_.loadConfig == 1;
  }
  GlobalConfig* GetActiveConfiguration() override {
    auto* configuration = new GlobalConfig();
    configuration->enableDebugMode.SetValue(script_.debugMode);
    return configuration;
  }
  void Startup() override {
    {
      std::unique_lock<std::mutex> hold(lock_);
      ++startups_;
      startupEntered_.notify_all();
      released_.wait(hold, [&] { return !script_.blockStartup; });
    }
    if (script_.startupFailures > 0) {
      --script_.startupFailures;
      ZV_THROW(xAccountLoginFailed, "%s", "scripted start-up failure");
    }
  }
  void Think(int64_t now) override {
    std::lock_guard<std::mutex> hold(lock_);
    thinkTimes_.push_back(now);
    if (script_.thinkThrows) ZV_THROW(xFailed, "%s", "scripted think failure");
  }
  void Shutdown() override { shutdowns_.fetch_add(1); }

  // Waits until Startup was entered; then lets it go on.
  void WaitForStartup() {
    std::unique_lock<std::mutex> hold(lock_);
    startupEntered_.wait(hold, [&] { return startups_ > 0; });
  }
  void ReleaseStartup() {
    std::lock_guard<std::mutex> hold(lock_);
    script_.blockStartup = false;
    released_.notify_all();
  }

  int Startups() {
    std::lock_guard<std::mutex> hold(lock_);
    return startups_;
  }
  std::vector<int64_t> ThinkTimes() {
    std::lock_guard<std::mutex> hold(lock_);
    return thinkTimes_;
  }
  CStr LoadedFrom() {
    std::lock_guard<std::mutex> hold(lock_);
    return loadedFrom_;
  }
  int Shutdowns() const { return shutdowns_.load(); }

 private:
  std::mutex lock_;  // guards everything below but shutdowns_
  std::condition_variable startupEntered_;
  std::condition_variable released_;
  Script script_;
  int startups_ = 0;
  std::vector<int64_t> thinkTimes_;
  CStr loadedFrom_;
  std::atomic<int> shutdowns_{0};
};

// A service environment over a settable clock, a scripted online check and
// a ScriptedManager (the last one made is in `manager`).
struct ScriptedServiceWorld {
  std::atomic<int64_t> now{1000000};
  std::atomic<bool> online{true};
  std::atomic<int> probes{0};
  ScriptedManager::Script script;
  std::atomic<ScriptedManager*> manager{nullptr};

  ZVServiceEnvironment Environment(const CStr& dataFolder) {
    ZVServiceEnvironment environment;
    environment.now = [this] { return now.load(); };
    environment.isOnline = [this](const CStr&) {
      probes.fetch_add(1);
      return online.load();
    };
    environment.createManager = [this](ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate) {
      auto* made = new ScriptedManager(events, delegate, script);
      manager.store(made);
      return static_cast<ZorvikManager*>(made);
    };
    environment.dataFolder = dataFolder;
    return environment;
  }
};
