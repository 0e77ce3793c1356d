#include "core/BaseDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"
#include "support/TestDatabase.h"
#include "support/CStrText.h"

namespace {

namespace fs = std::filesystem;


// The function of the last frame an exception passed (its origin when none).
std::string LastFrame(const ZVException& e) {
  const ZVException::StackFrame* frame = &e.GetOrigin();
  while (frame->next) frame = frame->next.get();
  return Str(frame->function);
}

// Bytes 18 and 19 of a database file: 1 and 1 for a rollback journal
// (DELETE, TRUNCATE, ...), 2 and 2 for WAL.
std::pair<int, int> FileFormatVersions(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[20] = {};
  in.read(header, sizeof header);
  return {header[18], header[19]};
}

unsigned Mode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class BaseDBTest : public ::testing::Test {
 protected:
  ScopedTempFolder folder;
  std::string path = folder / "test.db";
  TestDatabase db;
};

// --- open and close ---------------------------------------------------------------

TEST_F(BaseDBTest, OpenCreatesSchemaAndServesNumberedStatements) {
  RecordingEventSink sink;
  {
    TraceLevelScope level(5);
    db.Open(CStr(path.c_str()));
  }
  EXPECT_TRUE(db.IsOpen());
  db.AddItem("alpha");
  db.AddItem("beta");
  EXPECT_EQ(db.CountItems(), 2);
  EXPECT_EQ(db.ItemsLike("B%"), std::vector<std::string>{"beta"});
  const auto lines = sink.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Opening Local Database: " + path + "\n"), lines.end());
  // Three registered texts and BEGIN, COMMIT, ROLLBACK.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "6 SQL Statements compiled into local database\n"), lines.end());
}

TEST_F(BaseDBTest, NewFilesAreOwnerOnlyAndExistingFilesKeepTheirMode) {
  db.configureSql = "PRAGMA journal_mode = WAL;";
  db.Open(CStr(path.c_str()));
  db.AddItem("secret");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(path + "-wal"), 0600u);
  db.Close();

  const std::string shared = folder.WriteFile("shared.db", "");
  fs::permissions(shared, fs::perms(0644));
  TestDatabase other;
  other.Open(CStr(shared.c_str()));
  EXPECT_EQ(Mode(shared), 0644u);
}

TEST_F(BaseDBTest, OpenInMissingFolderFailsAndTheObjectOpensElsewhere) {
  const std::string missing = folder / "no-such-folder/test.db";
  const ZVException e = CaughtFrom([&] { db.Open(CStr(missing.c_str())); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_EQ(Str(e.GetCodeString()), "xDatabaseFailure");
  EXPECT_EQ(Str(e.GetErrorDetails()), "Failed to open database file " + missing + ": unable to open database file (14)");
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.Connection(), nullptr);

  db.Open(CStr(path.c_str()));
  db.AddItem("x");
  EXPECT_EQ(db.CountItems(), 1);
}

TEST_F(BaseDBTest, FailedTableCreationClosesAndTheDatabaseOpensAgain) {
  db.failTableCreation = true;
  const ZVException e = CaughtFrom([&] { db.Open(CStr(path.c_str())); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_EQ(Str(e.GetErrorDetails()), "SQL Execute failed (1): near \";\": syntax error [CREATE TABLE broken (;]");
  EXPECT_EQ(LastFrame(e), "BaseDB::Open");
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.Connection(), nullptr);
  EXPECT_EQ(db.registrations, 0);

  db.failTableCreation = false;
  db.Open(CStr(path.c_str()));
  db.AddItem("after");
  EXPECT_EQ(db.CountItems(), 1);
}

TEST_F(BaseDBTest, StatementThatDoesNotCompileFailsTheOpen) {
  db.statementSql.push_back({3, "selec 1"});
  const ZVException e = CaughtFrom([&] { db.Open(CStr(path.c_str())); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Error preparing statement: near \"selec\": syntax error (selec 1)");
  EXPECT_FALSE(db.IsOpen());
}

TEST_F(BaseDBTest, OpeningTwiceIsRefusedAndLeavesTheDatabaseOpen) {
  db.Open(CStr(path.c_str()));
  const ZVException e = CaughtFrom([&] { db.Open(CStr(path.c_str())); });
  EXPECT_EQ(e.GetCode(), 89);
  EXPECT_EQ(Str(e.GetErrorDetails()), "!isOpen");
  EXPECT_TRUE(db.IsOpen());
  db.AddItem("still open");
}

TEST_F(BaseDBTest, CloseOfClosedDatabaseOnlyTraces) {
  RecordingEventSink sink;
  TraceLevelScope level(5);
  db.Close();
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"Attempted to close a non-open database -- nothing done.\n"});
}

// Invariant 3, for the journal configurations the program's databases use,
// and with a transaction left open at the close.
TEST_F(BaseDBTest, CloseLeavesTheFileInDeleteModeAndReopenCompilesAgain) {
  struct Case {
    const char* name;
    const char* configure;
    bool leaveTransactionOpen;
    int64_t itemsAfterReopen;
  };
  const Case cases[] = {
      {"WAL", "PRAGMA journal_mode = WAL;", false, 1},
      {"exclusive WAL", "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL;", false, 1},
      {"WAL, transaction open", "PRAGMA journal_mode = WAL;", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / (std::string(c.name) + ".db");
    TestDatabase wal;
    wal.configureSql = c.configure;
    wal.Open(CStr(file.c_str()));
    if (c.leaveTransactionOpen) wal.BeginTransaction();
    wal.AddItem("kept");
    EXPECT_EQ(FileFormatVersions(file), std::make_pair(2, 2));
    wal.Close();
    EXPECT_EQ(FileFormatVersions(file), std::make_pair(1, 1));
    EXPECT_FALSE(fs::exists(file + "-wal"));

    wal.configureSql = "PRAGMA synchronous = OFF;";
    wal.Open(CStr(file.c_str()));
    EXPECT_EQ(wal.registrations, 2);
    EXPECT_EQ(wal.CountItems(), c.itemsAfterReopen);
    EXPECT_EQ(wal.Query("PRAGMA journal_mode;"), std::vector<std::string>{"delete"});
  }
}

// --- statements -------------------------------------------------------------------

TEST_F(BaseDBTest, StatementNumbersMayComeInAnyOrderWithGaps) {
  db.statementSql = {{17, "select 17;"}, {10, "select 10;"}};
  db.Open(CStr(path.c_str()));
  for (int32_t i = 0; i <= 17; ++i) {
    EXPECT_EQ(db.GetStatement(i) != nullptr, i == 10 || i == 17) << i;
  }
  EXPECT_EQ(db.GetStatement(-1), nullptr);
  const ZVException e = CaughtFrom([&] { db.GetStatement(18); });
  EXPECT_EQ(e.GetCode(), 89);
  EXPECT_EQ(Str(e.GetErrorDetails()), "\"Invalid statement index\"");
}

TEST_F(BaseDBTest, RegisteringOnAnOpenDatabaseCompilesAtOnceAndKeepsTheOldOnFailure) {
  db.Open(CStr(path.c_str()));
  auto firstColumn = [&](int32_t number) {
    ZFastMutexLock hold(db);
    SqlStatement statement(db.GetStatement(number));
    EXPECT_TRUE(statement.Step());
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), 0)));
  };
  db.RegisterStatement(5, "select 'five';");
  EXPECT_EQ(firstColumn(5), "five");
  db.RegisterStatement(5, "select 'FIVE';");
  EXPECT_EQ(firstColumn(5), "FIVE");

  const ZVException e = CaughtFrom([&] { db.RegisterStatement(5, "selec 5"); });
  EXPECT_EQ(Str(e.GetErrorDetails()), "Error preparing statement: near \"selec\": syntax error (selec 5)");
  EXPECT_EQ(firstColumn(5), "FIVE");
  EXPECT_EQ(CaughtFrom([&] { db.RegisterStatement(-1, "select 1;"); }).GetCode(), 89);
}

TEST_F(BaseDBTest, SqlStatementIsResetWhenItsScopeEnds) {
  db.Open(CStr(path.c_str()));
  db.AddItem("a");
  db.AddItem("b");
  sqlite3_stmt* s = db.GetStatement(TestDatabase::kItemsLike);
  {
    ZFastMutexLock hold(db);
    SqlStatement statement(s);
    sqlite3_bind_text(s, 1, "%", -1, SQLITE_STATIC);
    EXPECT_TRUE(statement.Step());
    EXPECT_TRUE(sqlite3_stmt_busy(s));
  }
  EXPECT_FALSE(sqlite3_stmt_busy(s));
  // No read transaction is left behind: a write from the same connection and
  // a journal-mode change both go through.
  db.AddItem("c");
  EXPECT_TRUE(db.SetJournalMode(BaseDB::kJournalWAL));
}

// Every SQLite failure is 83 with SQLite's result and message in the details,
// never in the result code.
TEST_F(BaseDBTest, FailuresCarryCode83WithSQLiteResultAndMessage) {
  db.Open(CStr(path.c_str()));
  db.AddItem("taken");
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string details;
  };
  const std::vector<Case> cases = {
      {"constraint", [&] { db.AddItem("taken"); },
       "Database request failed [19]: UNIQUE constraint failed: items.name"},
      {"exec", [&] { db.Exec("select * from missing"); },
       "SQL Execute failed (1): no such table: missing [select * from missing]"},
      {"get table", [&] { db.Query("select * from missing"); },
       "SQL Get Table failed (1): no such table: missing [select * from missing]"},
      {"commit without begin", [&] { db.CommitTransaction(); },
       "Database request failed [1]: cannot commit - no transaction is active"},
      {"null statement", [&] { SqlStatement(nullptr).Step(); },
       "Database request failed [21]: bad parameter or other API misuse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZVException e = CaughtFrom(c.call);
    EXPECT_EQ(e.GetCode(), 83);
    EXPECT_EQ(Str(e.GetErrorDetails()), c.details);
    EXPECT_EQ(e.GetResultCode(), 0);
  }
  EXPECT_EQ(db.CountItems(), 1);
}

TEST_F(BaseDBTest, ClosedDatabaseRefusesScriptsAndQueries) {
  EXPECT_EQ(Str(CaughtFrom([&] { db.Exec("select 1"); }).GetErrorDetails()),
            "SQL Execute failed (21): bad parameter or other API misuse [select 1]");
  EXPECT_EQ(Str(CaughtFrom([&] { db.Query("select 1"); }).GetErrorDetails()),
            "SQL Get Table failed (21): bad parameter or other API misuse [select 1]");
}

// --- transactions -----------------------------------------------------------------

TEST_F(BaseDBTest, TransactionsCommitOrRollBack) {
  db.Open(CStr(path.c_str()));
  {
    ZFastMutexLock hold(db);
    db.BeginTransaction();
    db.AddItem("dropped");
    db.RollbackTransaction();
  }
  EXPECT_EQ(db.CountItems(), 0);
  {
    ZFastMutexLock hold(db);
    db.BeginTransaction();
    db.AddItem("kept");
    const ZVException e = CaughtFrom([&] { db.BeginTransaction(); });
    EXPECT_EQ(Str(e.GetErrorDetails()), "Database request failed [1]: cannot start a transaction within a transaction");
    EXPECT_EQ(LastFrame(e), "BaseDB::BeginTransaction");
    db.CommitTransaction();
  }
  EXPECT_EQ(db.CountItems(), 1);
}

// A write batch: each transaction inside is a savepoint (a rollback undoes
// its own rows only); the batch commits every kBatchTransactions; a process
// that dies inside a batch leaves the rows of whole transactions of the
// committed batches, never part of one; the journal mode of the file (WAL,
// as the backup database uses it) does not matter.
TEST_F(BaseDBTest, AWriteBatchKeepsWholeTransactionsAcrossACrash) {
  db.configureSql = "PRAGMA synchronous = NORMAL; PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL;";
  db.Open(CStr(path.c_str()));
  const ZVException failed = CaughtOrNone([&] { db.BeginWriteBatch(); });
  ASSERT_EQ(failed.GetCode(), 0) << Str(failed.GetErrorDetails());
  db.EndWriteBatch();
  ASSERT_TRUE(db.BeginWriteBatch());
  EXPECT_FALSE(db.BeginWriteBatch()) << "one batch at a time";
  {
    ZFastMutexLock hold(db);
    db.BeginTransaction();
    db.AddItem("kept");
    db.CommitTransaction();
    db.BeginTransaction();
    db.AddItem("dropped");
    db.RollbackTransaction();
  }
  EXPECT_EQ(db.CountItems(), 1) << "the rollback undid its own row only";
  db.EndWriteBatch();
  EXPECT_FALSE(db.InWriteBatch());
  db.Close();

  // Two rows per transaction; the child dies after the first batch was
  // committed and in the middle of the second.
  const int transactions = BaseDB::kBatchTransactions + BaseDB::kBatchTransactions / 2;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const ZVException e = CaughtOrNone([&] {
      TestDatabase writer;
      writer.configureSql = db.configureSql;
      writer.Open(CStr(path.c_str()));
      writer.BeginWriteBatch();
      for (int i = 0; i < transactions; ++i) {
        ZFastMutexLock hold(writer);
        writer.BeginTransaction();
        writer.AddItem("a" + std::to_string(i));  // names are unique
        writer.AddItem("b" + std::to_string(i));
        writer.CommitTransaction();
      }
      _exit(0);  // no commit, no close: as if killed
    });
    fprintf(stderr, "child: %s\n", Str(e.GetErrorDetails()).c_str());
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  TestDatabase reader;
  reader.configureSql = db.configureSql;
  const ZVException opened = CaughtOrNone([&] { reader.Open(CStr(path.c_str())); });
  ASSERT_EQ(opened.GetCode(), 0) << Str(opened.GetErrorDetails());
  // Whole transactions only (an odd count), and at least one batch: the
  // batch commits after kBatchTransactions, or earlier when a slow machine
  // reaches its time limit first.
  const int64_t rows = reader.CountItems();
  EXPECT_EQ(rows % 2, 1) << rows;
  EXPECT_GE(rows, 3);
  EXPECT_LE(rows, 1 + 2 * static_cast<int64_t>(transactions));
}

TEST_F(BaseDBTest, TransactionsOnClosedDatabaseAreRefused) {
  for (auto call : {&BaseDB::BeginTransaction, &BaseDB::CommitTransaction}) {
    const ZVException e = CaughtFrom([&] { (db.*call)(); });
    EXPECT_EQ(e.GetCode(), 89);
    EXPECT_EQ(Str(e.GetErrorDetails()), "isOpen");
  }
}

TEST_F(BaseDBTest, RollbackReportsFailuresAndNeverThrows) {
  RecordingEventSink sink;
  TraceLevelScope level(2);
  db.Open(CStr(path.c_str()));
  EXPECT_NO_THROW(db.RollbackTransaction());  // no transaction is active
  db.Close();
  EXPECT_NO_THROW(db.RollbackTransaction());  // closed
  const auto reports = sink.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].code, 83);
  EXPECT_EQ(reports[1].code, 89);
  for (const auto& r : reports) {
    EXPECT_EQ(r.severity, 2);
    EXPECT_EQ(r.message, "Error");
  }
}

// --- journal modes ----------------------------------------------------------------

TEST_F(BaseDBTest, JournalModes) {
  for (int mode = -1; mode <= 3; ++mode) EXPECT_FALSE(db.SetJournalMode(mode)) << mode;  // no connection
  db.Open(CStr(path.c_str()));
  const std::pair<int, const char*> modes[] = {{0, "truncate"}, {1, "delete"}, {2, "wal"}, {0, "truncate"}};
  for (const auto& [mode, name] : modes) {
    EXPECT_TRUE(db.SetJournalMode(mode));
    EXPECT_EQ(db.Query("PRAGMA journal_mode;"), std::vector<std::string>{name});
  }
  for (int mode : {-1, 3}) EXPECT_EQ(CaughtFrom([&] { db.SetJournalMode(mode); }).GetCode(), 114) << mode;
}

// --- ICU functions ----------------------------------------------------------------

TEST_F(BaseDBTest, ConnectionsGetICUCaseRulesAndLike) {
  const std::string manyA(300, 'a');
  struct Case {
    std::string sql;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"select 'ÄRGER' like 'ärger'", "1"},
      {"select 'ΣΟΦΟΣ' like 'σοφος'", "1"},  // final sigma folds like sigma
      {"select 'straße' like 'STRASSE'", "0"},  // one character never matches two
      {"select 'é' like '_'", "1"},              // "_" is one character, not one byte
      {"select 'ab' like '_'", "0"},
      {"select '/Home/a_b/x' like '/home/A_B/%'", "1"},
      {"select '/home/a_b' like '/home/a_b/%'", "0"},
      {"select 'a%b' like 'a\\%b' escape '\\'", "1"},
      {"select 'axb' like 'a\\%b' escape '\\'", "0"},
      {"select 'ab' like 'a%%b%'", "1"},
      {"select null like 'a'", "NULL"},
      {"select cast(x'ff41' as text) like cast(x'ff61' as text)", "1"},  // invalid bytes match themselves
      {"select cast(x'ff' as text) like cast(x'fe' as text)", "0"},
      {"select '" + manyA + "' like '%a%a%a%a%a%a%a%a%a%a%a%a%b'", "0"},  // no exponential backtracking
      {"select upper('straße')", "STRASSE"},
      {"select lower('ÄÖÜ')", "äöü"},
      {"select lower('I', 'tr_TR')", "ı"},
      {"select upper('')", ""},
      {"select upper(null)", "NULL"},
  };
  db.Open(CStr(path.c_str()));
  for (const Case& c : cases) {
    EXPECT_EQ(db.Query(c.sql), std::vector<std::string>{c.answer}) << c.sql;
  }
  const ZVException e = CaughtFrom([&] { db.Query("select 'a' like 'a' escape 'ab'"); });
  EXPECT_NE(Str(e.GetErrorDetails()).find("ESCAPE expression must be a single character"), std::string::npos);

  db.AddItem("/Srv/Ölfeld/report.txt");
  db.AddItem("/srv/ölfeld");
  EXPECT_EQ(db.ItemsLike("/srv/ölfeld/%"), std::vector<std::string>{"/Srv/Ölfeld/report.txt"});
}

TEST_F(BaseDBTest, LoadedICUCollationOrdersByLocale) {
  db.Open(CStr(path.c_str()));
  EXPECT_EQ(db.Query("select icu_load_collation('de_DE', 'german');"), std::vector<std::string>{"NULL"});
  db.Exec("create table words (w text); insert into words values ('b'), ('ä'), ('z'), ('a');");
  EXPECT_EQ(db.Query("select w from words order by w collate german;"),
            (std::vector<std::string>{"a", "ä", "b", "z"}));
  EXPECT_EQ(db.Query("select w from words order by w;"), (std::vector<std::string>{"a", "b", "z", "ä"}));
}

}  // namespace
