// CStr: the program's one string type.
//
// A CStr is a single pointer to a shared, reference-counted rep holding 8-bit
// text (UTF-8 by convention) with an explicit length and a NUL terminator.
// Copying costs one atomic increment; text is copied only when a shared rep is
// about to change (copy on write). All reps and buffers come from the pool in
// CStrMgr.h. Strings are passed and returned by value throughout the program.
//
// Invariants (hold whenever a CStr operation returns):
//   1. rep is never null; every empty string made by the default constructor,
//      from a null or empty text, or as an empty result shares the static
//      empty rep, which is never written and never freed.
//   2. buffer[length] == 0 and capacity >= length.
//   3. A rep with refcount > 1 is never written: every mutator first calls
//      Reserve (or MakeUnique), which gives this handle a rep of its own.
//   4. A mutator that throws leaves the string as it was before the call.
//
// Threads: any thread may copy, assign and destroy strings; one CStr object is
// not safe for concurrent modification, but two handles sharing a rep are.
//
// Formatting (Format, AppendFormat, CStrFormat) is the program's own printf
// engine, see CStrFormat.cpp; the attribute-list operations are in
// CStrAttributes.cpp.
#ifndef ZORVIK_CORE_CSTR_H
#define ZORVIK_CORE_CSTR_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

class CStr;
class ZorvikStringArray;

// The shared representation of a string. Reps are allocated and recycled only
// by CStrMgr.
struct CStrRep {
  std::atomic<int32_t> refcount;
  char* buffer;       // capacity + 1 bytes, NUL at [length]
  uint32_t length;    // bytes before the terminating NUL
  uint32_t capacity;  // usable bytes, not counting the terminator
};

// One argument of the formatting engine. Built implicitly from the values a
// caller passes to CStr::Format and friends, so each directive consumes
// exactly one typed argument and nothing is read from an untyped va_list.
class CStrFormatArg {
 public:
  enum class Kind { Signed, Unsigned, Double, Text, String, Pointer };

  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T>)
  CStrFormatArg(T v) : kind_(Kind::Signed) { value_.i = static_cast<int64_t>(v); }
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T>)
  CStrFormatArg(T v) : kind_(Kind::Unsigned) { value_.u = static_cast<uint64_t>(v); }
  template <class T>
    requires std::is_enum_v<T>
  CStrFormatArg(T v) : CStrFormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  CStrFormatArg(double v) : kind_(Kind::Double) { value_.d = v; }
  CStrFormatArg(const char* v) : kind_(Kind::Text) { value_.text = v; }
  CStrFormatArg(char* v) : kind_(Kind::Text) { value_.text = v; }
  CStrFormatArg(const CStr& v) : kind_(Kind::String) { value_.str = &v; }
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  CStrFormatArg(T* v) : kind_(Kind::Pointer) { value_.ptr = static_cast<const void*>(v); }

  Kind kind() const { return kind_; }
  int64_t AsInt64() const;     // integers as they are; doubles truncated
  double AsDouble() const;     // numbers converted
  const char* AsText() const;  // C strings and CStr texts; null otherwise
  const void* AsPointer() const;
  const CStr* AsString() const { return kind_ == Kind::String ? value_.str : nullptr; }
  uint32_t TextLength() const;  // length of AsText()

 private:
  Kind kind_;
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char* text;
    const CStr* str;
    const void* ptr;
  } value_;
};

class CStr {
 public:
  // --- construction and life -------------------------------------------------
  CStr() noexcept;
  // Copy of text with room for max(strlen(text), extraCapacity) bytes. A null or
  // empty text with no extra capacity shares the empty rep.
  CStr(const char* text, uint32_t extraCapacity = 0);
  // Copy of the first n bytes of text (which may hold NULs).
  CStr(const char* text, size_t n, uint32_t extraCapacity);
  explicit CStr(std::string_view text) : CStr(text.data(), text.size(), 0) {}
  CStr(const CStr& other) noexcept;
  CStr(CStr&& other) noexcept;
  ~CStr();
  // A new unshared empty string of at least that capacity (rounded to 4k + 3,
  // at least 7). Capacity 0 still gives a rep of its own.
  static CStr WithCapacity(uint32_t capacity);

  CStr& operator=(const CStr& other) noexcept;
  CStr& operator=(CStr&& other) noexcept;
  CStr& operator=(const char* text);

  // --- reading ---------------------------------------------------------------
  uint32_t Length() const { return rep_->length; }
  uint32_t Capacity() const { return rep_->capacity; }
  const char* c_str() const { return rep_->buffer; }
  bool IsEmpty() const { return rep_->length == 0; }
  char operator[](uint32_t i) const { return rep_->buffer[i]; }
  std::string_view View() const { return {rep_->buffer, rep_->length}; }
  // True when this handle shares its rep with another (or with the empty rep).
  bool IsShared() const { return rep_->refcount.load(std::memory_order_relaxed) != 1; }
  bool SharesRepWith(const CStr& other) const { return rep_ == other.rep_; }
  bool IsSharedEmpty() const;

  // --- writing into the buffer directly ----------------------------------------
  // Makes the rep this handle's own with room for n bytes and returns the
  // buffer; finish with ReleaseBuffer.
  char* Reserve(uint32_t n);
  // n == -1: the length becomes strlen(buffer); otherwise a NUL goes to [n].
  void ReleaseBuffer(int32_t n = -1);

  // --- assignment and emptying -----------------------------------------------
  void Empty();

  // --- appending ---------------------------------------------------------------
  void Append(const char* bytes, size_t n);
  void Append(const char* text);
  void Append(const CStr& s) { Append(s.c_str(), s.Length()); }
  void Append(char c) { Append(&c, 1); }
  void AppendInt(int32_t value);
  CStr& operator+=(const CStr& s) { Append(s); return *this; }
  CStr& operator+=(const char* text) { Append(text); return *this; }
  CStr& operator+=(char c) { Append(c); return *this; }

  // --- inserting and erasing -------------------------------------------------
  void Insert(uint32_t position, const char* text);
  void Delete(uint32_t position, uint32_t count);
  void TrimLeftCount(uint32_t count);

  // --- replacing ---------------------------------------------------------------
  // Number of characters replaced; a start at or beyond the length of a
  // non-empty string is fatal string error 2.
  int ReplaceChar(char from, char to, uint32_t start = 0);
  void ReplaceRange(uint32_t position, uint32_t count, const char* text, uint32_t n);
  // Non-overlapping, left to right; returns the number of replacements.
  int ReplaceAll(const char* pattern, const char* replacement);

  // --- comparing -------------------------------------------------------------
  // strcmp order (unsigned bytes), exactly -1, 0 or 1. A null text compares
  // as the empty text.
  int Compare(const char* text) const;
  bool EndsWith(char c) const { return rep_->length != 0 && rep_->buffer[rep_->length - 1] == c; }

  // --- case and trimming -----------------------------------------------------
  void MakeLower();
  // Remove leading / trailing characters found in set (null: the blank alone).
  int TrimLeft(const char* set = nullptr);
  int TrimRight(const char* set = nullptr);

  // --- substrings --------------------------------------------------------------
  void Mid(uint32_t position, uint32_t count, CStr& out) const;
  // Fields between any of the separator characters; the caller owns the result.
  ZorvikStringArray* Split(const char* separators, bool keepEmpty) const;

  // --- formatting (CStrFormat.cpp) ------------------------------------------------
  template <class... Args>
  void Format(const char* format, const Args&... args) {
    const std::array<CStrFormatArg, sizeof...(Args)> list{CStrFormatArg(args)...};
    Empty();
    AppendFormatV(format, list.data(), list.size());
  }
  template <class... Args>
  void AppendFormat(const char* format, const Args&... args) {
    const std::array<CStrFormatArg, sizeof...(Args)> list{CStrFormatArg(args)...};
    AppendFormatV(format, list.data(), list.size());
  }
  // The engine: appends format with each directive taking the next argument.
  void AppendFormatV(const char* format, const CStrFormatArg* args, size_t count);

  // --- attribute lists (CStrAttributes.cpp) ------------------------------------
  // The text is a sequence name NUL value NUL ...; names compare exactly.
  const char* GetAttribute(const char* name) const;
  bool RemoveAttribute(const char* name);
  void SetAttribute(const char* name, const char* value);
  void SetWattr(uint32_t attributes);
  void SetAttributeInt64(const char* name, int64_t value);
  // Appends the items of the wire form (each item followed by "-+-").
  void ParseAttributeList(const char* wire);

 private:
  explicit CStr(CStrRep* rep) noexcept : rep_(rep) {}
  void MakeUnique() { Reserve(rep_->capacity); }
  void AppendFormatDirective(const char* directive, size_t directiveLength, char conversion,
                             const CStrFormatArg& arg);

  CStrRep* rep_;
};

bool operator==(const CStr& a, const CStr& b);
inline bool operator==(const CStr& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator<(const CStr& a, const CStr& b) { return a.View() < b.View(); }

CStr operator+(const CStr& a, const CStr& b);
CStr operator+(const CStr& a, const char* b);
CStr operator+(const char* a, const CStr& b);
CStr operator+(const CStr& a, char c);

template <class... Args>
CStr CStrFormat(const char* format, const Args&... args) {
  CStr s;
  s.AppendFormat(format, args...);
  return s;
}

// Fatal string error: prints "CStr error (<n>)" to standard output and throws
// ZVException code 1 "xFailed" from "cstr_abort_application" with the same
// text as details. 2: position or range outside the string; 3, 4: refused by
// the formatting engine.
[[noreturn]] void cstr_abort_application(int errorNumber);

#endif  // ZORVIK_CORE_CSTR_H
