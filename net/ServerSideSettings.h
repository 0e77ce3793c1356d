// ServerSideSettings: the options the maker publishes for every installation.
//
// The maker keeps a few host names and feature switches in one small XML
// document, "/options.txt" on the online-check host ("<options><name>value
// </name>...</options>"). The relay-gateway connection, the remote request
// signer, the advanced online disk, the manager's listing of an account's
// online disks and the monitor's setup wizard read options here, each naming
// the option and giving its own default, which answers whenever the document
// has no such option or could not be fetched.
//
// The document is fetched by the first GetSetting of the process and kept for
// the life of the process. While no fetch has succeeded every GetSetting
// tries again, so readers see their defaults until one does. A fetch that
// succeeded but whose body is not an "options" document leaves every reader
// on its default for good.
//
// It lives with the HTTP client (net/) rather than with the settings tree
// (config/), which the web services already build on.
//
// Each fetch parses into a fresh document that replaces the one held: a
// document keeps the memory of every parse until it goes, so parsing fetch
// after fetch into one document would grow without bound (and finally fail
// on the document's memory limit).
//
// Invariants:
//   1. loadTime is 0 exactly while no fetch has been answered with a 2xx
//      status; GetSetting fetches only then, so after that only an explicit
//      LoadSettings replaces the document.
//   2. document holds the last 2xx body that parsed; null before one, or
//      when the last 2xx body did not parse (readers then get defaults).
//   2. A fetch never throws: every failure ends in the readers' defaults and
//      one warning "Failed to load backend settings file" in the trace log.
//
// Threads: any thread may call GetSetting; one lock serialises the fetch and
// the reads of the document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZXMLDocument.h"

// How a fetch sees time; tests replace it.
struct ServerSideSettingsTiming {
  std::function<int64_t()> nowSeconds;       // Unix seconds
  std::function<void(uint32_t ms)> sleepMs;  // the pause between attempts
};

class ServerSideSettings {
 public:
  static constexpr const char* kOptionsDocument = "/options.txt";
  static constexpr int32_t kAttempts = 5;
  static constexpr int32_t kStallTimeout = 20;           // seconds
  static constexpr uint32_t kNetworkRetryStepMs = 1000;  // pause before attempt n + 1: n steps

  ServerSideSettings();
  ServerSideSettings(const ServerSideSettings&) = delete;
  ServerSideSettings& operator=(const ServerSideSettings&) = delete;

  // The process's instance, made on first use.
  static ServerSideSettings& GetShared();

  // The text of the option (the first child of that name of the root
  // "options", names compared ignoring case), unchanged and untrimmed; the
  // default when the option is absent or no fetch succeeded. Fetches first
  // (through proxyURL, null or empty for none) while none has succeeded.
  CStr GetSetting(const char* name, const char* defaultValue, const char* proxyURL);

  // Fetches and parses the document: up to five attempts. Never throws.
  void LoadSettings(const char* proxyURL);

  // Unix seconds of the fetch that succeeded, 0 while none has.
  int64_t GetLoadTime();

  // Replaces the clock and the pause (null members keep the current ones).
  void SetTiming(const ServerSideSettingsTiming& timing);

  // Bytes the held document's memory takes (0 without one), for tests.
  int64_t GetDocumentBytes();

 private:
  ZFastMutex lock_;  // recursive; guards document_ and loadTime_
  std::unique_ptr<ZXMLDocument> document_;
  int64_t loadTime_ = 0;
  ServerSideSettingsTiming timing_;
};
