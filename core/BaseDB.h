// BaseDB: the base class of the program's local SQLite databases (the backup,
// cache, consistency and sync databases).
//
// A subclass supplies its pragmas (ConfigureDatabase), its schema
// (CreateDatabaseTables) and its SQL texts under fixed numbers
// (RegisterSQLStatements, calling RegisterStatement). BaseDB opens the file,
// calls those three, compiles every text and hands the prepared statements out
// by number. Every SQLite failure becomes ZVException 83 "xDatabaseFailure"
// whose details name SQLite's result and message; misuse (opening twice, a
// transaction on a closed database, an unregistered number) is 89
// "xAssertFailed". Each connection gets ICU's case rules for like(), lower()
// and upper() and icu_load_collation() (SQLiteICU.h).
//
// A database operation of a subclass follows one pattern:
//   ZFastMutexLock hold(*this);
//   sqlite3_stmt* s = GetStatement(kReadRow);
//   SqlStatement statement(s);
//   sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, "@filename"), ...);
//   while (statement.Step()) { ... read the columns ... }
// Values from outside are always bound, never written into SQL text.
//
// States: closed (no connection, no texts) --Open--> open --Close--> closed.
// A failed Open leaves the object closed and ready for another Open; closing
// a closed database only traces.
//
// Invariants:
//   1. Open implies a connection; a closed object has no connection, no
//      prepared statement and no registered text.
//   2. While open, every registered number holds the statement compiled from
//      its current text (null for a gap or an empty text).
//   3. After Close the file is in the DELETE journal mode with no "-wal" file
//      left, whatever mode the subclass chose, unless another connection
//      still holds the file.
//   4. A database file that BaseDB creates is readable and writable by its
//      owner only (0600); SQLite gives its journal files the same mode. An
//      existing file keeps its mode.
//
// Threads: the database lock (the ZFastMutex base, recursive) serialises all
// use of the connection. Open, Close, the transactions, Exec, GetTable,
// SetJournalMode and statement registration take it themselves. A subclass
// operation holds it from GetStatement to the end of its SqlStatement's
// scope; a transaction over several operations holds it from Begin to Commit
// or Rollback. No busy handler is installed: SQLITE_BUSY and SQLITE_LOCKED
// surface as code 83 from the failing call.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/CStr.h"
#include "core/SqlStatement.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikBasicArray.h"
#include "core/ZorvikStringArray.h"

class BaseDB : public ZFastMutex {
 public:
  // Journal modes of SetJournalMode.
  static constexpr int kJournalTruncate = 0;
  static constexpr int kJournalDelete = 1;
  static constexpr int kJournalWAL = 2;

  BaseDB();
  // Closes the database (never throws).
  virtual ~BaseDB();
  BaseDB(const BaseDB&) = delete;
  BaseDB& operator=(const BaseDB&) = delete;

  // Opens (creating when missing) the file at path, then calls
  // ConfigureDatabase, CreateDatabaseTables, RegisterSQLStatements and
  // CompileAllStatements in that order. Throws 89 when already open, 83
  // ("Failed to open database file %s: %s (%d)") when SQLite cannot open the
  // file; whatever the subclass's steps throw is thrown on with this frame
  // added, after the database was closed.
  virtual void Open(const CStr& path);

  // Switches the file back to the DELETE journal mode, finalizes every
  // statement, forgets the registered texts and closes the connection. An
  // open transaction is rolled back. Never throws.
  void Close();

  // Stores sql under number (any order; gaps stay empty), replacing the text
  // there, and compiles it at once when a connection exists. A negative
  // number is refused (89).
  void RegisterStatement(int32_t number, const char* sql);
  // Prepares the text of number (nothing when none is registered) and puts it
  // in place of the previous statement, which is finalized. Throws 83 ("Error
  // preparing statement: %s (%s)") and keeps the previous statement when the
  // text does not compile.
  void CompileStatement(int32_t number);
  // Compiles every registered number and the BEGIN, COMMIT and ROLLBACK
  // statements.
  void CompileAllStatements();
  // The prepared statement of number: null for a negative number or a gap;
  // 89 with the details "\"Invalid statement index\"" at or beyond the count
  // of statements. Use it only under the database lock.
  sqlite3_stmt* GetStatement(int32_t number);

  // Runs a script of one or more statements; a failure stops at the failing
  // statement and throws 83 ("SQL Execute failed (%d): %s [%s]").
  void Exec(const char* sql);
  // sqlite3_get_table; the caller frees *result with sqlite3_free_table. A
  // failure throws 83 ("SQL Get Table failed (%d): %s [%s]") and leaves
  // *result null.
  void GetTable(const char* sql, char*** result, int* rows, int* columns);

  // Throw 89 on a closed database and 83 when the statement fails.
  void BeginTransaction();
  void CommitTransaction();
  // Never throws: a failure, or a call on a closed database, is reported at
  // trace level 2 as an error and the call returns, so a rollback on an error
  // path never replaces the error being handled.
  void RollbackTransaction();

  // Write batching, for a long run of small transactions (a backup commits a
  // row set per file and per chunk). From BeginWriteBatch to EndWriteBatch
  // the connection keeps one transaction open; every transaction begun
  // inside it is a savepoint of it (its commit releases the savepoint, its
  // rollback undoes only its own writes). After kBatchTransactions such
  // transactions, or kBatchMilliseconds, the commit of the last one also
  // commits the batch and opens the next. So a crash leaves the state after
  // some whole transaction, never part of one: what it loses is at most the
  // open batch. BeginWriteBatch does nothing inside a transaction or an
  // open batch (false); EndWriteBatch commits the batch (83 on failure) and
  // does nothing without one. Journal modes cannot change inside a batch.
  // During a batch temporary storage is in memory (the savepoints' journal
  // never goes to a file): a batch starts with no temporary table (a change
  // of that setting drops them) and should not make large ones.
  static constexpr int32_t kBatchTransactions = 512;
  static constexpr int64_t kBatchMilliseconds = 1000;
  bool BeginWriteBatch();
  void EndWriteBatch();
  bool InWriteBatch() const { return batchOpen_.load(); }

  // "PRAGMA journal_mode" with mode kJournalTruncate, kJournalDelete or
  // kJournalWAL; true when the pragma ran. False without a connection; any
  // other mode throws 114 "xNotImplemented".
  bool SetJournalMode(int mode);

  bool IsOpen() const { return isOpen_.load(); }

  // Makes the statement running on the connection now (on any thread) stop
  // with SQLITE_INTERRUPT, which its caller sees as code 83. Safe from any
  // thread at any time, without the database lock; nothing when closed.
  void Interrupt();

 protected:
  virtual void RegisterSQLStatements() = 0;
  virtual void ConfigureDatabase() = 0;
  virtual void CreateDatabaseTables() = 0;

  // Creates path as an empty file readable and writable by its owner only
  // (invariant 4), for a database file a subclass attaches. Does nothing
  // when the file exists or path is SQLite's in-memory or URI form.
  static void CreatePrivateFile(const CStr& path);

  sqlite3* db_ = nullptr;         // null when closed
  std::atomic<bool> isOpen_{false};
  CStr path_;                     // as given to Open

 private:
  // SQLite's message for result: the connection's when there is one.
  const char* ErrorMessage(int result) const;
  // Steps one of the transaction statements, reset before and after.
  static void StepTransactionStatement(sqlite3_stmt* statement);
  void FinalizeStatements();

  // Commits the batch and opens the next one (the lock held, no savepoint open).
  void RenewWriteBatch();

  ZorvikBasicArray<sqlite3_stmt*> statements_;
  sqlite3_stmt* beginStatement_ = nullptr;
  sqlite3_stmt* commitStatement_ = nullptr;
  sqlite3_stmt* rollbackStatement_ = nullptr;
  sqlite3_stmt* savepointStatement_ = nullptr;
  sqlite3_stmt* releaseStatement_ = nullptr;
  sqlite3_stmt* rollbackToStatement_ = nullptr;
  // The write batch, guarded by the database lock (batchOpen_ is also read
  // without it): savepoints open inside it, transactions since its last
  // commit, and when that commit was (steady clock, milliseconds).
  std::atomic<bool> batchOpen_{false};
  int32_t batchNested_ = 0;
  int32_t batchTransactions_ = 0;
  int64_t batchStartMs_ = 0;
  ZorvikStringArray sqlTexts_;
  // Guards the connection pointer against Interrupt from another thread
  // while Open or Close changes it; taken inside the database lock.
  std::mutex connectionLock_;
};
