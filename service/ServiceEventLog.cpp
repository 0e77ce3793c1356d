#include "service/ServiceEventLog.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<IServiceEventLog*> processEventLog{nullptr};

const char* TypeName(int type) {
  switch (type) {
    case kServiceEventError: return "error";
    case kServiceEventWarning: return "warning";
    default: return "information";
  }
}

}  // namespace

SyslogServiceEventLog::SyslogServiceEventLog(bool alsoStandardError) : alsoStandardError_(alsoStandardError) {
  openlog(kIdent, LOG_PID, LOG_DAEMON);
}

SyslogServiceEventLog::~SyslogServiceEventLog() { closelog(); }

void SyslogServiceEventLog::WriteEntry(int type, const CStr& text) {
  const int priority = type == kServiceEventError ? LOG_ERR : type == kServiceEventWarning ? LOG_WARNING : LOG_INFO;
  syslog(priority, "%s", text.c_str());
  if (alsoStandardError_) {
    std::fprintf(stderr, "%s: %s: %s\n", kIdent, TypeName(type), text.c_str());
    std::fflush(stderr);
  }
}

void RecordingServiceEventLog::WriteEntry(int type, const CStr& text) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.push_back({type, text});
}

std::vector<RecordingServiceEventLog::Entry> RecordingServiceEventLog::Entries() {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

bool RecordingServiceEventLog::Contains(int type, const char* text) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Entry& entry : entries_) {
    if (entry.type == type && std::strstr(entry.text.c_str(), text) != nullptr) return true;
  }
  return false;
}

IServiceEventLog* SetServiceEventLog(IServiceEventLog* sink) { return processEventLog.exchange(sink); }

void ReportServiceEvent(int type, const CStr& text) {
  if (IServiceEventLog* sink = processEventLog.load()) sink->WriteEntry(type, text);
}

void ReportServiceMessageText(int entryType, const CStr& text) {
  const int type = entryType == kServiceMessageWarning ? kServiceEventWarning
                   : entryType == kServiceMessageError ? kServiceEventError
                                                       : kServiceEventInformation;
  ReportServiceEvent(type, text);
}
