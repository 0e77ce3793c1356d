#include "onlinedisk/types/OperationReport.h"

#include <gtest/gtest.h>

#include <string>

#include "onlinedisk/types/OperationTypes.h"
#include "support/CaughtException.h"
#include "support/ZXRTestSupport.h"

namespace {

void ReadInto(OperationReport& report, const std::string& wire) {
  ParsedXml xml(("<value>" + wire + "</value>").c_str());
  ASSERT_NE(xml.Root(), nullptr);
  report.DeserializeFrom(xml.Root());
}

std::string Wire(const OperationReport& report) {
  CStr out;
  report.SerializeTo(out);
  return Str(out);
}

TEST(OperationReportWire, EmptyReportIsTheStructWithAnEmptyArray) {
  OperationReport report;
  EXPECT_EQ(Wire(report),
            "<struct><member><name>extraOperations</name><value><int>0</int></value></member>"
            "<member><name>extraSize</name><value><string>_i8:0</string></value></member>"
            "<member><name>entries</name><value><array><data></data></array></value></member></struct>");
}

TEST(OperationReportWire, ReadBackKeepsEntriesInOrderAndAppends) {
  OperationReport written;
  written.extraOperations = 3;
  written.extraSize = 6000000000;
  written.AddEntry(otWrite, 7, "/r&d/<draft>.doc", 5000000000, 12, 4294967297);
  written.AddEntry(otChkDsk, 0, nullptr, 0, 0, 0);
  for (int32_t i = 0; i < 300; ++i) written.AddEntry(otRead, i, "/many/entries/to/fill/more/than/one/block", i, i, i);

  OperationReport read;
  read.AddEntry(otBackup, 99, "/already", 1, 1, 1);
  ReadInto(read, Wire(written));
  ASSERT_EQ(read.GetCount(), 303);
  EXPECT_EQ(read.extraOperations, 3);
  EXPECT_EQ(read.extraSize, 6000000000);
  const OperationReportEntry* r = read.GetHead();
  EXPECT_STREQ(r->path, "/already");
  r = r->next;
  for (const OperationReportEntry* w = written.GetHead(); w != nullptr; w = w->next, r = r->next) {
    ASSERT_EQ(r->opType, w->opType);
    ASSERT_EQ(r->operationID, w->operationID);
    ASSERT_STREQ(r->path, w->path);
    ASSERT_EQ(r->elapsedTime, w->elapsedTime);
    ASSERT_EQ(r->totalProgress, w->totalProgress);
    ASSERT_EQ(r->maxProgress, w->maxProgress);
  }
}

TEST(OperationReportWire, MalformedReportsFailWithTheirCodes) {
  // Each row: the text inside <value>, the code, and the entries read before it.
  const struct {
    const char* wire;
    int32_t code;
    int32_t entries;
  } table[] = {
      {"<int>1</int>", ZVCode::xNotSupported, 0},
      {"<struct><member><name>extraOperations</name></member></struct>", ZVCode::xXMLParseFailed, 0},
      {"<struct><member><name>entries</name><value><array/></value></member></struct>", ZVCode::xXMLParseFailed, 0},
      {"<struct><member><name>entries</name><value><array><data><value><struct/></value><value/></data></array>"
       "</value></member></struct>",
       ZVCode::xXMLParseFailed, 1},
      {"<struct><member><name>extraSize</name><value><int>1</int></value></member></struct>", ZVCode::xNotSupported, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.wire);
    OperationReport report;
    EXPECT_EQ(CaughtFrom([&] { ReadInto(report, row.wire); }).GetCode(), row.code);
    EXPECT_EQ(report.GetCount(), row.entries);
  }
}

TEST(OperationTypes, TableHoldsTheThirtyThreeCodes) {
  // Spot rows across the table; the codes travel on the wire.
  const struct {
    int32_t code;
    const char* tag;
    const char* text;
    int32_t flags;
  } table[] = {
      {0, "CopyFile", "Copy", 6},
      {1, "Write", "Upload", 6},
      {5, "Read", "Read", 6},
      {9, "ChkDsk", "Checking data consistency", 1},
      {16, "None", "None", 1},
      {23, "OpenBackupDB", "Downloading and decompressing backup database", 6},
      {25, "CompressBackupDB", "Compressing backup database", 10},
      {30, "VerifyDB", "Verifying backup database", 9},
      {32, "CleanupChunkValidate", "Validating Backup Vault Chunks", 9},
  };
  for (const auto& row : table) {
    const OperationTypeInfo* info = GetOperationTypeInfo(row.code);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->tagName, row.tag);
    EXPECT_STREQ(info->displayText, row.text);
    EXPECT_EQ(info->displayFlags, row.flags);
  }
  EXPECT_EQ(GetOperationTypeInfo(33), nullptr);
  EXPECT_EQ(GetOperationTypeInfo(-1), nullptr);
}

}  // namespace
