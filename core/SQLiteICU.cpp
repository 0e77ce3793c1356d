// ICU-backed like(), lower(), upper() and icu_load_collation() for SQLite.
#include "core/SQLiteICU.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Bytes that are not part of valid UTF-8 decode to values above every code
// point, one per byte, so they match only themselves.
constexpr UChar32 kInvalidByteBase = 0x110000;

// The next character of s (length n) at i, advancing i; case-folded when
// fold is set. An invalid sequence yields its first byte alone.
UChar32 NextChar(const uint8_t* s, int32_t& i, int32_t n, bool fold) {
  const int32_t start = i;
  UChar32 c;
  U8_NEXT(s, i, n, c);
  if (c < 0) {
    i = start + 1;
    return kInvalidByteBase + s[start];
  }
  return fold ? static_cast<UChar32>(u_foldCase(c, U_FOLD_CASE_DEFAULT)) : c;
}

struct LikeToken {
  enum Kind { kChar, kOne, kAny } kind;
  UChar32 folded;  // for kChar
};

// A pattern as tokens. An escape character makes the next character literal;
// an escape at the very end is ignored.
std::vector<LikeToken> ParseLikePattern(const uint8_t* pattern, int32_t length, UChar32 escape) {
  std::vector<LikeToken> tokens;
  bool escaped = false;
  for (int32_t i = 0; i < length;) {
    const UChar32 c = NextChar(pattern, i, length, false);
    if (!escaped && c == '%') {
      if (tokens.empty() || tokens.back().kind != LikeToken::kAny) tokens.push_back({LikeToken::kAny, 0});
    } else if (!escaped && c == '_') {
      tokens.push_back({LikeToken::kOne, 0});
    } else if (!escaped && escape >= 0 && c == escape) {
      escaped = true;
      continue;
    } else {
      const UChar32 folded = c < kInvalidByteBase ? static_cast<UChar32>(u_foldCase(c, U_FOLD_CASE_DEFAULT)) : c;
      tokens.push_back({LikeToken::kChar, folded});
    }
    escaped = false;
  }
  return tokens;
}

// Wildcard matching that backtracks only to the last "%": a later "%" can
// absorb whatever an earlier one would have, so this is exact and needs at
// most pattern length times text length steps.
bool LikeMatches(const std::vector<LikeToken>& tokens, const uint8_t* text, int32_t length) {
  size_t p = 0;
  int32_t t = 0;
  size_t starToken = SIZE_MAX;
  int32_t starText = 0;
  while (t < length) {
    if (p < tokens.size() && tokens[p].kind == LikeToken::kAny) {
      starToken = p++;
      starText = t;
      continue;
    }
    int32_t next = t;
    const UChar32 c = NextChar(text, next, length, true);
    if (p < tokens.size() && (tokens[p].kind == LikeToken::kOne || tokens[p].folded == c)) {
      ++p;
      t = next;
      continue;
    }
    if (starToken == SIZE_MAX) return false;
    // Let the last "%" absorb one more character and retry from there.
    p = starToken + 1;
    NextChar(text, starText, length, false);
    t = starText;
  }
  while (p < tokens.size() && tokens[p].kind == LikeToken::kAny) ++p;
  return p == tokens.size();
}

void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* pattern = sqlite3_value_text(argv[0]);
  const int32_t patternLength = sqlite3_value_bytes(argv[0]);
  const auto* text = sqlite3_value_text(argv[1]);
  const int32_t textLength = sqlite3_value_bytes(argv[1]);
  if (pattern == nullptr || text == nullptr) return;  // NULL
  if (patternLength > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  UChar32 escape = -1;
  if (argc == 3) {
    const auto* escapeText = sqlite3_value_text(argv[2]);
    if (escapeText == nullptr) return;
    const int32_t escapeLength = sqlite3_value_bytes(argv[2]);
    int32_t i = 0;
    if (escapeLength > 0) U8_NEXT(escapeText, i, escapeLength, escape);
    if (escapeLength == 0 || escape < 0 || i != escapeLength) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
  }
  const std::vector<LikeToken> tokens = ParseLikePattern(pattern, patternLength, escape);
  sqlite3_result_int(context, LikeMatches(tokens, text, textLength) ? 1 : 0);
}

void ReportICUError(sqlite3_context* context, const char* function, UErrorCode status) {
  char* message = sqlite3_mprintf("ICU error: %s(): %s", function, u_errorName(status));
  sqlite3_result_error(context, message != nullptr ? message : "ICU error", -1);
  sqlite3_free(message);
}

// lower() and upper(); the function's user data is non-null for upper().
void CaseFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const bool toUpper = sqlite3_user_data(context) != nullptr;
  const char* locale = argc == 2 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[1])) : nullptr;
  const auto* input = static_cast<const UChar*>(sqlite3_value_text16(argv[0]));
  if (input == nullptr) return;  // NULL
  const int32_t inputLength = sqlite3_value_bytes16(argv[0]) / 2;
  if (inputLength == 0) {
    sqlite3_result_text16(context, u"", 0, SQLITE_STATIC);
    return;
  }
  // Case mapping may lengthen the text ("ß" to "SS"); one retry with the size
  // ICU asks for.
  int32_t capacity = inputLength + inputLength / 4 + 8;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto* output = static_cast<UChar*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(capacity) * sizeof(UChar)));
    if (output == nullptr) {
      sqlite3_result_error_nomem(context);
      return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = toUpper ? u_strToUpper(output, capacity, input, inputLength, locale, &status)
                                   : u_strToLower(output, capacity, input, inputLength, locale, &status);
    if (U_SUCCESS(status) && length <= capacity) {
      sqlite3_result_text16(context, output, length * static_cast<int>(sizeof(UChar)), sqlite3_free);
      return;
    }
    sqlite3_free(output);
    if (status != U_BUFFER_OVERFLOW_ERROR || attempt == 1) {
      ReportICUError(context, toUpper ? "u_strToUpper" : "u_strToLower", status);
      return;
    }
    capacity = length;
  }
}

int CollatorCompare(void* collator, int leftBytes, const void* left, int rightBytes, const void* right) {
  const UCollationResult result =
      ucol_strcoll(static_cast<UCollator*>(collator), static_cast<const UChar*>(left), leftBytes / 2,
                   static_cast<const UChar*>(right), rightBytes / 2);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

void CollatorDelete(void* collator) { ucol_close(static_cast<UCollator*>(collator)); }

void LoadCollationFunction(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  const auto* locale = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (locale == nullptr || name == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  if (U_FAILURE(status)) {
    ReportICUError(context, "ucol_open", status);
    return;
  }
  // A failed registration leaves the collator to us.
  if (sqlite3_create_collation_v2(sqlite3_context_db_handle(context), name, SQLITE_UTF16, collator, CollatorCompare,
                                  CollatorDelete) != SQLITE_OK) {
    ucol_close(collator);
    sqlite3_result_error(context, "Error registering collation function", -1);
  }
}

}  // namespace

int RegisterSQLiteICUFunctions(sqlite3* db) {
  static int upperMarker = 1;
  struct Registration {
    const char* name;
    int argc;
    int encoding;
    void* userData;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
  };
  const int deterministicUtf8 = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  const int deterministicUtf16 = SQLITE_UTF16 | SQLITE_DETERMINISTIC;
  const Registration registrations[] = {
      {"like", 2, deterministicUtf8, nullptr, LikeFunction},
      {"like", 3, deterministicUtf8, nullptr, LikeFunction},
      {"lower", 1, deterministicUtf16, nullptr, CaseFunction},
      {"lower", 2, deterministicUtf16, nullptr, CaseFunction},
      {"upper", 1, deterministicUtf16, &upperMarker, CaseFunction},
      {"upper", 2, deterministicUtf16, &upperMarker, CaseFunction},
      {"icu_load_collation", 2, SQLITE_UTF8, nullptr, LoadCollationFunction},
  };
  for (const Registration& r : registrations) {
    const int result = sqlite3_create_function(db, r.name, r.argc, r.encoding, r.userData, r.function, nullptr, nullptr);
    if (result != SQLITE_OK) return result;
  }
  return SQLITE_OK;
}
