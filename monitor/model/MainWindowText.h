// The texts and decisions of the main window's once-a-second refresh that
// need no window: the time spans of the backup lines, the progress line of
// an operation panel, the pending network-drive lines, the status rows of
// the connection, and the name a panel's Cancel button carries.
//
// The main window (monitor/ZVMFrame) calls these with what it read from the
// application and the snapshot; tests check them without a display.
#ifndef ZORVIK_MONITOR_MODEL_MAINWINDOWTEXT_H
#define ZORVIK_MONITOR_MODEL_MAINWINDOWTEXT_H

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/CStr.h"

class OperationReport;
struct OperationReportEntry;
struct _BackupLog;

// "1 day 5 hours", "2 hours 1 minute", "20 seconds", "Less than a minute":
// the span of a backup line. A negative span counts as 0.
CStr FormatTimeSpan(int64_t seconds, bool showSeconds);

// Display flags of an operation type (the operation display table).
inline constexpr int32_t kOperationShowsBytes = 2;
inline constexpr int32_t kOperationShowsRate = 4;
inline constexpr int32_t kOperationHasNoCancel = 8;

// The display label and flags of an operation type; an unknown type (the
// codes come from the wire) reads "Unknown" with flags 1.
const char* OperationLabel(int32_t type);
int32_t OperationDisplayFlags(int32_t type);
// Types whose panel sits at the top and whose time link waits 8 hours.
bool IsBackupLikeOperation(int32_t type);
// Backup search, simple backup and backup job: the toolbar's first tool
// stops them.
bool IsRunningBackupOperation(int32_t type);
// Checking, packing and uploading the vault's database: a backup job's run
// ends with them, its operation taking these types and then its own again.
// On a disk whose backup was running they continue that backup.
bool IsBackupDatabaseStep(int32_t type);

// What an active operation's panel shows for one report entry.
struct OperationProgress {
  bool pulse = false;          // no total: the gauge pulses
  int32_t percent = 0;         // gauge value with a total
  CStr text;                   // the status line
  int32_t remainingSeconds = 0;
  bool showTimeLink = false;   // "Questions about the time remaining?"
};
OperationProgress ComputeOperationProgress(int32_t elapsed, int64_t done, int64_t total, bool isCacheWrite,
                                           int32_t flags, bool backupLike);

// The (online disk, operation) pair a Cancel button's name "%d %d" holds:
// two decimal numbers and one blank, nothing else, and an operation other
// than 0. Anything else names no operation.
std::optional<std::pair<int32_t, int32_t>> ParseCancelName(const char* name);
CStr MakeCancelName(int32_t bucketID, int32_t operationID);

// The lines the pending list should hold for a disk's queued operations:
// one per entry, then one "Additional Pending Activity" line when more are
// queued. No report, or one without entries: no lines.
std::vector<CStr> PendingLines(const OperationReport* report);

// A list of text lines a window shows (the pending list's list box).
class ITextLines {
 public:
  virtual ~ITextLines() = default;
  virtual int32_t GetCount() const = 0;
  virtual CStr GetLine(int32_t index) const = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Append(const CStr& line) = 0;
};
// Brings lines to wanted with few writes: a line that stayed is not
// touched; stale lines before a match are deleted; lines beyond wanted go.
void SyncTextLines(ITextLines& lines, const std::vector<CStr>& wanted);

// "Next scheduled backup: ..." from the snapshot's next-backup fields.
CStr NextBackupLabel(bool scheduled, int64_t nextTime, int64_t serverTime, const CStr& jobName);
// "Last backup: ..." and the status part; resetLoggerTime: the next poll
// must ask for the newest entry again.
struct LastBackupLine {
  CStr label;
  CStr status;
  bool resetLoggerTime = false;
};
LastBackupLine LastBackupLabel(bool loggingDisabled, const _BackupLog* entry, int64_t serverTime);

// What the application tells the refresh about the connection.
struct MainWindowConnectionState {
  bool connected = false;
  bool everConnected = false;
  bool managerRetained = false;
  bool displaced = false;
  bool polling = false;          // the connection thread polls for events
  int64_t lastPollTime = 0;      // seconds since 1970
  uint32_t lastWaitMs = 0;       // the thread's last wait between polls
};
// Which status rows the main window shows.
struct MainWindowRows {
  bool connecting = false;
  bool info = false;  // last and next backup
  bool disabled = false;
  bool noUpdates = false;
};
MainWindowRows ComputeMainWindowRows(const MainWindowConnectionState& state, int64_t now);

// The redirector page of the web-services host for a help index
// ("backuptime", "uploadtime"), always over HTTPS.
CStr RedirectorUrl(const char* urlIndex);

#endif  // ZORVIK_MONITOR_MODEL_MAINWINDOWTEXT_H
