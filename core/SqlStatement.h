// SqlStatement: the scoped use of one prepared statement of a BaseDB.
//
// A database operation takes the database lock, wraps the numbered statement
// it needs in a SqlStatement, binds its parameters by name ("@filename"),
// steps it and lets the scope end. The statement is reset when it is taken
// and again on every path out of the scope, so it never stays half-stepped
// (a half-stepped statement keeps its read transaction open and blocks
// writers, checkpoints and journal-mode changes).
//
// The statement is borrowed: BaseDB owns and finalizes it. Use it only while
// holding the database lock of the BaseDB it came from.
#pragma once

#include <sqlite3.h>

#include <cstdint>

class CStr;

class SqlStatement {
 public:
  // Resets the statement; a null statement is allowed (Step then fails).
  explicit SqlStatement(sqlite3_stmt* statement);
  // Resets the statement again.
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // One step: true with a row to read, false when the statement is done. Any
  // other SQLite result throws 83 "xDatabaseFailure" with the details
  // "Database request failed [%d]: %s" (the result, the connection's message).
  bool Step();

  // Bind a value to the named parameter ("@fileid"). Texts keep their full
  // length, NUL bytes included; BindTextOrNull binds NULL for an empty text.
  // A name the statement does not have throws 89 "xAssertFailed", so a
  // misspelt parameter never stays NULL unnoticed.
  void BindInt64(const char* name, int64_t value);
  void BindText(const char* name, const CStr& value);
  void BindTextOrNull(const char* name, const CStr& value);
  void BindNull(const char* name);

  sqlite3_stmt* Get() const { return statement_; }

 private:
  // The index of the named parameter; throws 89 when there is none.
  int Parameter(const char* name) const;

  sqlite3_stmt* statement_;
};
