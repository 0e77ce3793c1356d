// Parameter binding and column reading shared by the CacheDB files.
//
// Texts are bound with their explicit length (etags and attribute lists may
// hold NUL bytes) and without a copy: the bound CStr must outlive the step.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "core/CStr.h"

inline void BindText(sqlite3_stmt* s, const char* name, const CStr& text) {
  sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, name), text.c_str(), static_cast<int>(text.Length()),
                    SQLITE_STATIC);
}

// A null text binds SQL NULL.
inline void BindTextOrNull(sqlite3_stmt* s, const char* name, const char* text) {
  const int index = sqlite3_bind_parameter_index(s, name);
  if (text == nullptr) {
    sqlite3_bind_null(s, index);
  } else {
    sqlite3_bind_text(s, index, text, -1, SQLITE_STATIC);
  }
}

inline void BindInt64(sqlite3_stmt* s, const char* name, int64_t value) {
  sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, name), value);
}

// The stored bytes with their length; empty for NULL.
inline CStr ColumnText(sqlite3_stmt* s, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  if (text == nullptr) return CStr();
  return CStr(text, static_cast<size_t>(sqlite3_column_bytes(s, column)), 0);
}
