#include "monitor/model/MainWindowText.h"

#include <cstring>

#include "core/ZorvikLogRecords.h"
#include "core/ZorvikUnicode.h"
#include "core/ZorvikUtil.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

const char* Plural(int64_t n) { return n >= 2 ? "s" : ""; }

bool IsDecimal(const char* begin, const char* end) {
  if (begin == end || end - begin > 9) return false;
  for (const char* c = begin; c != end; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

int32_t ParseDecimal(const char* begin, const char* end) {
  int32_t value = 0;
  for (const char* c = begin; c != end; ++c) value = value * 10 + (*c - '0');
  return value;
}

}  // namespace

CStr FormatTimeSpan(int64_t seconds, bool showSeconds) {
  const int64_t s = seconds < 0 ? 0 : seconds;
  const int64_t m = s / 60;
  const int64_t h = m / 60;
  const int64_t d = m / 1440;
  if (d >= 2) return CStrFormat("%d days", d);
  if (d == 1) {
    const int64_t hours = h - 24;
    if (hours == 0) return CStr("1 day");
    if (hours == 1) return CStr("1 day 1 hour");
    return CStrFormat("1 day %d hours", hours);
  }
  if (h >= 1) return CStrFormat("%d hour%s %d minute%s", h, Plural(h), m % 60, Plural(m % 60));
  if (m >= 1) {
    if (showSeconds) return CStrFormat("%d minute%s %d second%s", m, Plural(m), s - 60 * m, Plural(s - 60 * m));
    return CStrFormat("%d minute%s", m, Plural(m));
  }
  if (!showSeconds) return CStr("Less than a minute");
  if (seconds < 1) return CStr();
  return CStrFormat("%d second%s", s, Plural(seconds));
}

const char* OperationLabel(int32_t type) {
  const OperationTypeInfo* info = GetOperationTypeInfo(type);
  return info != nullptr ? info->displayText : "Unknown";
}

int32_t OperationDisplayFlags(int32_t type) {
  const OperationTypeInfo* info = GetOperationTypeInfo(type);
  return info != nullptr ? info->displayFlags : 1;
}

bool IsBackupLikeOperation(int32_t type) { return (type >= otBackupSearch && type <= otRestore) || type == otBlockBackup; }

bool IsRunningBackupOperation(int32_t type) {
  return type == otBackupSearch || type == otBackup || type == otBlockBackup;
}

bool IsBackupDatabaseStep(int32_t type) {
  return type == otVerifyDB || type == otCompressBackupDB || type == otUploadBackupDB;
}

OperationProgress ComputeOperationProgress(int32_t elapsed, int64_t done, int64_t total, bool isCacheWrite,
                                           int32_t flags, bool backupLike) {
  OperationProgress progress;
  int64_t clamped = done < 0 ? 0 : done;
  if (total > 0 && clamped > total) clamped = total;

  if (total <= 0) {
    progress.pulse = true;
    if (elapsed > 120) {
      progress.text = CStrFormat("%d minutes elapsed", elapsed / 60);
    } else if (elapsed >= 2) {
      progress.text = CStrFormat("%d seconds elapsed", elapsed);
    }
    if (clamped > 0) {
      const CStr amount = (flags & kOperationShowsBytes) != 0 ? FormatByteSize(clamped, false)
                                                              : FormatNumberWithCommas(clamped);
      progress.text.AppendFormat(" (%s)", amount);
    }
    return progress;
  }

  progress.percent = static_cast<int32_t>(clamped * 100 / total);
  CStr remaining;
  int32_t secs = 0;
  if (elapsed >= 5 && clamped != 0) {
    secs = static_cast<int32_t>(static_cast<int64_t>(elapsed) * (total - clamped) / clamped);
    const int32_t days = secs / 86400;
    const int32_t hours = (secs % 86400) / 3600;
    const int32_t minutes = (secs % 3600) / 60;
    const int32_t seconds = secs % 60;
    if (days > 0) remaining.AppendFormat("%d day%s ", days, days == 1 ? "" : "s");
    if (days < 3) {
      if (hours > 0) remaining.AppendFormat("%d:", hours);
      remaining.AppendFormat("%02d:%02d ", minutes, seconds);
    }
    remaining.Append("remaining");
  }
  progress.remainingSeconds = secs;

  if ((flags & kOperationShowsBytes) != 0) {
    const char* format = "%.0f/%.0f %s (%d%%) ";
    const char* unit = "";
    double divisor = 1;
    if (total > 1073741824) {
      format = "%.4f/%.1f %s (%d%%) ";
      unit = "GB";
      divisor = 1073741824.0;
    } else if (total > 1048576) {
      format = "%.2f/%.2f %s (%d%%) ";
      unit = "MB";
      divisor = 1048576.0;
    } else if (total > 1024) {
      unit = "KB";
      divisor = 1024.0;
    }
    progress.text = CStrFormat(format, static_cast<double>(clamped) / divisor, static_cast<double>(total) / divisor,
                               unit, progress.percent);
    if ((flags & kOperationShowsRate) != 0) {
      const int64_t rate = ((clamped >> 10) / (elapsed != 0 ? elapsed : 1)) * 8;
      progress.text.AppendFormat("transferred at %d kbps ", static_cast<int32_t>(rate));
    }
  } else {
    progress.text = CStrFormat("%lld/%lld (%d%%) ", clamped, total, progress.percent);
  }

  if (!remaining.IsEmpty()) {
    progress.text.Append(remaining);
    const int64_t threshold = backupLike ? 8 : 1;
    progress.showTimeLink = (backupLike || isCacheWrite) && secs > threshold * 3600;
  }
  return progress;
}

std::optional<std::pair<int32_t, int32_t>> ParseCancelName(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* blank = std::strchr(name, ' ');
  if (blank == nullptr) return std::nullopt;
  const char* end = name + std::strlen(name);
  if (!IsDecimal(name, blank) || !IsDecimal(blank + 1, end)) return std::nullopt;
  const int32_t operation = ParseDecimal(blank + 1, end);
  if (operation == 0) return std::nullopt;
  return std::make_pair(ParseDecimal(name, blank), operation);
}

CStr MakeCancelName(int32_t bucketID, int32_t operationID) { return CStrFormat("%d %d", bucketID, operationID); }

std::vector<CStr> PendingLines(const OperationReport* report) {
  std::vector<CStr> lines;
  if (report == nullptr || report->GetHead() == nullptr) return lines;
  for (const OperationReportEntry* entry = report->GetHead(); entry != nullptr; entry = entry->next) {
    CStr line(OperationLabel(entry->opType));
    if (*entry->path != 0) line.AppendFormat(" %s", entry->path);
    if (entry->maxProgress > 0) {
      // Keeps a right-to-left path from swallowing the size that follows it.
      if (GetTextDirection(entry->path)) line.Append("\xE2\x80\xA9");
      line.AppendFormat(" (%s)", FormatByteSize(entry->maxProgress, false));
    }
    lines.push_back(line);
  }
  if (report->extraOperations >= 1) {
    CStr extra = CStrFormat("Additional Pending Activity: %d operations ", report->extraOperations);
    if (report->extraSize > 0) {
      if (report->extraSize <= 1048576) {
        extra.AppendFormat(" (%d KB)", static_cast<int32_t>(report->extraSize >> 10));
      } else {
        extra.AppendFormat(" (%d MB)", static_cast<int32_t>(report->extraSize >> 20));
      }
    }
    lines.push_back(extra);
  }
  return lines;
}

void SyncTextLines(ITextLines& lines, const std::vector<CStr>& wanted) {
  const int32_t count = static_cast<int32_t>(wanted.size());
  for (int32_t j = 0; j < count; ++j) {
    while (j < lines.GetCount() && !(lines.GetLine(j) == wanted[j])) lines.Delete(j);
    if (lines.GetCount() == j) lines.Append(wanted[j]);
  }
  while (lines.GetCount() > count) lines.Delete(lines.GetCount() - 1);
}

CStr NextBackupLabel(bool scheduled, int64_t nextTime, int64_t serverTime, const CStr& jobName) {
  CStr text("None scheduled");
  if (scheduled) {
    const int64_t span = nextTime - serverTime;
    const CStr when = serverTime >= nextTime ? CStr("Now") : FormatTimeSpan(span, span <= 20);
    text = CStrFormat("%s (%s)", when, jobName);
  }
  return CStr("Next scheduled backup: ") + text;
}

LastBackupLine LastBackupLabel(bool loggingDisabled, const _BackupLog* entry, int64_t serverTime) {
  LastBackupLine line;
  CStr when;
  if (loggingDisabled) {
    when = "Unknown";
    line.status = "(Logging disabled)";
    line.resetLoggerTime = true;
  } else if (entry == nullptr) {
    when = "None";
    line.resetLoggerTime = true;
  } else {
    const int64_t ended = static_cast<int64_t>(entry->startTime) + entry->duration;
    const int32_t elapsed = serverTime - ended >= 0 ? static_cast<int32_t>(serverTime - ended) : 0;
    when = FormatTimeSpan(elapsed, false) + " ago";
    if (entry->errorCount > 0) {
      line.status = CStrFormat("(%d errors)", entry->errorCount);
    } else if (std::strcmp(entry->result, "COMPLETE") == 0) {
      line.status = "(Complete)";
    } else if (std::strcmp(entry->result, "CANCELED") == 0) {
      line.status = "(Canceled)";
    } else {
      line.status = CStrFormat("(%s)", entry->result);
    }
  }
  // Without a status the label ends at the time (no trailing blank).
  line.label = line.status.IsEmpty() ? CStrFormat("Last backup: %s", when)
                                     : CStrFormat("Last backup: %s %s", when, line.status);
  return line;
}

MainWindowRows ComputeMainWindowRows(const MainWindowConnectionState& state, int64_t now) {
  MainWindowRows rows;
  rows.noUpdates = state.polling && now - state.lastPollTime > static_cast<int64_t>(state.lastWaitMs / 1000) + 10;
  rows.disabled = state.everConnected && !state.managerRetained && state.displaced;
  rows.connecting = !state.managerRetained && !state.displaced && !rows.noUpdates;
  rows.info = state.managerRetained;
  return rows;
}

CStr RedirectorUrl(const char* urlIndex) {
  return CStrFormat("https://%s/redir.ashx?urlindex=%s", ZVWebServices::GetAccountServiceHost(), urlIndex);
}
