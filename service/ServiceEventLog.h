// The service's messages for an administrator: the system log (syslog,
// ident "ZorvikService", facility LOG_DAEMON), and on the console also
// standard error. Developer diagnostics go to the trace log instead.
//
// The sink is process-wide and replaceable, so tests read what the service
// reported without a system logger. Writes never fail the caller.
#pragma once

#include <mutex>
#include <vector>

#include "core/CStr.h"

// Entry types of ReportServiceEvent.
enum ServiceEventType : int {
  kServiceEventError = 1,
  kServiceEventWarning = 2,
  kServiceEventInformation = 4,
};

class IServiceEventLog {
 public:
  virtual ~IServiceEventLog() = default;
  virtual void WriteEntry(int type, const CStr& text) = 0;
};

// syslog: error LOG_ERR, warning LOG_WARNING, anything else LOG_INFO; with
// alsoStandardError every entry is printed there too, one line each.
class SyslogServiceEventLog : public IServiceEventLog {
 public:
  static constexpr const char* kIdent = "ZorvikService";

  explicit SyslogServiceEventLog(bool alsoStandardError);
  ~SyslogServiceEventLog() override;
  void WriteEntry(int type, const CStr& text) override;

 private:
  bool alsoStandardError_;
};

// Keeps every entry (for tests).
class RecordingServiceEventLog : public IServiceEventLog {
 public:
  struct Entry {
    int type;
    CStr text;
  };
  void WriteEntry(int type, const CStr& text) override;
  std::vector<Entry> Entries();
  // True when an entry of that type contains the text.
  bool Contains(int type, const char* text);

 private:
  std::mutex lock_;  // guards entries_
  std::vector<Entry> entries_;
};

// Installs the process's sink (not owned; null: entries are dropped) and
// returns the one before.
IServiceEventLog* SetServiceEventLog(IServiceEventLog* sink);

// Writes one entry to the process's sink.
void ReportServiceEvent(int type, const CStr& text);

// Entry types of ReportServiceMessage: 2 warning, 3 error, else information.
inline constexpr int kServiceMessageWarning = 2;
inline constexpr int kServiceMessageError = 3;
inline constexpr int kServiceMessageInformation = 4;
void ReportServiceMessageText(int entryType, const CStr& text);
template <typename... Args>
void ReportServiceMessage(int entryType, const char* format, const Args&... args) {
  ReportServiceMessageText(entryType, CStrFormat(format, args...));
}
