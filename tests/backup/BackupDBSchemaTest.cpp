// The backup database's schema: a new file, files of a newer program,
// upgrades from older versions, and the search database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BackupDBTestSupport.h"
#include "support/CaughtException.h"

namespace {

using namespace BackupDBSlot;

class BackupDBSchemaTest : public ::testing::Test {
 protected:
  ScopedTempFolder folder;
  std::string path = folder / "vault-backup.db";
  TracedBackupDB db;

  void MakeFixture(const std::string& script) {
    ASSERT_EQ(RunSqlite(path, ReadTextFile(TestDataPath(script))), "");
  }
};

// The schema as the sqlite3 command line prints it.
std::string DumpSchema(const std::string& path) {
  const std::string command = "sqlite3 '" + path + "' .schema";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(sqlite3 did not start)";
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) return "(sqlite3 failed)\n" + out;
  return out;
}

struct Column {
  std::string type;
  bool notNull;
  std::string defaultValue;
  int position;
};

// Every table's columns and every index (name -> table, unique, columns) of
// a database, for comparing two of them.
struct SchemaShape {
  std::map<std::string, std::map<std::string, Column>> tables;
  std::map<std::string, int> columnCounts;
  std::map<std::string, std::string> indexes;
};

SchemaShape ShapeOf(TracedBackupDB& db, const std::string& schema = "main") {
  SchemaShape shape;
  const std::vector<std::string> tables = db.Query("SELECT name FROM " + schema +
                                                   ".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  for (const std::string& table : tables) {
    // cid, name, type, notnull, dflt_value, pk
    const std::vector<std::string> cells = db.Query("PRAGMA " + schema + ".table_info(" + table + ")");
    for (size_t i = 0; i + 5 < cells.size(); i += 6) {
      std::string type = cells[i + 2];
      std::transform(type.begin(), type.end(), type.begin(), ::tolower);
      shape.tables[table][cells[i + 1]] = Column{type, cells[i + 3] == "1", cells[i + 4], std::stoi(cells[i])};
    }
    shape.columnCounts[table] = static_cast<int>(cells.size() / 6);
    const std::vector<std::string> indexes = db.Query("PRAGMA " + schema + ".index_list(" + table + ")");
    // seq, name, unique, origin, partial
    for (size_t i = 0; i + 4 < indexes.size(); i += 5) {
      if (indexes[i + 3] != "c") continue;  // only indexes the schema creates
      std::string description = table + (indexes[i + 2] == "1" ? " unique (" : " (");
      const std::vector<std::string> columns = db.Query("PRAGMA " + schema + ".index_info(" + indexes[i + 1] + ")");
      for (size_t j = 0; j + 2 < columns.size(); j += 3) description += columns[j + 2] + ",";
      shape.indexes[indexes[i + 1]] = description + ")";
    }
  }
  return shape;
}

// --- a new file --------------------------------------------------------------------------

TEST_F(BackupDBSchemaTest, NewFileGetsTheVersion12SchemaOfTheGolden) {
  db.Open(C(path));
  EXPECT_EQ(db.QueryOne("PRAGMA user_version"), "12");
  db.Close();
  EXPECT_EQ(DumpSchema(path), ReadTextFile(TestDataPath("backupdb-schema.golden")));
}

TEST_F(BackupDBSchemaTest, FilesAtOrAboveTheVersionOrBelowOneOpenWithoutSchemaStatements) {
  db.Open(C(path));
  db.Close();
  for (const char* version : {"12", "13", "-1"}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(RunSqlite(path, std::string("PRAGMA user_version = ") + version), "");
    TracedBackupDB reopened;
    reopened.Open(C(path));
    for (const std::string& sql : reopened.statements) {
      EXPECT_EQ(sql.find("CREATE"), std::string::npos) << sql;
      EXPECT_EQ(sql.find("ALTER"), std::string::npos) << sql;
      EXPECT_EQ(sql.find("user_version ="), std::string::npos) << sql;
    }
    EXPECT_EQ(reopened.QueryOne("PRAGMA user_version"), version);
    reopened.Close();
  }
}

TEST_F(BackupDBSchemaTest, ConnectionRunsInWalWithExclusiveLockingAndLeavesDeleteMode) {
  db.Open(C(path));
  EXPECT_EQ(db.QueryOne("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db.QueryOne("PRAGMA locking_mode"), "exclusive");
  EXPECT_EQ(db.QueryOne("PRAGMA synchronous"), "1");
  EXPECT_EQ(db.QueryOne("PRAGMA page_size"), "4096");
  db.Close();
  TracedBackupDB again;
  again.Open(C(path));
  EXPECT_EQ(again.QueryOne("PRAGMA user_version"), "12");
}

// --- upgrades ----------------------------------------------------------------------------------

// Columns the upgrade steps add: they stand last and accept null, except
// backups.backupjobid (not null, default 1).
const std::map<std::string, std::vector<std::string>> kAddedColumns = {
    {"backups", {"cleanupindex", "backupjobid"}},
    {"files", {"dataoffset", "cleanupindex"}},
    {"backupjobs", {"cleanupdays"}},
    {"chunks", {"md5"}},
};

void ExpectSameShapeAsNewFile(TracedBackupDB& migrated, const std::string& freshPath,
                              const std::set<std::string>& tablesMadeByUpgrade) {
  TracedBackupDB fresh;
  fresh.Open(C(freshPath));
  const SchemaShape want = ShapeOf(fresh);
  const SchemaShape got = ShapeOf(migrated);
  EXPECT_EQ(got.indexes, want.indexes);
  ASSERT_EQ(got.columnCounts, want.columnCounts);
  for (const auto& [table, columns] : want.tables) {
    for (const auto& [name, column] : columns) {
      SCOPED_TRACE(table + "." + name);
      ASSERT_EQ(got.tables.at(table).count(name), 1u);
      const Column& have = got.tables.at(table).at(name);
      EXPECT_EQ(have.type, column.type);
      const auto added = kAddedColumns.find(table);
      const bool isAdded = !tablesMadeByUpgrade.count(table) && added != kAddedColumns.end() &&
                           std::count(added->second.begin(), added->second.end(), name) > 0;
      if (!isAdded) {
        EXPECT_EQ(have.notNull, column.notNull);
        continue;
      }
      // Added columns stand last, in the order the steps added them.
      const auto& order = added->second;
      const int fromEnd = static_cast<int>(order.end() - std::find(order.begin(), order.end(), name));
      EXPECT_EQ(have.position, got.columnCounts.at(table) - fromEnd);
      if (table == "backups" && name == "backupjobid") {
        EXPECT_TRUE(have.notNull);
        EXPECT_EQ(have.defaultValue, "1");
      } else {
        EXPECT_FALSE(have.notNull);
      }
    }
  }
}

struct CleanupCase {
  const char* table;
  int id;
  const char* cleanupIndex;
};

void ExpectCleanupIndexes(TracedBackupDB& db, const std::vector<CleanupCase>& cases) {
  for (const CleanupCase& c : cases) {
    const std::string key = std::string(c.table) == "blocks" ? "blockid" : "fileid";
    EXPECT_EQ(db.QueryOne(std::string("SELECT cleanupindex FROM ") + c.table + " WHERE " + key + " = " +
                          std::to_string(c.id)),
              c.cleanupIndex)
        << c.table << " " << c.id;
  }
}

TEST_F(BackupDBSchemaTest, Version1UpgradesToTheSchemaOfANewFile) {
  MakeFixture("backupdb-v1.sql");
  db.Open(C(path));
  EXPECT_EQ(db.QueryOne("PRAGMA user_version"), "12");
  // backupjobs is made whole by the step to 2 and the one to 6 (cleanupdays
  // last); no table stands apart.
  ExpectSameShapeAsNewFile(db, folder / "fresh.db", {});
  // Version-1 backups have no cleanup index: blocks become current, an ended
  // version gets the ending backup's start plus 31 days as a week number.
  ExpectCleanupIndexes(db, {
                               {"blocks", 1, "2000000000"},  // backup with a null cleanup index
                               {"blocks", 2, "2000000000"},  // current
                               {"blocks", 3, "2000000000"},  // backup gone
                               {"files", 1, "2000000000"},   // current
                               {"files", 2, "1658"},         // (1000604800 + 31 days) / week
                               {"files", 3, "NULL"},         // the ending backup is gone
                           });
  EXPECT_EQ(db.Query("SELECT count(*) FROM fileblocks"), std::vector<std::string>{"3"});
}

TEST_F(BackupDBSchemaTest, Version5UpgradeGivesBlocksAndVersionsCleanupIndexesAndJobs31Days) {
  MakeFixture("backupdb-v5.sql");
  db.Open(C(path));
  EXPECT_EQ(db.QueryOne("PRAGMA user_version"), "12");
  ExpectSameShapeAsNewFile(db, folder / "fresh.db", {});
  ExpectCleanupIndexes(db, {
                               {"blocks", 1, "1700"},        // its backup's week
                               {"blocks", 2, "2000000000"},  // its backup's index is null
                               {"blocks", 3, "1999999999"},  // kept for ever
                               {"blocks", 4, "2000000000"},  // no such backup
                               {"files", 1, "2000000000"},   // current
                               {"files", 2, "1700"},         // ended by backup 1
                               {"files", 3, "1658"},         // backup 2 has none: start + 31 days
                               {"files", 4, "1999999999"},   // ended by backup 3
                               {"files", 5, "NULL"},         // ending backup gone
                           });
  EXPECT_EQ(db.Query("SELECT backupjobguid, cleanupdays FROM backupjobs ORDER BY backupjobid"),
            (std::vector<std::string>{"job-a", "31", "job-b", "31"}));
  EXPECT_EQ(db.GetIntKeyValue("gcoffset", -1), 12345);
  // The upgraded file serves the operations: the block index answers by digest.
  const unsigned char digest[16] = {0, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 0, 0, 0, 0, 22};
  int32_t cleanupIndex = 0;
  EXPECT_EQ(db.FindBlockByHash(digest, cleanupIndex), 2);
  EXPECT_EQ(cleanupIndex, 2000000000);
}

TEST_F(BackupDBSchemaTest, AFailingUpgradeStepLeavesTheVersionItStartedFrom) {
  // A version-1 file whose backups table already has a cleanupindex column:
  // the step to 2 cannot add it.
  MakeFixture("backupdb-v1.sql");
  ASSERT_EQ(RunSqlite(path, "ALTER TABLE backups ADD COLUMN cleanupindex integer;"), "");
  const ZVException e = CaughtFrom([&] { db.Open(C(path)); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(RawQueryInt(path, "PRAGMA user_version"), 1);
  EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM sqlite_master WHERE name = 'backupjobs'"), 0);
}

// --- the search database -------------------------------------------------------------------------

TEST_F(BackupDBSchemaTest, SearchStatementsExistOnlyAfterAnAttach) {
  db.Open(C(path));
  EXPECT_FALSE(db.HasStatement(kQueueSearchFile));
  EXPECT_TRUE(db.HasStatement(kAttachSearchDB));
  EXPECT_EQ(CaughtFrom([&] { db.AddBackupSearchFile(-1, 0, C("a"), 1, 0, 1); }).GetCode(), 83);
  // The texts name tables of the search database: on a connection without
  // it they cannot even be compiled.
  EXPECT_EQ(CaughtFrom([&] { db.RegisterStatement(kQueueSearchFile, "SELECT * FROM backupsearch.backupfiles"); })
                .GetCode(),
            83);

  db.AttachBackupSearchDB(C(folder / "vault-search.db"));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "vault-search.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(db.HasStatement(kQueueSearchFile));
  EXPECT_EQ(db.QueryOne("PRAGMA backupsearch.journal_mode"), "wal");
  const SchemaShape search = ShapeOf(db, "backupsearch");
  EXPECT_EQ(search.tables.size(), 6u);
  EXPECT_EQ(search.indexes.size(), 6u);
}

TEST_F(BackupDBSchemaTest, ReattachingKeepsTheRowsOfTheSearchFile) {
  db.Open(C(path));
  const std::string searchPath = folder / "vault-search.db";
  db.AttachBackupSearchDB(C(searchPath));
  const int64_t root = db.GetDirectoryID(C(""), true);
  db.MarkDirectoryVisited(root, C(""));
  db.AddBackupSearchFile(-1, root, C("kept.txt"), 7, 0, BackupSearchFile::kNew);
  db.DetachBackupSearchDB();
  EXPECT_EQ(CaughtFrom([&] { db.AddBackupSearchFile(-1, root, C("x"), 1, 0, 1); }).GetCode(), 83);

  db.AttachBackupSearchDB(C(searchPath));
  int64_t last = -1;
  BackupSearchFile found;
  ASSERT_TRUE(db.GetNextBackupSearchFile(last, BackupSearchFile::kNew, found));
  EXPECT_EQ(Str(found.filename), "kept.txt");
  EXPECT_EQ(found.size, 7);
  db.DetachBackupSearchDB();
}

}  // namespace
