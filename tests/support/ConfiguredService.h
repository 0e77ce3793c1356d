// The real program as a configured service with its local endpoint, met the
// way a monitor on the same machine meets it. Its data folder holds
// "endpoints.conf" (the hosts the test gives: stand-ins and peers only) and
// the settings file the service loads by default, written and read here with
// the service's own data-protection key (in that folder), so secrets are
// stored as the service stores them. The program runs as
// "zorvik --pseudoservice --localEndpoint" on a free port of 127.0.0.1; a
// restart keeps the data folder, so the next start loads what the service
// saved.
//
// ZORVIK_PROGRAM (the built program's path) must be defined by the suite.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigItem.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/platform/CProtectedData.h"
#include "manager/ZorvikManager.h"
#include "service/ServiceStatusFile.h"
#include "support/ClosedPort.h"
#include "support/MonitorServiceLink.h"
#include "support/ServiceProcess.h"

class ConfiguredService {
 public:
  static constexpr std::chrono::seconds kStartLimit{180};

  // A fresh data folder holding endpoints ("Key=value" lines); nothing runs.
  explicit ConfiguredService(const std::string& endpoints) {
    std::filesystem::create_directories(process_.DataFolder().c_str());
    std::ofstream(std::string(process_.DataFolder().c_str()) + "/endpoints.conf", std::ios::binary) << endpoints;
  }
  ConfiguredService(const ConfiguredService&) = delete;
  ConfiguredService& operator=(const ConfiguredService&) = delete;

  CStr SettingsPath() const { return process_.DataFolder() + "/" + ZorvikManager::kDefaultSettingsFileName; }
  // A path below the service's own temporary folder (outside the data
  // folder): cache folders, trees.
  CStr Join(const char* name) const { return process_.Join(name); }

  // Saves configuration as the service's settings file.
  void WriteSettings(const GlobalConfig& configuration) const {
    ServiceKey key(process_.DataFolder());
    ZorvikConfigFile::SaveConfigToFile(SettingsPath().c_str(), configuration);
  }
  // The settings file read back with our own reader; null when it is missing.
  std::unique_ptr<GlobalConfig> ReadSettings() const {
    ServiceKey key(process_.DataFolder());
    return std::unique_ptr<GlobalConfig>(ZorvikConfigFile::LoadGlobalConfigFromFile("", false, SettingsPath().c_str()));
  }
  // The file's bytes: a save rewrites them (secrets are encrypted afresh).
  std::string SettingsBytes() const { return ReadWholeFile(SettingsPath()); }

  // Starts the program on a free port and waits (bounded) until its first
  // pass is over: the status file then says how the start-up went
  // ("running", or the failure) and the endpoint's token is this run's.
  // extraArgs and environment ("NAME=value") are added to the program's.
  // The bound only ends a start that hangs (a second or two when the
  // machine is idle; more than a minute was seen at a load of 30 on 8
  // cores), and it grows with the test time scale. A program that ended
  // meanwhile fails the start at once.
  bool Start(const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& environment = {}) {
    port_ = ClosedPort();
    std::vector<std::string> args{"--pseudoservice", "--localEndpoint", "--servicePort=" + std::to_string(port_)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!process_.Start(args, environment)) return false;
    bool ended = false;
    const bool passed = ServiceProcess::WaitUntil(kStartLimit, [&] {
      if (ReadStatus() && !(code_ == kServiceStatusOK && text_ == "startup")) return true;
      ended = !process_.IsRunning();
      return ended;
    });
    return passed && !ended;
  }
  // SIGTERM; true when the program ended with 0 in time.
  bool Stop() { return process_.Signal(SIGTERM) && process_.WaitForExit(std::chrono::seconds(30)) == 0; }

  // The status as the file says it now (0 and "" without a file).
  int32_t StatusCode() {
    ReadStatus();
    return code_;
  }
  const CStr& StatusText() {
    ReadStatus();
    return text_;
  }

  // A monitor's link to the running service (retained manager); sink gets
  // the events the link's proxy dispatches.
  std::unique_ptr<MonitorServiceLink> Link(ZorvikManagerEvents* sink = nullptr) const {
    return std::make_unique<MonitorServiceLink>(process_.DataFolder(), port_, sink);
  }
  ServiceProcess& Process() { return process_; }

 private:
  // The service's data-protection key, for as long as it is in scope.
  class ServiceKey {
   public:
    explicit ServiceKey(const CStr& dataFolder) : saved_(ConfigProtectedString::GetDataProtectionOptions()) {
      ZorvikDataProtectionOptions service;
      service.keyFolder = dataFolder;
      ConfigProtectedString::SetDataProtectionOptions(service);
    }
    ~ServiceKey() { ConfigProtectedString::SetDataProtectionOptions(saved_); }
    ServiceKey(const ServiceKey&) = delete;
    ServiceKey& operator=(const ServiceKey&) = delete;

   private:
    ZorvikDataProtectionOptions saved_;
  };

  bool ReadStatus() {
    int64_t modified = 0;
    int32_t port = 0;
    code_ = 0;
    text_.Empty();
    return ReadServiceStatusFileAt(process_.StatusFilePath(), modified, code_, text_, port);
  }

  ServiceProcess process_;
  int32_t port_ = 0;
  int32_t code_ = 0;
  CStr text_;
};
