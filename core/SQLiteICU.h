// ICU case rules and collation for SQL, registered on every connection that
// BaseDB opens.
//
// The system's SQLite (Debian's) has no ICU extension, so these functions
// stand in for it with ICU's C API:
//   like(pattern, text [, escape])   the LIKE operator: "%" any run of
//                                    characters, "_" one character (not one
//                                    byte); letters compare by ICU's Unicode
//                                    case folding, so "Ä" LIKE "ä" holds.
//   lower(text [, locale]), upper(text [, locale])
//                                    ICU full case mapping ("straße" upper is
//                                    "STRASSE"); without a locale, ICU's
//                                    default locale.
//   icu_load_collation(locale, name) registers collation name ordering text
//                                    by the ICU collator of locale.
// A NULL argument gives NULL. Text that is not valid UTF-8 is matched by
// LIKE byte for byte where it is invalid (no two different bytes match).
// LIKE takes time proportional to pattern length times text length at worst,
// whatever the pattern holds.
#pragma once

struct sqlite3;

// Registers the functions above on db. Returns SQLITE_OK or the SQLite result
// of the registration that failed.
int RegisterSQLiteICUFunctions(sqlite3* db);
