#include "core/ZorvikFileTypes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ZorvikStringArray.h"

namespace {

TEST(ZorvikFileTypes, TableHasItsRowsGroupsAndOrder) {
  const auto table = GetFileTypeTable();
  ASSERT_EQ(table.size(), 449u);
  const int expectedGroupRows[kFileTypeGroupCount] = {8, 43, 32, 56, 11, 78, 53, 18, 17, 26, 3, 9, 3, 92};
  int groupRows[kFileTypeGroupCount] = {};
  std::set<std::string> extensions;
  for (size_t i = 0; i < table.size(); ++i) {
    const FileTypeEntry& row = table[i];
    ASSERT_GE(row.group, 0);
    ASSERT_LT(row.group, kFileTypeGroupCount);
    ++groupRows[row.group];
    EXPECT_TRUE(extensions.insert(row.extension).second) << row.extension;
    for (const char* c = row.extension; *c != 0; ++c) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(*c)));
    EXPECT_GE(row.iconNumber, 0);
    EXPECT_LE(row.iconNumber, 18);
    EXPECT_NE(row.mimeType[0], 0);
    EXPECT_NE(row.description[0], 0);
    if (i > 0) {
      EXPECT_LT(CompareFileExtensions(table[i - 1].extension, row.extension), 0) << row.extension;
    }
    // The binary search finds every row, by any case of its extension.
    std::string upper = std::string("NAME.") + row.extension;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(LookupFileType(upper.c_str()), &row) << upper;
  }
  for (int g = 0; g < kFileTypeGroupCount; ++g) EXPECT_EQ(groupRows[g], expectedGroupRows[g]) << "group " << g;
}

TEST(ZorvikFileTypes, LookupByFileName) {
  const struct {
    const char* name;
    const char* extension;  // null: not found
    const char* mime;
    int icon;
    int group;
    const char* description;
  } cases[] = {
      {"REPORT.PDF", "pdf", "application/pdf", 12, 13, "PDF Document"},
      {"README", "", "application/octet-stream", 0, 0, "(No File Extension)"},
      {"x.7-zip", "7-zip", "application/octet-stream", 11, 3, "Compressed Archive File"},
      {"a.b.zip", "zip", "application/zip", 11, 3, "Compressed Archive File"},
      {"notes.txt", "txt", "text/plain", 6, 13, "Text File"},
      {"disk.vmdk", "vmdk", "application/octet-stream", 16, 8, "Virtual Machine Disk"},
      {"mail.pst", "pst", "application/octet-stream", 0, 12, "Outlook Mail File"},
      {"setup.exe", "exe", "application/octet-stream", 15, 7, "Executable File"},
      {"photo.jpg", "jpg", "image/jpeg", 0, 5, "JPEG Image"},
      {"letter.doc", "doc", "application/msword", 9, 13, "Microsoft Word Document"},
      {"card.vcf", "vcf", "text/x-vCard", 18, 13, "vCard Contact File"},
      {"song.mp2", "mp2", "video/mpeg", 13, 2, nullptr},
      {"sheet.ods", "ods", "application/vnd.oasis.opendocument.spreadsheet", 0, 13, nullptr},
      {"trailing.", "", "application/octet-stream", 0, 0, nullptr},
      {"file.unknownext", nullptr, nullptr, 0, 0, nullptr},
      {"/dir.d/name", nullptr, nullptr, 0, 0, nullptr},  // the dot of a folder yields "d/name"
  };
  for (const auto& c : cases) {
    const FileTypeEntry* row = LookupFileType(c.name);
    if (c.extension == nullptr) {
      EXPECT_EQ(row, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->extension, c.extension);
    EXPECT_STREQ(row->mimeType, c.mime) << c.name;
    EXPECT_EQ(row->iconNumber, c.icon) << c.name;
    EXPECT_EQ(row->group, c.group) << c.name;
    if (c.description != nullptr) {
      EXPECT_STREQ(row->description, c.description) << c.name;
    }
  }
  EXPECT_EQ(LookupFileType(nullptr), nullptr);
}

std::vector<std::string> Extensions(int32_t group) {
  std::unique_ptr<ZorvikStringArray> array(GetFileTypeExtensions(group));
  std::vector<std::string> texts;
  for (int32_t i = 0; i < array->GetCount(); ++i) texts.emplace_back(array->GetAt(i)->c_str());
  return texts;
}

TEST(ZorvikFileTypes, ExtensionsOfAGroupInTableOrder) {
  EXPECT_EQ(Extensions(10), (std::vector<std::string>{".cfg", ".ctt", ".ini"}));
  EXPECT_EQ(Extensions(12), (std::vector<std::string>{".eml", ".ost", ".pst"}));
  const std::vector<std::string> other = Extensions(0);
  ASSERT_EQ(other.size(), 8u);
  EXPECT_EQ(other[0], ".");
  EXPECT_EQ(other[1], ".chm");
  EXPECT_TRUE(Extensions(14).empty());
}

TEST(ZorvikFileTypes, GroupNames) {
  EXPECT_STREQ(GetFileTypeGroupName(0), "All Other Files");
  EXPECT_STREQ(GetFileTypeGroupName(6), "All Source code");
  EXPECT_STREQ(GetFileTypeGroupName(12), "All E-Mail files");
  EXPECT_STREQ(GetFileTypeGroupName(13), "All Documents");
  EXPECT_STREQ(GetFileTypeGroupName(14), "Group: Unknown");
  EXPECT_STREQ(GetFileTypeGroupName(-1), "Group: Unknown");
}

TEST(ZorvikFileTypes, ExtensionOrderIgnoresLetterCaseOnly) {
  EXPECT_EQ(CompareFileExtensions("ABC", "abc"), 0);
  EXPECT_LT(CompareFileExtensions("7-zip", "7z"), 0);
  EXPECT_LT(CompareFileExtensions("ds_store", "dsp"), 0) << "'_' sorts before letters";
  EXPECT_LT(CompareFileExtensions("", "a"), 0);
  EXPECT_GT(CompareFileExtensions("zip2", "zip"), 0);
}

}  // namespace
