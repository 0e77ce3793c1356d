#include "core/ZVException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "core/ZorvikLocalTime.h"
#include "support/CStrText.h"

namespace {


ZVException Make(int32_t code, const char* name, const ZVException* nested = nullptr, const char* details = "") {
  return ZVException(code, "core/Some.cpp", 10, "Some::Where", name, nested, CStr(details));
}

struct Probe {
  static void Assert() { ZV_ASSERT(1 + 1 == 3); }
  static void Throw(int n) { ZV_THROW(xFileNotFound, "missing %d", n); }
  static void Rethrow() {
    try {
      Throw(4);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
};

TEST(ZVErrorCodes, TableHasUniqueNumbersAndStrings) {
  EXPECT_EQ(ZVErrorCodeCount(), 126);
  std::set<std::string> strings;
  int found = 0;
  for (int code = 0; code < 200; ++code) {
    const char* s = ZVErrorCodeString(code);
    if (s == nullptr) continue;
    ++found;
    EXPECT_EQ(s[0], 'x') << code;
    EXPECT_TRUE(strings.insert(s).second) << s;
  }
  EXPECT_EQ(found, 126);
  EXPECT_STREQ(ZVErrorCodeString(89), "xAssertFailed");
  EXPECT_STREQ(ZVErrorCodeString(174), "xConfigBackupFailed");
  EXPECT_EQ(ZVErrorCodeString(5), nullptr);
  EXPECT_EQ(ZVCode::xGatewayTransport, 134);
}

TEST(ZVExceptionRaise, MacrosFillCodeOriginAndDetails) {
  try {
    Probe::Assert();
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 89);
    EXPECT_EQ(Str(e.GetCodeString()), "xAssertFailed");
    EXPECT_EQ(Str(e.GetErrorDetails()), "1 + 1 == 3");
    EXPECT_EQ(Str(e.GetOrigin().function), "Probe::Assert");
    EXPECT_TRUE(Str(e.GetOrigin().file).ends_with("tests/core/ZVExceptionTest.cpp")) << Str(e.GetOrigin().file);
    EXPECT_GT(e.GetOrigin().line, 0);
    EXPECT_EQ(e.GetNestedException(), nullptr);
  }
  try {
    Probe::Rethrow();
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(Str(e.GetErrorDetails()), "missing 4");
    EXPECT_EQ(Str(e.GetOrigin().function), "Probe::Throw");
    ASSERT_NE(e.GetOrigin().next, nullptr);
    EXPECT_EQ(Str(e.GetOrigin().next->function), "Probe::Rethrow");
    EXPECT_EQ(e.GetOrigin().next->next, nullptr);
  }
}

TEST(ZVExceptionRaise, FunctionNamesAreClassAndMethod) {
  const struct {
    const char* pretty;
    const char* expected;
  } table[] = {
      {"void CStr::Append(const char*, size_t)", "CStr::Append"},
      {"static void {anonymous}::Probe::Assert()", "Probe::Assert"},
      {"std::map<int, std::basic_string<char> > ns::Cache::Get(int) const", "Cache::Get"},
      {"void ZorvikArray<T, L>::Add(T*) [with T = int; L = ZNullMutex]", "ZorvikArray<T, L>::Add"},
      {"void cstr_abort_application(int)", "cstr_abort_application"},
  };
  for (const auto& row : table) EXPECT_EQ(Str(ZVFunctionName(row.pretty)), row.expected) << row.pretty;
}

TEST(ZVExceptionCopy, DeepCopyOfNestedChainAndFrames) {
  const ZVException inner = Make(83, "xDatabaseFailure", nullptr, "inner");
  const ZVException middle = Make(9, "xHTTPBadResult", &inner, "middle");
  auto* first = new ZVException(1, "a.cpp", 1, "A::One", "xFailed", &middle, false, 500);
  first->AddStackFrame("b.cpp", 2, "B::Two");
  first->AddStackFrame("c.cpp", 3, "C::Three");
  first->AddStackFrame("d.cpp", 4, "D::Four");
  first->SetActivityID(17);

  delete first->Clone();  // deleting a copy leaves the original intact
  ZVException* copy = first->Clone();
  for (const ZVException* e : {static_cast<const ZVException*>(first), static_cast<const ZVException*>(copy)}) {
    EXPECT_EQ(e->GetCode(), 1);
    EXPECT_EQ(e->GetResultCode(), 500);
    EXPECT_EQ(e->GetActivityID(), 17);
    EXPECT_EQ(e->GetTime(), first->GetTime());
    std::string frames;
    for (const ZVException::StackFrame* f = &e->GetOrigin(); f != nullptr; f = f->next.get()) {
      frames += Str(f->function) + "@" + std::to_string(f->line) + " ";
    }
    EXPECT_EQ(frames, "A::One@1 B::Two@2 C::Three@3 D::Four@4 ");
    ASSERT_NE(e->GetNestedException(), nullptr);
    EXPECT_EQ(Str(e->GetNestedException()->GetErrorDetails()), "middle");
    ASSERT_NE(e->GetNestedException()->GetNestedException(), nullptr);
    EXPECT_EQ(e->GetNestedException()->GetNestedException()->GetCode(), 83);
  }
  EXPECT_NE(first->GetNestedException(), copy->GetNestedException());
  delete copy;
  delete first;
}

TEST(ZVExceptionClass, NetworkNonRetryableAndFindCode) {
  const ZVException timeout = Make(55, "xSocketTimeout");
  const ZVException aborted = Make(37, "xOperationAborted");
  const ZVException dnsOverAborted = Make(2, "xDNSLookupFailed", &aborted);
  const ZVException abortedDeep = Make(1, "xFailed", &dnsOverAborted);
  const ZVException connect = Make(4, "xConnectFailed");
  const struct {
    const char* name;
    ZVException e;
    bool network, nonRetryable;
  } table[] = {
      {"1 over 55", Make(1, "xFailed", &timeout), true, false},
      {"9 alone", Make(9, "xHTTPBadResult"), false, false},
      {"59 alone", Make(59, "xHTTPRequestFailed"), true, false},
      {"37 two deep", abortedDeep, true, true},
      {"39", Make(39, "xUnknownEncryptionKey"), false, true},
      {"49 over 4", Make(49, "xFileTooLarge", &connect), true, true},
  };
  for (const auto& row : table) {
    EXPECT_EQ(row.e.IsNetworkError(), row.network) << row.name;
    EXPECT_EQ(row.e.IsNonRetryable(), row.nonRetryable) << row.name;
  }
  const ZVException cause = Make(83, "xDatabaseFailure");
  const ZVException assertion = Make(89, "xAssertFailed", &cause);
  ASSERT_NE(assertion.FindCode(83), nullptr);
  EXPECT_EQ(assertion.FindCode(83)->GetCode(), 83);
  EXPECT_EQ(assertion.FindCode(89), &assertion);
  EXPECT_EQ(assertion.FindCode(4), nullptr);
}

// Sets TZ for the life of the object.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(ZVExceptionDescription, NestedReportUnderTwoZones) {
  ZVException inner(83, "core\\db\\BackupDB.cpp", 77, "BackupDB::Open", "xDatabaseFailure", nullptr,
                    CStr("disk I/O error"));
  ZVException outer(89, "C:\\src\\core\\Thing.cpp", 12, "Thing::Run", "xAssertFailed", &inner, CStr("isOpen"));
  outer.AddStackFrame("manager/ZorvikManager.cpp", 300, "ZorvikManager::Think");
  outer.SetTime(1781265600);  // 2026-06-12 12:00:00 UTC, summer time in both zones

  const struct {
    const char* tz;
    const char* zoneSuffix;
  } zones[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", " (GMT+1)\n"},
               {"EST5EDT,M3.2.0,M11.1.0", " (GMT-5)\n"},
               {"UTC0", " (GMT+0)\n"},
               {"IST-5:30", " (GMT+5)\n"}};
  for (const auto& zone : zones) {
    ZoneScope scope(zone.tz);
    const std::string d = Str(ZVException::GetDescription(2, &outer, "Backup failed"));
    const std::string expectedStart =
        "Error Details (Zorvik Server Dazived 3.23.0.0 Linux)\n------------------------\nBackup failed\n"
        "Exception Code: xAssertFailed (89)\nTime: " +
        Str(FormatLocalDateTime(outer.GetTime()));
    EXPECT_EQ(d.substr(0, expectedStart.size()), expectedStart) << zone.tz;
    const std::string rest =
        std::string(zone.zoneSuffix) +
        "Detailed Message: isOpen\n"
        "Error Location: Thing.cpp:12 Thing::Run\n"
        "   via ZorvikManager.cpp:300 ZorvikManager::Think\n"
        "-- Inner Exception: --\n"
        "Exception Code: xDatabaseFailure (83)\n";
    EXPECT_EQ(d.substr(expectedStart.size(), rest.size()), rest) << zone.tz;
    const std::string tail =
        "Detailed Message: disk I/O error\n"
        "Error Location: BackupDB.cpp:77 BackupDB::Open\n";
    EXPECT_EQ(d.substr(d.size() - tail.size()), tail) << zone.tz;
    EXPECT_EQ(d.find("HTTP Result Code"), std::string::npos);
  }
}

TEST(ZVExceptionDescription, SeverityWordsAndNullException) {
  EXPECT_EQ(Str(ZVException::GetDescription(1, nullptr, "m")),
            "Warning Details (Zorvik Server Dazived 3.23.0.0 Linux)\n------------------------\nm\n");
  EXPECT_EQ(Str(ZVException::GetDescription(0, nullptr, nullptr)),
            "Informational Details (Zorvik Server Dazived 3.23.0.0 Linux)\n------------------------\n");
}

TEST(ZVExceptionDescription, HttpBlockForCode9OrServerFields) {
  ZVException bad = Make(9, "xHTTPBadResult");
  bad.SetResultCode(503);
  const std::string d9 = Str(ZVException::GetDescription(2, &bad, nullptr));
  EXPECT_NE(d9.find("HTTP Result Code: 503\nHTTP Headers:\n\nHTTP Body:\n\n"), std::string::npos);
  EXPECT_EQ(d9.find("Server Error Code"), std::string::npos);

  ZVException server = Make(83, "xDatabaseFailure");
  EXPECT_EQ(Str(ZVException::GetDescription(2, &server, nullptr)).find("HTTP Result Code"), std::string::npos);
  server.SetServerFields(CStr("SlowDown"), CStr("Reduce your rate"), CStr("t"));
  server.SetHeaders(CStr("X: 1"));
  EXPECT_NE(Str(ZVException::GetDescription(2, &server, nullptr))
                .find("Server Error Code: SlowDown\nDetailed Server Message: Reduce your rate\nHTTP Result Code: 0\n"
                      "HTTP Headers:\nX: 1\nHTTP Body:\n\n"),
            std::string::npos);
}

TEST(ZVExceptionSummary, OneLinePerChainMember) {
  const ZVException nested = Make(19, "xFileNotFound");
  const ZVException top = Make(15, "xFileOpenFailed", &nested, "x");
  EXPECT_EQ(Str(ZVException::GetSummary(top)), "xFileOpenFailed - x\nxFileNotFound\n");
}

}  // namespace
