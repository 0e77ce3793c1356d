#include "tests/support/monitor/LogFixture.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"

namespace {

void WriteFile(const CStr& folder, const char* name, const CStr& text) {
  const CStr path = folder + "/" + name;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
  if (file == nullptr || std::fwrite(text.c_str(), 1, text.Length(), file.get()) != text.Length()) {
    ZV_THROW(xFileWriteFailed, "Cannot write %!", path);
  }
}

// "%d,%s,%s,%lld,%lld,%u,%d,%s,%s,\n"
CStr OperationLine(int opType, const char* path, long long size, long long sent, uint32_t start, int duration,
                   const char* result, const char* details) {
  return CStrFormat("%d,Photos,%s,%lld,%lld,%u,%d,%s,%s,\n", opType, path, size, sent, start, duration, result,
                    details);
}

// A path of a backed-up file, length characters long when length is past
// the short form's.
CStr FixturePath(const char* name, size_t length) {
  CStr path("/photos/2018/");
  if (length > 0) {
    path = "/srv/share/projects/2026/customer-archive/contracts-and-invoices/signed-originals/";
    while (path.Length() + std::strlen(name) < length) path.Append("x");
    path.Append("/");
  }
  path.Append(name);
  return path;
}

// A real-sized operation list: count lines of files backed up, in the order
// they were logged, paths of 150 to 190 characters whose own names (with
// non-ASCII letters) differ at their end, a failure now and then.
CStr RealSizedOperations(uint32_t start, int count) {
  static const char* const folders[] = {
      "/srv/share/projects/2026/Kundenprojekte Ålesund und München/Verträge und Rechnungen/unterschriebene Originale/",
      "/srv/share/projects/2026/customer-archive/contracts-and-invoices/signed-originals/scanned-by-the-front-office/",
      "/home/anna/Documents/Jahresabschluss 2026/Belege für das Finanzamt/Quartal 3/Reisekosten und Bewirtungen/"};
  CStr lines;
  for (int i = 0; i < count; ++i) {
    CStr path(folders[i % 3]);
    path.AppendFormat("Zusammenfassung der Besprechung mit Herrn Müller über Änderungen %05d.pdf", i);
    const bool failed = i % 97 == 13;
    lines.Append(OperationLine(1, path.c_str(), 104857 + i * 31LL, 104857 + i * 31LL, start + static_cast<uint32_t>(i),
                               i % 5, failed ? "Failed" : "Success", failed ? "Connection reset by the storage" : " "));
  }
  return lines;
}

constexpr int kRealSizedBackups = 200;
constexpr int kRealSizedOperations = 5000;

}  // namespace

void WriteLogFixture(const CStr& folder, LogFixtureTexts texts) {
  const bool realSized = texts == LogFixtureTexts::RealSized;
  const size_t pathLength = realSized ? 150 : 0;
  CreateDirectoryPathForDir(folder);
  // "%d,%u,%d,%s,%d,%lld,%d,%lld,%d,%s,%s,\n"
  CStr summary;
  // The older backups of a real-sized log: no operation logs of their own.
  for (int i = realSized ? kRealSizedBackups - 3 : 0; i > 0; --i) {
    const int32_t id = kLogFixtureBackupIds[0] - i * 86400;
    summary.AppendFormat("%d,%u,%d,Photos,%d,%lld,%d,%lld,%d,COMPLETE,%s,\n", id, static_cast<uint32_t>(id),
                         3600 + i, 412345 + i, 987654321012LL + i * 1048576LL, 100000 + i * 37, 5368709120LL + i,
                         i % 11 == 0 ? 3 : 0, i % 2 == 0 ? "Nächtliche Sicherung des Dateiservers Ålesund" :
                                                            "Documents and mail of the finance office in München");
  }
  const char* results[] = {"Success", "Success", "Errors"};
  const char* shortJobs[] = {"Nightly", "Documents", "Nightly"};
  const char* longJobs[] = {"Nightly backup of the engineering server", "Documents and mail of the finance office",
                            "Nightly backup of the engineering server"};
  const char* const* jobs = realSized ? longJobs : shortJobs;
  for (int i = 0; i < 3; ++i) {
    const int32_t id = kLogFixtureBackupIds[i];
    const char* result = realSized ? "COMPLETE" : results[i];
    summary.AppendFormat("%d,%u,%d,Photos,%d,%lld,%d,%lld,%d,%s,%s,\n", id, static_cast<uint32_t>(id), 3725 * (i + 1),
                         1200 + i, 5368709120LL + i * 1048576LL, i == 1 ? 0 : 3 + i, i == 1 ? 0LL : 1048577LL * (i + 1),
                         i == 2 ? 1 : 0, result, jobs[i]);
    CStr operations;
    operations.Append(OperationLine(18, "Overall backup", 0, 0, static_cast<uint32_t>(id), 4, "Success", " "));
    operations.Append(OperationLine(1, FixturePath(CStrFormat("run-%d-a.jpg", i).c_str(), pathLength).c_str(), 1048577,
                                    1048577, static_cast<uint32_t>(id) + 10, 2, "Success", " "));
    operations.Append(OperationLine(1, FixturePath(CStrFormat("run-%d-newest.jpg", i).c_str(), pathLength).c_str(),
                                    1048577, 2048,
                                    static_cast<uint32_t>(id) + 20, 1, i == 2 ? "Failed" : "Success",
                                    i == 2 ? "Connection reset" : " "));
    if (realSized && i == 2) operations.Append(RealSizedOperations(static_cast<uint32_t>(id) + 30, kRealSizedOperations));
    WriteFile(folder, CStrFormat("backup-%d.csv", id).c_str(), operations);
  }
  WriteFile(folder, "backuplog.csv", summary);

  CStr first;
  first.Append(OperationLine(6, "/photos", 0, 0, 1518652800, 1, "Success", " "));
  first.Append(OperationLine(5, FixturePath("beach.jpg", pathLength).c_str(), 2097152, 2097152, 1518656400, 3,
                             "Success", " "));
  WriteFile(folder, "daily-20180215.csv", first);
  CStr second;
  second.Append(OperationLine(4, "/photos/2018", 0, 0, 1518739200, 0, "Success", " "));
  second.Append(OperationLine(2, "/photos/old.jpg", 0, 0, 1518742800, 0, "Success", " "));
  if (realSized) second.Append(RealSizedOperations(1518741000, kRealSizedOperations));
  second.Append(OperationLine(1, kLogFixtureLastOfDay, 65536, 65536, 1518746400, 1, "Success", " "));
  WriteFile(folder, "daily-20180216.csv", second);
  WriteFile(folder, "daily-notadate.csv", OperationLine(99, "/ignored", 0, 0, 1518746400, 0, "Success", " "));
}
