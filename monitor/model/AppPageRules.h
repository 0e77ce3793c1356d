// The application and account pages without windows: the choices of how
// long activity logs are kept, the rule a cache folder typed on the
// application page must pass, and the question asked before storage
// accounts are removed.
//
// The cache folder is a folder of the service's machine, so every question
// about it goes to the service (ICacheFolderHost); the monitor's own file
// system is never looked at.
#ifndef ZORVIK_MONITOR_MODEL_APPPAGERULES_H
#define ZORVIK_MONITOR_MODEL_APPPAGERULES_H

#include <cstdint>

#include "core/CStr.h"

class IZVManager;

// "(Disabled)", "7 days", "30 days", "1 year", "Forever", in this order.
inline constexpr int kLogDurationChoiceCount = 5;
const char* LogDurationChoiceText(int index);
// The choice that shows days: 0, 7, 365 and 2147483647 their own, anything
// else "30 days".
int LogDurationChoiceOf(int32_t days);
// The days a choice stores; no selection (or any index out of range) 30.
int32_t LogDurationDaysOf(int index);

inline constexpr const char* kInvalidCacheCaption = "Invalid Cache Directory";
inline constexpr const char* kCacheNotEmptyText =
    "The cache directory must be empty.  Please choose a different directory.";
inline constexpr const char* kCacheNotFullPathText = "The cache directory must be a full path.";

// What the cache folder rule asks of the service's machine.
class ICacheFolderHost {
 public:
  virtual ~ICacheFolderHost() = default;
  // The service's platform code (0 Windows, 2 this system).
  virtual int32_t Platform() = 0;
  virtual bool FolderExists(const CStr& path) = 0;
  // Creates one level; false when that failed.
  virtual bool CreateFolder(const CStr& path) = 0;
  // Whether the folder holds at least one entry; a folder that cannot be
  // listed holds none.
  virtual bool HoldsEntries(const CStr& path) = 0;
};

// The host over the service's manager; its failures (other than a listing
// that fails) leave as ZVException.
class ManagerCacheFolderHost : public ICacheFolderHost {
 public:
  explicit ManagerCacheFolderHost(IZVManager& manager) : manager_(manager) {}
  int32_t Platform() override;
  bool FolderExists(const CStr& path) override;
  bool CreateFolder(const CStr& path) override;
  bool HoldsEntries(const CStr& path) override;

 private:
  IZVManager& manager_;
};

struct CacheFolderCheck {
  bool accepted = false;
  CStr path;                       // the folder to store (ends in a separator)
  const char* refusal = nullptr;   // the message text when refused
};

// typed: the field's text (UTF-8); current: the stored cacheDirectory. A
// final separator is added ("\" when the text holds one, else "/"; an empty
// text is "/"); on a service of platform 2 a path not starting with "/" is
// refused. A missing folder is created (one level, a failure is not
// reported); a folder holding entries is refused unless it is the current
// one (compared byte-wise).
CacheFolderCheck CheckCacheFolder(const CStr& typed, const CStr& current, ICacheFolderHost& host);

inline constexpr const char* kNoConfigFileNameText = "(Unable to get the name of the configuration file)";
// Asks the service, over the process's transport (60 s), for the name of
// the settings file it last loaded or saved; on a failure the fixed text
// above. Blocks the caller until the answer or the time-out.
CStr GetLastConfigFileName();

// The question before removing accounts: accounts is the number of selected
// accounts, disks the number of online disks that use them.
CStr AccountRemovalMessage(int accounts, int disks);

#endif  // ZORVIK_MONITOR_MODEL_APPPAGERULES_H
