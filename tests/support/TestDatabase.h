// A small BaseDB subclass for tests: one table of named items, statements
// under fixed numbers used the way the program's databases use theirs, and
// switches that make its open steps fail.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/BaseDB.h"

// Every cell of the rows a query on db answers, row after row; NULL as "NULL".
inline std::vector<std::string> QueryCells(BaseDB& db, const std::string& sql) {
  char** table = nullptr;
  int rows = 0;
  int columns = 0;
  db.GetTable(sql.c_str(), &table, &rows, &columns);
  std::vector<std::string> cells;
  for (int i = columns; i < (rows + 1) * columns; ++i) cells.emplace_back(table[i] != nullptr ? table[i] : "NULL");
  sqlite3_free_table(table);
  return cells;
}

class TestDatabase : public BaseDB {
 public:
  enum : int32_t { kAddItem = 0, kCountItems = 1, kItemsLike = 2 };

  // What the open steps run; tests change them before Open.
  std::string configureSql = "PRAGMA synchronous = OFF; PRAGMA journal_mode = TRUNCATE;";
  std::string schemaSql = "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);";
  std::vector<std::pair<int32_t, std::string>> statementSql = {
      {kAddItem, "insert into items (name) values (@name);"},
      {kCountItems, "select count(*) from items;"},
      {kItemsLike, "select name from items where name like @pattern order by id;"},
  };
  bool failTableCreation = false;
  std::atomic<int> registrations{0};

  sqlite3* Connection() { return db_; }

  void AddItem(const std::string& name) {
    ZFastMutexLock hold(*this);
    sqlite3_stmt* s = GetStatement(kAddItem);
    SqlStatement statement(s);
    sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, "@name"), name.c_str(), -1, SQLITE_TRANSIENT);
    statement.Step();
  }

  int64_t CountItems() {
    ZFastMutexLock hold(*this);
    SqlStatement statement(GetStatement(kCountItems));
    return statement.Step() ? sqlite3_column_int64(statement.Get(), 0) : -1;
  }

  std::vector<std::string> ItemsLike(const std::string& pattern) {
    ZFastMutexLock hold(*this);
    sqlite3_stmt* s = GetStatement(kItemsLike);
    SqlStatement statement(s);
    sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, "@pattern"), pattern.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> names;
    while (statement.Step()) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    return names;
  }

  std::vector<std::string> Query(const std::string& sql) { return QueryCells(*this, sql); }

 protected:
  void ConfigureDatabase() override { Exec(configureSql.c_str()); }
  void CreateDatabaseTables() override {
    if (failTableCreation) Exec("CREATE TABLE broken (;");
    Exec(schemaSql.c_str());
  }
  void RegisterSQLStatements() override {
    ++registrations;
    for (const auto& [number, sql] : statementSql) RegisterStatement(number, sql.c_str());
  }
};
