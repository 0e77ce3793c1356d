// The program's printf engine (CStr::AppendFormatV).
//
// Each directive takes exactly one typed argument. Numbers are handed to the C
// library's snprintf with a directive the engine rewrites itself, so the
// Windows-style length modifiers the program's formats use ("I64", "I", "l"
// with 32-bit long) never reach glibc:
//   - an integer is 64 bits only when the two characters before the
//     conversion are "ll"; otherwise its low 32 bits are taken, zero-extended;
//   - "I64" and "I" print that 32-bit value as a 64-bit number (so "%I64d" of
//     2^32 + 5 prints 5, and of -1 prints 4294967295);
//   - "h" and "hh" are kept; "l", "L" and "I32" print the 32-bit value as int.
// "%s" honours only a precision; "%!" appends a CStr; "%S" and "%n" are
// refused (fatal string errors 4 and 3); any other conversion character is
// appended as itself, so "%%" gives "%".
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "core/CStr.h"

namespace {

constexpr const char* kFlagSet = "-+0 #*.123456789hlLI";
constexpr const char* kWidthSet = "-+0 #*.0123456789";
constexpr size_t kMaxFlagChars = 253;

bool InSet(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// Appends the output of snprintf(directive, value), however long it is.
template <class T>
void AppendPrintf(CStr& out, const char* directive, T value) {
  char local[128];
  const int n = std::snprintf(local, sizeof local, directive, value);
  if (n <= 0) return;
  if (static_cast<size_t>(n) < sizeof local) {
    out.Append(local, static_cast<size_t>(n));
    return;
  }
  const uint32_t length = out.Length();
  char* buffer = out.Reserve(length + static_cast<uint32_t>(n));
  std::snprintf(buffer + length, static_cast<size_t>(n) + 1, directive, value);
  out.ReleaseBuffer(static_cast<int32_t>(length + static_cast<uint32_t>(n)));
}

// The directive split into what snprintf may see and what the engine decides.
struct Directive {
  char text[kMaxFlagChars + 8];  // "%", flags, width and precision without "*", then room for modifiers
  size_t length = 0;
  const char* modifiers = nullptr;  // the characters after flags, width and precision
  size_t modifiersLength = 0;
  const char* precision = nullptr;  // the characters after ".", when there is one

  void Finish(const char* lengthModifier, char conversion) {
    size_t i = length;
    for (const char* m = lengthModifier; *m != 0; ++m) text[i++] = *m;
    text[i++] = conversion;
    text[i] = 0;
  }
  bool ModifierIs(const char* m) const {
    return modifiersLength == std::strlen(m) && std::memcmp(modifiers, m, modifiersLength) == 0;
  }
};

Directive SplitDirective(const char* flags, size_t flagCount) {
  Directive d;
  d.text[d.length++] = '%';
  size_t i = 0;
  for (; i < flagCount && InSet(kWidthSet, flags[i]); ++i) {
    if (flags[i] == '.' && d.precision == nullptr) d.precision = flags + i + 1;
    if (flags[i] != '*') d.text[d.length++] = flags[i];
  }
  d.modifiers = flags + i;
  d.modifiersLength = flagCount - i;
  return d;
}

}  // namespace

// --- arguments -------------------------------------------------------------------

int64_t CStrFormatArg::AsInt64() const {
  switch (kind_) {
    case Kind::Signed:
      return value_.i;
    case Kind::Unsigned:
      return static_cast<int64_t>(value_.u);
    case Kind::Double:
      return static_cast<int64_t>(value_.d);
    case Kind::Pointer:
      return static_cast<int64_t>(reinterpret_cast<uintptr_t>(value_.ptr));
    case Kind::Text:
    case Kind::String:
      break;
  }
  cstr_abort_application(3);
}

double CStrFormatArg::AsDouble() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<double>(value_.i);
    case Kind::Unsigned:
      return static_cast<double>(value_.u);
    case Kind::Double:
      return value_.d;
    default:
      cstr_abort_application(3);
  }
}

const char* CStrFormatArg::AsText() const {
  if (kind_ == Kind::Text) return value_.text;
  if (kind_ == Kind::String) return value_.str->c_str();
  return nullptr;
}

uint32_t CStrFormatArg::TextLength() const {
  if (kind_ == Kind::String) return value_.str->Length();
  if (kind_ == Kind::Text && value_.text != nullptr) return static_cast<uint32_t>(std::strlen(value_.text));
  return 0;
}

const void* CStrFormatArg::AsPointer() const {
  switch (kind_) {
    case Kind::Pointer:
      return value_.ptr;
    case Kind::Text:
      return value_.text;
    case Kind::String:
      return value_.str;
    default:
      return reinterpret_cast<const void*>(static_cast<uintptr_t>(AsInt64()));
  }
}

// --- the engine ------------------------------------------------------------------

void CStr::AppendFormatV(const char* format, const CStrFormatArg* args, size_t count) {
  if (format == nullptr) return;
  // One growth up front for the usual case instead of one per piece.
  const size_t estimate = std::strlen(format) + 16 * count;
  if (Capacity() < Length() + estimate || IsShared()) Reserve(static_cast<uint32_t>(std::min<size_t>(Length() + estimate, 1u << 20)));
  size_t next = 0;
  const char* p = format;
  while (*p != 0) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      Append(p);
      return;
    }
    Append(p, static_cast<size_t>(percent - p));

    const char* flags = percent + 1;
    const char* c = flags;
    while (InSet(kFlagSet, *c)) {
      ++c;
      if (static_cast<size_t>(c - flags) >= kMaxFlagChars) cstr_abort_application(3);
    }
    if (*c == 0) return;  // the format ends inside a directive: dropped

    const char conversion = *c;
    p = c + 1;
    if (conversion == 'S') cstr_abort_application(4);
    if (conversion == 'n') cstr_abort_application(3);
    if (!std::strchr("scCdiouxXeEfgGp!", conversion)) {
      Append(conversion);
      continue;
    }
    if (next >= count) cstr_abort_application(3);  // a directive without its argument
    AppendFormatDirective(flags, static_cast<size_t>(c - flags), conversion, args[next++]);
  }
}

void CStr::AppendFormatDirective(const char* flags, size_t flagCount, char conversion, const CStrFormatArg& arg) {
  Directive d = SplitDirective(flags, flagCount);
  switch (conversion) {
    case 's': {
      if (arg.kind() != CStrFormatArg::Kind::Text && arg.kind() != CStrFormatArg::Kind::String) {
        cstr_abort_application(3);
      }
      const char* text = arg.AsText();
      if (text == nullptr) {
        Append("(null)");
        return;
      }
      const uint32_t length = arg.TextLength();
      if (d.precision != nullptr && d.precision < flags + flagCount) {
        const long precision = std::strtol(d.precision, nullptr, 10);
        if (precision >= 0 && precision < static_cast<long>(length)) {
          Append(text, static_cast<size_t>(precision));
          return;
        }
      }
      Append(text, length);
      return;
    }
    case '!': {
      const CStr* s = arg.AsString();
      if (s != nullptr) {
        Append(*s);
      } else if (arg.kind() == CStrFormatArg::Kind::Text) {
        Append(arg.AsText());
      } else {
        cstr_abort_application(3);
      }
      return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      d.Finish("", conversion);
      AppendPrintf(*this, d.text, arg.AsDouble());
      return;
    case 'p':
      d.Finish("", 'p');
      AppendPrintf(*this, d.text, arg.AsPointer());
      return;
    default:
      break;
  }

  // Integers: c C d i o u x X.
  if (arg.kind() == CStrFormatArg::Kind::Text || arg.kind() == CStrFormatArg::Kind::String) {
    cstr_abort_application(3);
  }
  const char printed = conversion == 'C' ? 'c' : conversion;
  const int64_t value = arg.AsInt64();
  const bool wide = flagCount >= 2 && flags[flagCount - 2] == 'l' && flags[flagCount - 1] == 'l';
  if (wide) {
    d.Finish("ll", printed);
    AppendPrintf(*this, d.text, static_cast<long long>(value));
    return;
  }
  const uint32_t low = static_cast<uint32_t>(value);
  if (d.ModifierIs("I64") || d.ModifierIs("I")) {
    d.Finish("ll", printed);
    AppendPrintf(*this, d.text, static_cast<long long>(low));
  } else if (d.ModifierIs("h") || d.ModifierIs("hh")) {
    d.Finish(d.ModifierIs("h") ? "h" : "hh", printed);
    AppendPrintf(*this, d.text, static_cast<int>(low));
  } else {
    d.Finish("", printed);
    AppendPrintf(*this, d.text, static_cast<int>(low));
  }
}
