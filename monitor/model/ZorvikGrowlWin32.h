// ZorvikGrowlWin32: the notifier's delivery on this desktop (the class keeps
// the name the rest of the program knows it by).
//
// Each notification goes to a GNTP notifier when one listens at the
// notifier's address (GntpGetServer): REGISTER, then NOTIFY when the
// registration was accepted, with the program's 64 x 64 logo as icon. Whether
// a notifier listens is found out by a TCP connect, at most once a minute.
// Snarl does not exist here: its version request answers "not running" and
// nothing is sent to it.
//
// The icon is written once, as "Zorvik.logo64.png" in the user's cache
// folder ($XDG_CACHE_HOME/zorvik, 0700): to a temporary file that is renamed
// over the name, so a link placed there is replaced, never written through.
//
// Threads: SendNotification runs on the notifier thread (ZorvikGrowl); the
// members below are that thread's alone.
#ifndef ZORVIK_MONITOR_MODEL_ZORVIKGROWLWIN32_H
#define ZORVIK_MONITOR_MODEL_ZORVIKGROWLWIN32_H

#include <cstdint>
#include <functional>
#include <string>

#include "monitor/model/SnarlClient.h"
#include "monitor/model/ZorvikGrowl.h"

// The monitor's setting (UI-state file) of the notifier's address,
// "host[:port]"; the default is kGntpDefaultServer.
inline constexpr const char* kNotifierServerKey = "notifications.server";

// What the delivery needs of its surroundings; tests replace parts of it.
struct ZorvikGrowlEnvironment {
  // Seconds since 1970.
  std::function<int64_t()> now;
  // Whether a notifier listens at the address ("host[:port]").
  std::function<bool(const CStr& server)> isGrowlRunning;
  // Where the icon file lives.
  CStr iconPath;
  // The icon's PNG bytes.
  std::string iconBytes;

  // The program's: the system clock, a TCP connect, the cache folder's
  // icon and the logo picture (read here, so on the thread that makes it).
  static ZorvikGrowlEnvironment Default();
};

class ZorvikGrowlWin32 : public ZorvikGrowl {
 public:
  static constexpr int64_t kGrowlCheckSeconds = 60;
  static constexpr const char* kIconName = "Zorvik.logo64.png";

  ZorvikGrowlWin32();
  explicit ZorvikGrowlWin32(ZorvikGrowlEnvironment environment);
  ~ZorvikGrowlWin32() override;

  void SendNotification(CStr title, CStr text, CStr name) override;

  const CStr& GetIconPath() const { return environment_.iconPath; }

 private:
  // Writes the icon file unless a regular file is there; failures ignored.
  void EnsureIconFile();

  ZorvikGrowlEnvironment environment_;
  bool growlChecked_ = false;
  bool growlRunning_ = false;
  int64_t nextGrowlCheck_ = 0;
  SnarlConnection snarl_;
  bool snarlRegistered_ = false;
};

#endif  // ZORVIK_MONITOR_MODEL_ZORVIKGROWLWIN32_H
