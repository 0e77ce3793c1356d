// SqlStatement: reset on entry and exit, and the checked step.
#include "core/SqlStatement.h"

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
