// SqlStatement: reset on entry and exit, and the checked step.
#include "core/SqlStatement.h"

#include "core/CStr.h"
#include "core/ZVException.h"

SqlStatement::SqlStatement(sqlite3_stmt* statement) : statement_(statement) { sqlite3_reset(statement_); }

SqlStatement::~SqlStatement() { sqlite3_reset(statement_); }

bool SqlStatement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // A null statement has no connection to ask; its result names the misuse.
  sqlite3* connection = sqlite3_db_handle(statement_);
  const char* message = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(result);
  ZV_THROW(xDatabaseFailure, "Database request failed [%d]: %s", result, message);
}

int SqlStatement::Parameter(const char* name) const {
  const int index = sqlite3_bind_parameter_index(statement_, name);
  if (index == 0) ZV_THROW(xAssertFailed, "No SQL parameter %s", name);
  return index;
}

void SqlStatement::BindInt64(const char* name, int64_t value) {
  sqlite3_bind_int64(statement_, Parameter(name), value);
}

void SqlStatement::BindText(const char* name, const CStr& value) {
  sqlite3_bind_text(statement_, Parameter(name), value.c_str(), static_cast<int>(value.Length()), SQLITE_TRANSIENT);
}

void SqlStatement::BindTextOrNull(const char* name, const CStr& value) {
  if (value.IsEmpty()) {
    BindNull(name);
  } else {
    BindText(name, value);
  }
}

void SqlStatement::BindNull(const char* name) { sqlite3_bind_null(statement_, Parameter(name)); }
