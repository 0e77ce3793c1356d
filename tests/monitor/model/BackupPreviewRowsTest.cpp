// The backup preview and cleanup windows without windows: which search
// entries become rows, the summary line, the sort by each column (deleted
// rows among the files), hiding the unchanged files without reordering the
// rest, and the cleanup dialog's counts and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/ZVException.h"
#include "monitor/model/BackupPreviewRows.h"
#include "tests/support/CStrText.h"

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

// One of each status, a file of status 0, and two deleted paths in one
// folder.
struct PreviewFixture {
  PreviewFixture() : search(0, nullptr) {
    search.AddFile("/srv/b", "/backups/s/srv/b", "big.iso", 5 * kGiB, 0, kPreviewNew, false);
    search.AddFile("/srv/a", "/backups/s/srv/a", "notes.txt", 100, 0, kPreviewUpdated, false);
    search.AddFile("/srv/a", "/backups/s/srv/a", "same.txt", 7000, 0, kPreviewUnchanged, false);
    search.AddFile("/srv/a", "/backups/s/srv/a", "skip.txt", 9000, 0, 0, false);
    search.AddFile("/srv/c", "/backups/s/srv/c", "mid.iso", 3 * kGiB, 0, kPreviewNew, false);
    search.AddFile("/srv/a", "/backups/s/srv/a", "what.bin", 1, 0, kPreviewUnknown, false);
    deleted.AddFile("/backups/s/srv/old/beta.txt", false);
    deleted.AddFile("/backups/s/srv/old/Alpha.txt", false);
    deleted.AddFile("/backups/s/srv/gone", true);
  }
  BackupThreadSearchData search;
  DeletedFileList deleted;
};

// The rows as "status name" (a file's name, a deleted row's remote path).
std::vector<std::string> PreviewOrder(const PreviewRows& rows) {
  std::vector<std::string> order;
  for (int32_t i = 0; i < rows.GetCount(); ++i) {
    const _PreviewData* row = rows.At(i);
    order.push_back(Str(rows.Text(i, PreviewRows::kStatus)) + " " +
                    (row->isFile ? std::string(row->file->filename) : std::string(row->deleted->path)));
  }
  return order;
}

}  // namespace

TEST(BackupPreviewRows, RowsTextsColoursAndSummary) {
  PreviewFixture f;
  PreviewRows rows;
  rows.SetData(&f.search, &f.deleted);
  ASSERT_EQ(rows.GetCount(), 8);  // the status-0 file has no row
  const PreviewSummary summary = SummarizePreview(&f.search, &f.deleted);
  EXPECT_EQ(summary.unchanged, 1);
  // Only new and updated sizes count.
  EXPECT_EQ(Str(summary.Text()), "3 deleted, 2 new, 1 updated, 8.00 GB total.");

  // Sorted by remote path, then status.
  EXPECT_EQ(PreviewOrder(rows),
            (std::vector<std::string>{"Deleted /backups/s/srv/gone", "Updated notes.txt", "Unchanged same.txt",
                                      "Unknown what.bin", "New big.iso", "New mid.iso",
                                      "Deleted /backups/s/srv/old/Alpha.txt", "Deleted /backups/s/srv/old/beta.txt"}));
  int32_t notes = -1;
  for (int32_t i = 0; i < rows.GetCount(); ++i) {
    if (Str(rows.Text(i, PreviewRows::kRemotePath)) == "/backups/s/srv/a/notes.txt") notes = i;
  }
  ASSERT_GE(notes, 0);
  EXPECT_EQ(Str(rows.Text(notes, PreviewRows::kLocalPath)), "/srv/a/notes.txt");
  EXPECT_EQ(Str(rows.Text(notes, PreviewRows::kSize)), "100 bytes");
  EXPECT_EQ(rows.Colour(notes), PreviewColour::Magenta);
  EXPECT_EQ(Str(rows.Text(0, PreviewRows::kLocalPath)), "");
  EXPECT_EQ(Str(rows.Text(0, PreviewRows::kSize)), "");
  EXPECT_EQ(rows.Colour(0), PreviewColour::Red);
  EXPECT_EQ(rows.Colour(2), PreviewColour::Grey);
  EXPECT_EQ(rows.Colour(3), PreviewColour::Black);
  EXPECT_EQ(rows.Colour(4), PreviewColour::ForestGreen);
  EXPECT_EQ(Str(rows.Text(99, 0)), "");

  // A search with no rows at all.
  PreviewRows empty;
  empty.SetData(nullptr, nullptr);
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(Str(SummarizePreview(nullptr, nullptr).Text()), "0 deleted, 0 new, 0 updated, 0 bytes total.");
}

TEST(BackupPreviewRows, EachColumnSortsAndAClickOnTheSameColumnTurnsTheOrder) {
  PreviewFixture f;
  PreviewRows rows;
  rows.SetData(&f.search, &f.deleted);
  rows.secondaryColumn = PreviewRows::kRemotePath;
  rows.sortColumn = PreviewRows::kSize;
  EXPECT_TRUE(rows.SortItems());
  // Deleted rows count as -1 bytes: first; 3 GiB before 5 GiB.
  EXPECT_EQ(PreviewOrder(rows),
            (std::vector<std::string>{"Deleted /backups/s/srv/gone", "Deleted /backups/s/srv/old/Alpha.txt",
                                      "Deleted /backups/s/srv/old/beta.txt", "Unknown what.bin", "Updated notes.txt",
                                      "Unchanged same.txt", "New mid.iso", "New big.iso"}));
  EXPECT_FALSE(rows.SortItems());  // in order: nothing moves
  const std::vector<std::string> ascending = PreviewOrder(rows);
  rows.ascending = false;
  EXPECT_TRUE(rows.SortItems());
  EXPECT_EQ(PreviewOrder(rows), std::vector<std::string>(ascending.rbegin(), ascending.rend()));

  rows.ascending = true;
  rows.sortColumn = PreviewRows::kLocalPath;
  rows.SortItems();
  // Files by folder and name; every deleted row after them.
  EXPECT_EQ(PreviewOrder(rows)[0], "Updated notes.txt");
  EXPECT_EQ(PreviewOrder(rows)[4], "New mid.iso");
  EXPECT_EQ(PreviewOrder(rows)[5].substr(0, 7), "Deleted");
  rows.sortColumn = PreviewRows::kStatus;
  rows.SortItems();
  EXPECT_EQ(PreviewOrder(rows)[3], "Unchanged same.txt");
  EXPECT_EQ(PreviewOrder(rows)[7], "Unknown what.bin");

  rows.sortColumn = 7;
  try {
    rows.SortItems();
    ADD_FAILURE() << "an unknown column sorted";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 119);
  }
}

TEST(BackupPreviewRows, HidingUnchangedFilesKeepsTheOrderOfTheRest) {
  PreviewFixture f;
  PreviewRows rows;
  rows.SetData(&f.search, &f.deleted);
  std::vector<std::string> all = PreviewOrder(rows);
  EXPECT_TRUE(rows.HideUnchanged(true));
  std::vector<std::string> rest = all;
  std::erase(rest, "Unchanged same.txt");
  EXPECT_EQ(PreviewOrder(rows), rest);
  EXPECT_EQ(rows.HiddenCount(), 1);
  EXPECT_FALSE(rows.HideUnchanged(true));  // already hidden

  // Shown again in its sorted place, hidden again without a reorder.
  EXPECT_TRUE(rows.HideUnchanged(false));
  EXPECT_EQ(PreviewOrder(rows), all);
  EXPECT_FALSE(rows.HideUnchanged(false));
  EXPECT_TRUE(rows.HideUnchanged(true));
  EXPECT_EQ(PreviewOrder(rows), rest);
}

TEST(BackupPreviewRows, CleanupCountsAndPreviewLines) {
  PreviewFixture f;
  EXPECT_EQ(Str(CleanupCountsText(f.deleted)), "2 files and 1 directories were found that are no longer present locally.");
  std::vector<std::string> lines;
  for (const CStr& line : CleanupPreviewLines(f.deleted)) lines.push_back(Str(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"/backups/s/srv/old/beta.txt", "/backups/s/srv/old/Alpha.txt",
                                             "/backups/s/srv/gone (directory)"}));
}
