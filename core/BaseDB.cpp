// BaseDB: open and close, statement registration and compilation, scripts,
// table queries, transactions and journal modes.
#include "core/BaseDB.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "core/SQLiteICU.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

namespace {

// Prepares one of the transaction statements in place of the old one; a
// failure leaves it null and shows when the transaction is stepped.
void PrepareTransactionStatement(sqlite3* db, const char* sql, sqlite3_stmt*& statement) {
  sqlite3_finalize(statement);
  statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
}

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Creates path as an empty file readable by its owner only, so that SQLite
// (which gives journals the mode of their database) never writes the data to
// a file others can read. Nothing happens when the file exists, when the
// folder is missing (the open that follows reports it), or for SQLite's
// in-memory, temporary and URI names.
void BaseDB::CreatePrivateFile(const CStr& path) {
  if (path.IsEmpty() || path.Compare(":memory:") == 0 || std::strncmp(path.c_str(), "file:", 5) == 0) return;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

BaseDB::BaseDB() = default;

BaseDB::~BaseDB() {
  try {
    Close();
  } catch (...) {
    // Close throws only when a trace line cannot be written; the connection
    // is closed by then.
  }
}

void BaseDB::Open(const CStr& path) {
  ZTRACE(5, "Opening Local Database: %!", path);
  ZFastMutexLock hold(*this);
  const bool isOpen = isOpen_.load();
  ZV_ASSERT(!isOpen);
  path_ = path;
  CreatePrivateFile(path);
  sqlite3* connection = nullptr;
  int result = sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (result == SQLITE_OK) result = RegisterSQLiteICUFunctions(connection);
  if (result != SQLITE_OK) {
    const CStr message(connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(result));
    sqlite3_close_v2(connection);
    ZV_THROW(xDatabaseFailure, "Failed to open database file %!: %! (%d)", path, message, result);
  }
  {
    std::lock_guard<std::mutex> guard(connectionLock_);
    db_ = connection;
  }
  isOpen_.store(true);
  try {
    ConfigureDatabase();
    CreateDatabaseTables();
    RegisterSQLStatements();
    CompileAllStatements();
  } catch (ZVException& e) {
    Close();
    ZV_RETHROW(e);
  } catch (...) {
    Close();
    throw;
  }
}

void BaseDB::Close() {
  if (!isOpen_.load()) {
    ZTRACE(5, "Attempted to close a non-open database -- nothing done.");
    return;
  }
  ZTRACE(5, "Closing Local Database");
  ZFastMutexLock hold(*this);
  if (!isOpen_.load()) return;  // another thread closed it meanwhile
  isOpen_.store(false);
  // Statements first: a statement left half-stepped, or an open transaction,
  // would keep the journal mode from changing.
  FinalizeStatements();
  sqlTexts_.RemoveAll();
  if (db_ != nullptr) {
    // A write batch holds only whole transactions: keep them. Anything else
    // left open is rolled back.
    if (batchOpen_.load() && batchNested_ == 0) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    batchOpen_.store(false);
    batchNested_ = 0;
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    // Statements a subclass prepared itself keep the connection until they
    // are finalized, instead of leaking it.
    std::lock_guard<std::mutex> guard(connectionLock_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void BaseDB::Interrupt() {
  std::lock_guard<std::mutex> guard(connectionLock_);
  if (db_ != nullptr) sqlite3_interrupt(db_);
}

void BaseDB::FinalizeStatements() {
  const int32_t count = statements_.GetCount();
  for (int32_t i = 0; i < count; ++i) sqlite3_finalize(statements_.GetAt(i));
  statements_.RemoveAll();
  for (sqlite3_stmt** statement : {&beginStatement_, &commitStatement_, &rollbackStatement_, &savepointStatement_,
                                   &releaseStatement_, &rollbackToStatement_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
}

void BaseDB::RegisterStatement(int32_t number, const char* sql) {
  ZFastMutexLock hold(*this);
  auto text = std::make_unique<CStr>(sql);
  CStr* previous = sqlTexts_.GetAt(number);
  sqlTexts_.SetAt(number, text.get());
  text.release();
  delete previous;
  if (db_ != nullptr) CompileStatement(number);
}

void BaseDB::CompileStatement(int32_t number) {
  ZFastMutexLock hold(*this);
  const CStr* text = sqlTexts_.GetAt(number);
  if (text == nullptr) return;
  sqlite3_stmt* statement = nullptr;
  const int result = sqlite3_prepare_v2(db_, text->c_str(), -1, &statement, nullptr);
  if (result != SQLITE_OK) {
    ZV_THROW(xDatabaseFailure, "Error preparing statement: %s (%!)", ErrorMessage(result), *text);
  }
  sqlite3_stmt* previous = statements_.GetAt(number);
  try {
    statements_.SetAt(number, statement);
  } catch (...) {
    sqlite3_finalize(statement);
    throw;
  }
  sqlite3_finalize(previous);
}

void BaseDB::CompileAllStatements() {
  ZFastMutexLock hold(*this);
  const int32_t count = sqlTexts_.GetCount();
  for (int32_t i = 0; i < count; ++i) CompileStatement(i);
  PrepareTransactionStatement(db_, "BEGIN;", beginStatement_);
  PrepareTransactionStatement(db_, "COMMIT;", commitStatement_);
  PrepareTransactionStatement(db_, "ROLLBACK;", rollbackStatement_);
  PrepareTransactionStatement(db_, "SAVEPOINT zvbatch;", savepointStatement_);
  PrepareTransactionStatement(db_, "RELEASE zvbatch;", releaseStatement_);
  PrepareTransactionStatement(db_, "ROLLBACK TO zvbatch;", rollbackToStatement_);
  ZTRACE(5, "%d SQL Statements compiled into local database", count + 3);
}

sqlite3_stmt* BaseDB::GetStatement(int32_t number) {
  ZFastMutexLock hold(*this);
  if (number < 0) return nullptr;
  if (number >= statements_.GetCount()) {
    throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xAssertFailed", nullptr,
                      CStr("\"Invalid statement index\""));
  }
  return statements_.GetAt(number);
}

void BaseDB::Exec(const char* sql) {
  ZFastMutexLock hold(*this);
  char* message = nullptr;
  const int result = db_ != nullptr ? sqlite3_exec(db_, sql, nullptr, nullptr, &message) : SQLITE_MISUSE;
  if (result == SQLITE_OK) return;
  const CStr text(message != nullptr ? message : ErrorMessage(result));
  sqlite3_free(message);
  ZV_THROW(xDatabaseFailure, "SQL Execute failed (%d): %! [%s]", result, text, sql);
}

void BaseDB::GetTable(const char* sql, char*** result, int* rows, int* columns) {
  ZFastMutexLock hold(*this);
  *result = nullptr;
  char* message = nullptr;
  // sqlite3_get_table does not survive a null connection.
  const int status = db_ != nullptr ? sqlite3_get_table(db_, sql, result, rows, columns, &message) : SQLITE_MISUSE;
  if (status == SQLITE_OK) return;
  sqlite3_free_table(*result);
  *result = nullptr;
  const CStr text(message != nullptr ? message : ErrorMessage(status));
  sqlite3_free(message);
  ZV_THROW(xDatabaseFailure, "SQL Get Table failed (%d): %! [%s]", status, text, sql);
}

void BaseDB::StepTransactionStatement(sqlite3_stmt* statement) {
  SqlStatement use(statement);
  use.Step();
}

void BaseDB::BeginTransaction() {
  ZFastMutexLock hold(*this);
  const bool isOpen = isOpen_.load();
  ZV_ASSERT(isOpen);
  try {
    if (batchOpen_.load()) {
      StepTransactionStatement(savepointStatement_);
      ++batchNested_;
      return;
    }
    StepTransactionStatement(beginStatement_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BaseDB::CommitTransaction() {
  ZFastMutexLock hold(*this);
  const bool isOpen = isOpen_.load();
  ZV_ASSERT(isOpen);
  try {
    if (batchOpen_.load() && batchNested_ > 0) {
      StepTransactionStatement(releaseStatement_);
      --batchNested_;
      ++batchTransactions_;
      if (batchNested_ == 0 && (batchTransactions_ >= kBatchTransactions ||
                                SteadyMilliseconds() - batchStartMs_ >= kBatchMilliseconds)) {
        RenewWriteBatch();
      }
      return;
    }
    StepTransactionStatement(commitStatement_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BaseDB::RollbackTransaction() {
  // Callers normally hold the lock already; taking it again costs nothing and
  // keeps a careless caller from racing another thread.
  ZFastMutexLock hold(*this);
  try {
    const bool isOpen = isOpen_.load();
    ZV_ASSERT(isOpen);
    if (batchOpen_.load() && batchNested_ > 0) {
      // Undo the savepoint's writes, then drop the savepoint itself.
      --batchNested_;
      StepTransactionStatement(rollbackToStatement_);
      StepTransactionStatement(releaseStatement_);
      return;
    }
    StepTransactionStatement(rollbackStatement_);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "Error");
  }
}

bool BaseDB::BeginWriteBatch() {
  ZFastMutexLock hold(*this);
  const bool isOpen = isOpen_.load();
  ZV_ASSERT(isOpen);
  if (batchOpen_.load() || sqlite3_get_autocommit(db_) == 0) return false;
  // The savepoints' journal in memory: SQLite would otherwise move it to a
  // temporary file once it passes 64 KiB and, with exclusive locking, keep
  // writing every savepoint's pages there (two writes a page).
  sqlite3_exec(db_, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
  try {
    StepTransactionStatement(beginStatement_);
  } catch (ZVException& e) {
    sqlite3_exec(db_, "PRAGMA temp_store = DEFAULT;", nullptr, nullptr, nullptr);
    ZV_RETHROW(e);
  }
  batchOpen_.store(true);
  batchNested_ = 0;
  batchTransactions_ = 0;
  batchStartMs_ = SteadyMilliseconds();
  return true;
}

void BaseDB::RenewWriteBatch() {
  StepTransactionStatement(commitStatement_);
  batchTransactions_ = 0;
  batchStartMs_ = SteadyMilliseconds();
  try {
    StepTransactionStatement(beginStatement_);
  } catch (ZVException&) {
    batchOpen_.store(false);  // committed; the next transactions stand alone
    throw;
  }
}

void BaseDB::EndWriteBatch() {
  ZFastMutexLock hold(*this);
  if (!batchOpen_.load() || !isOpen_.load()) return;
  ZV_ASSERT_TEXT(batchNested_ == 0, "no transaction open in the write batch");
  batchOpen_.store(false);
  try {
    StepTransactionStatement(commitStatement_);
  } catch (ZVException& e) {
    // The batch's writes are lost with it; nothing stays open.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA temp_store = DEFAULT;", nullptr, nullptr, nullptr);
    ZV_RETHROW(e);
  }
  sqlite3_exec(db_, "PRAGMA temp_store = DEFAULT;", nullptr, nullptr, nullptr);
}

bool BaseDB::SetJournalMode(int mode) {
  static const char* const kModeNames[] = {"TRUNCATE", "DELETE", "WAL"};
  ZFastMutexLock hold(*this);
  if (db_ == nullptr) return false;
  if (mode < kJournalTruncate || mode > kJournalWAL) ZV_THROW(xNotImplemented, "Journal mode %d", mode);
  CStr sql;
  sql.Format("PRAGMA journal_mode = %s", kModeNames[mode]);
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

const char* BaseDB::ErrorMessage(int result) const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
}
