// Reading result columns of the backup database's statements.
#pragma once

#include <sqlite3.h>

#include "core/CStr.h"

// The text of a column with its full length (NUL bytes kept); empty for NULL.
inline CStr ColumnText(sqlite3_stmt* s, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return CStr(text, static_cast<size_t>(sqlite3_column_bytes(s, column)), 0);
}
