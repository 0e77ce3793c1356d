// Helpers for the backup database tests: a BackupDB that records the SQL
// its connection runs, raw queries on it, and fixture files built with
// SQLite directly (not through BackupDB).
#pragma once

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backup/BackupDB.h"
#include "support/ScopedTempFolder.h"
#include "support/TestDatabase.h"
#include "support/CStrText.h"

class TracedBackupDB : public BackupDB {
 public:
  // Closes before the recorder goes: closing runs statements too.
  ~TracedBackupDB() override { Close(); }

  // Every statement the connection ran since it was configured.
  std::vector<std::string> statements;

  // Every cell of the rows a query answers, row after row; NULL as "NULL".
  std::vector<std::string> Query(const std::string& sql) { return QueryCells(*this, sql); }
  std::string QueryOne(const std::string& sql) {
    const std::vector<std::string> cells = Query(sql);
    return cells.empty() ? "(none)" : cells[0];
  }
  bool HasStatement(int32_t slot) { return GetStatement(slot) != nullptr; }

 protected:
  void ConfigureDatabase() override {
    BackupDB::ConfigureDatabase();
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Record, this);
  }

 private:
  static int Record(unsigned, void* context, void*, void* text) {
    static_cast<TracedBackupDB*>(context)->statements.emplace_back(static_cast<const char*>(text));
    return 0;
  }
};

// Runs a script on the file at path with SQLite alone; empty on success, else
// SQLite's message.
inline std::string RunSqlite(const std::string& path, const std::string& script) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) error = "cannot open";
  char* message = nullptr;
  if (error.empty() && sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message != nullptr ? message : "failed";
  }
  sqlite3_free(message);
  sqlite3_close(db);
  return error;
}

// The first column of the first row of a query on the file at path, opened
// with SQLite alone; -999 when there is none.
inline int64_t RawQueryInt(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t value = -999;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      value = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return value;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string TestDataPath(const std::string& name) { return std::string(BACKUP_TEST_DATA) + "/" + name; }

inline CStr C(const std::string& s) { return CStr(s.data(), s.size(), 0); }
