#include "backup/BackupReports.h"

#include <unistd.h>

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "core/ZorvikZipUtil.h"
#include "net/ZorvikHTTP.h"
#include "net/ZorvikTextSetting.h"

namespace BackupUtil {

namespace {

ZorvikTextSetting& ReportHostSetting() {
  static ZorvikTextSetting host(kDefaultReportHost);
  return host;
}

ZorvikTextSetting& EventHostSetting() {
  static ZorvikTextSetting host(kDefaultEventHost);
  return host;
}

CStr Encoded(const CStr& text) { return URLEncode(text.c_str(), false, true); }

// A failure about to be reported, with every ticket or password parameter
// of a URL in its details masked.
void MaskSecrets(ZVException& e) { e.SetErrorDetails(RedactHTTPTraceText(e.GetErrorDetails())); }

bool RewindFile(void* file) { return fseek(static_cast<FILE*>(file), 0, SEEK_SET) == 0; }

// One attempt: throws on a transport failure or an answer other than 200.
void PostReport(const CStr& proxyURL, const CStr& requestPath, FILE* zipFile) {
  ZorvikHTTP http;
  http.SetProxyURL(proxyURL.c_str());
  ZorvikHTTPResult result;
  const CStr host = GetReportHost();
  if (zipFile != nullptr) {
    fseek(zipFile, 0, SEEK_END);
    const int64_t size = ftell(zipFile);
    fseek(zipFile, 0, SEEK_SET);
    http.MakeRequest(result, true, ZorvikHTTP::kPost, host.c_str(), requestPath.c_str(), nullptr, kReportStallTimeout,
                     zipFile, nullptr, nullptr, &ZorvikHTTP::ReadFromFile, size, nullptr, false, &RewindFile, zipFile);
  } else {
    http.MakeRequestFromBuffer(result, true, host.c_str(), requestPath.c_str(), nullptr, CStr(), nullptr, nullptr,
                               kReportStallTimeout);
  }
  if (result.status != 200) {
    ZV_THROW_SERVER_RESPONSE(xHTTPBadResult, "Backup report refused", result.status, result.headers, result.body);
  }
}

}  // namespace

void SetReportHost(const CStr& host) { ReportHostSetting().Set(host); }
CStr GetReportHost() { return ReportHostSetting().Get(); }
void SetEventHost(const CStr& host) { EventHostSetting().Set(host); }
CStr GetEventHost() { return EventHostSetting().Get(); }

bool WaitOnCancelSemaphore(ZorvikSemaphore* cancelSemaphore, uint32_t milliseconds) {
  if (cancelSemaphore == nullptr) {
    usleep(milliseconds * 1000);
    return false;
  }
  return cancelSemaphore->WaitFor(milliseconds);
}

CStr FormatReportQuery(const BackupReport& report) {
  const CStr computerName = report.computerName.IsEmpty() ? GetComputerNameUTF8() : report.computerName;
  // The start time is written whole (64-bit), which reads the same as a
  // 32-bit number until 2038 and does not wrap after it.
  return CStrFormat(
      "/services/submitbackupreport.ashx?loginticket=%!&bucketname=%!&jobname=%!&computername=%!&starttime=%lld"
      "&duration=%d&totalfiles=%d&totalbytes=%lld&totalnewfiles=%d&totalnewbytes=%lld&totalerrors=%d&result=%!",
      Encoded(report.loginTicket), Encoded(report.bucketName), Encoded(report.jobName), Encoded(computerName),
      report.startTime, report.duration, report.totalFiles, report.totalBytes, report.newFiles, report.newBytes,
      report.errors, Encoded(report.result));
}

void PrepareAndSubmitReport(const BackupReport& report, ZorvikSemaphore* cancelSemaphore,
                            std::atomic<int32_t>* cancelState, const ReportWait& wait) {
  CStr zipPath;
  FILE* zipFile = nullptr;
  if (report.attachLog && (report.newFiles > 0 || report.errors > 0)) {
    ZV_ASSERT_TEXT(report.logID != 0, "usedBackupID != 0");
    const CStr logPath =
        JoinPathChecked(JoinPathChecked(report.cacheDirectory, CStr("logs")), CStrFormat("backup-%d.csv", report.logID));
    zipPath = CStrFormat("%!.zip", logPath);
    try {
      ZipSingleFile(logPath.c_str(), zipPath.c_str());
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "Error occurred while compressing backup log");
      return;
    }
    zipFile = fopen(zipPath.c_str(), "rb");
  }
  SubmitReport(report.proxyURL, FormatReportQuery(report), zipPath, zipFile, cancelSemaphore, cancelState, wait);
}

void SubmitReport(const CStr& proxyURL, const CStr& requestPath, const CStr& zipPath, FILE* zipFile,
                  ZorvikSemaphore* cancelSemaphore, std::atomic<int32_t>* cancelState, const ReportWait& wait) {
  int32_t failures = 0;
  while (cancelState == nullptr || cancelState->load() != 1) {
    try {
      PostReport(proxyURL, requestPath, zipFile);
      break;
    } catch (...) {
      ZVException failure;
      try {
        throw;
      } catch (ZVException& e) {
        failure = e;
      } catch (const std::exception& e) {
        failure = ZVException(ZVCode::xFailed, __FILE__, __LINE__, "BackupUtil::SubmitReport", "xFailed", nullptr,
                              CStr(e.what()));
      }
      if (++failures >= kReportAttempts) {
        failure.AddStackFrame(__FILE__, __LINE__, "BackupUtil::SubmitReport");
        MaskSecrets(failure);
        ZREPORT(3, 2, failure, "Error while submitting backup report");
        break;
      }
      if (cancelState == nullptr || cancelState->load() == 0) {
        // A release that ended the wait is given back, so the run still
        // sees its cancel signal.
        if (wait(cancelSemaphore, kReportRetryWaitMs) && cancelSemaphore != nullptr) cancelSemaphore->Release();
      }
    }
  }
  if (zipFile != nullptr) fclose(zipFile);
  if (!zipPath.IsEmpty()) unlink(zipPath.c_str());
}

}  // namespace BackupUtil

void NotifyBackupEvent(const CStr& proxyURL, const CStr& requestPath, const CStr& json, int32_t stallTimeout) {
  try {
    ZorvikHTTP http;
    http.SetProxyURL(proxyURL.c_str());
    ZorvikHTTPResult result;
    const CStr host = BackupUtil::GetEventHost();
    http.MakeRequestFromBuffer(result, true, host.c_str(), requestPath.c_str(), "Content-Type: application/json\r\n",
                               json, nullptr, nullptr, stallTimeout);
  } catch (ZVException& e) {
    ZTRACE(3, "NotifyBackupEvent: Failed to send notification to server: %!",
           RedactHTTPTraceText(ZVException::GetSummary(e)));
  } catch (const std::exception& e) {
    ZTRACE(3, "NotifyBackupEvent: Failed to send notification to server: %s", e.what());
  }
}
