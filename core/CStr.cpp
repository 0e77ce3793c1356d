#include "core/CStr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/CStrMgr.h"
#include "core/ZVException.h"

namespace {

// Longest text a string may hold; keeps every length, capacity + 1 and
// growth computation inside 32 bits.
constexpr uint64_t kMaxLength = 0x7FFFFF00u;

uint32_t CheckedLength(uint64_t n) {
  if (n > kMaxLength) cstr_abort_application(2);
  return static_cast<uint32_t>(n);
}

uint32_t TextLength(const char* text) {
  return text == nullptr ? 0 : CheckedLength(std::strlen(text));
}

}  // namespace

void cstr_abort_application(int errorNumber) {
  CStr message = CStrFormat("CStr error (%d)", errorNumber);
  std::printf("%s\n", message.c_str());
  std::fflush(stdout);
  throw ZVException(1, __FILE__, __LINE__, "cstr_abort_application", "xFailed", nullptr, message);
}

// --- construction and life -----------------------------------------------------

CStr::CStr() noexcept : rep_(CStrMgr::SharedEmpty()) {
  rep_->refcount.fetch_add(1, std::memory_order_relaxed);
}

CStr::CStr(const char* text, uint32_t extraCapacity)
    : rep_(CStrMgr::Allocate(text, TextLength(text), extraCapacity)) {}

CStr::CStr(const char* text, size_t n, uint32_t extraCapacity)
    : rep_(CStrMgr::Allocate(n == 0 ? nullptr : text, CheckedLength(n), extraCapacity)) {}

CStr::CStr(const CStr& other) noexcept : rep_(other.rep_) {
  rep_->refcount.fetch_add(1, std::memory_order_relaxed);
}

CStr::CStr(CStr&& other) noexcept : rep_(other.rep_) {
  other.rep_ = CStrMgr::SharedEmpty();
  other.rep_->refcount.fetch_add(1, std::memory_order_relaxed);
}

CStr::~CStr() { CStrMgr::Release(rep_); }

CStr CStr::WithCapacity(uint32_t capacity) {
  return CStr(CStrMgr::AllocateOwn(nullptr, 0, CheckedLength(capacity)));
}

bool CStr::IsSharedEmpty() const { return rep_ == CStrMgr::SharedEmpty(); }

CStr& CStr::operator=(const CStr& other) noexcept {
  if (rep_ != other.rep_) {
    other.rep_->refcount.fetch_add(1, std::memory_order_relaxed);
    CStrMgr::Release(rep_);
    rep_ = other.rep_;
  }
  return *this;
}

CStr& CStr::operator=(CStr&& other) noexcept {
  if (this != &other) {
    std::swap(rep_, other.rep_);
  }
  return *this;
}

CStr& CStr::operator=(const char* text) {
  const uint32_t len = TextLength(text);
  if (len == 0) {
    CStrRep* empty = CStrMgr::Allocate(nullptr, 0, 0);
    CStrMgr::Release(rep_);
    rep_ = empty;
    return *this;
  }
  if (!IsShared() && rep_->capacity >= len) {
    std::memmove(rep_->buffer, text, len + 1);  // text may lie inside our own buffer
    rep_->length = len;
    return *this;
  }
  CStrRep* fresh = CStrMgr::Allocate(text, len, 0);  // copied before the old rep goes
  CStrMgr::Release(rep_);
  rep_ = fresh;
  return *this;
}

// --- the copy-on-write step ------------------------------------------------------

char* CStr::Reserve(uint32_t n) {
  uint64_t wanted = n < 4 ? 7 : (static_cast<uint64_t>(n) | 3u);
  if (!IsShared() && rep_->capacity >= wanted) {
    return rep_->buffer;
  }
  const uint64_t length = rep_->length;
  if (wanted < length) {
    wanted = length;  // a shared string is copied without growth
  } else if (length >= 1024) {
    const uint64_t extra = length < 65536 ? length / 10 : length / 2;
    wanted = std::max(wanted, length + extra);
  }
  wanted = std::min<uint64_t>(wanted, kMaxLength);
  if (wanted < n) cstr_abort_application(2);
  if (!IsShared()) {
    // Our own rep only needs a bigger buffer: one trip to the pool.
    CStrMgr::GrowBuffer(rep_, static_cast<uint32_t>(wanted));
    return rep_->buffer;
  }
  CStrRep* fresh = CStrMgr::AllocateOwn(rep_->buffer, rep_->length, static_cast<uint32_t>(wanted));
  CStrMgr::Release(rep_);
  rep_ = fresh;
  return rep_->buffer;
}

void CStr::ReleaseBuffer(int32_t n) {
  if (n < 0) {
    rep_->length = static_cast<uint32_t>(std::strlen(rep_->buffer));
  } else {
    rep_->buffer[n] = 0;
    rep_->length = static_cast<uint32_t>(n);
  }
}

void CStr::Empty() {
  if (IsSharedEmpty()) return;
  if (!IsShared()) {
    rep_->length = 0;
    rep_->buffer[0] = 0;
    return;
  }
  CStrRep* fresh = CStrMgr::AllocateOwn(nullptr, 0, rep_->capacity);
  CStrMgr::Release(rep_);
  rep_ = fresh;
}

// --- appending -------------------------------------------------------------------

void CStr::Append(const char* bytes, size_t n) {
  if (n == 0 || bytes == nullptr) return;
  // Bytes from our own buffer: a second handle keeps that buffer alive
  // across the reallocation (and makes Reserve copy rather than grow in place).
  CStr keepAlive;
  const char* begin = rep_->buffer;
  if (bytes >= begin && bytes <= begin + rep_->capacity) keepAlive = *this;
  const uint32_t length = rep_->length;
  const uint32_t total = CheckedLength(uint64_t{length} + n);
  char* buffer = Reserve(total);
  std::memcpy(buffer + length, bytes, n);
  buffer[total] = 0;
  rep_->length = total;
}

void CStr::Append(const char* text) {
  if (text != nullptr) Append(text, std::strlen(text));
}

void CStr::AppendInt(int32_t value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  Append(digits, static_cast<size_t>(n));
}

CStr operator+(const CStr& a, const CStr& b) {
  CStr result = CStr::WithCapacity(CheckedLength(uint64_t{a.Length()} + b.Length()));
  result.Append(a);
  result.Append(b);
  return result;
}

CStr operator+(const CStr& a, const char* b) {
  const size_t blen = b == nullptr ? 0 : std::strlen(b);
  CStr result = CStr::WithCapacity(CheckedLength(a.Length() + uint64_t{blen}));
  result.Append(a);
  result.Append(b, blen);
  return result;
}

CStr operator+(const char* a, const CStr& b) {
  const size_t alen = a == nullptr ? 0 : std::strlen(a);
  CStr result = CStr::WithCapacity(CheckedLength(uint64_t{alen} + b.Length()));
  result.Append(a, alen);
  result.Append(b);
  return result;
}

CStr operator+(const CStr& a, char c) {
  CStr result = CStr::WithCapacity(CheckedLength(uint64_t{a.Length()} + 1));
  result.Append(a);
  result.Append(c);
  return result;
}

// --- inserting and erasing -----------------------------------------------------

void CStr::Insert(uint32_t position, const char* text) {
  const uint32_t n = TextLength(text);
  if (n == 0 || position > rep_->length) return;
  const char* begin = rep_->buffer;
  if (text >= begin && text <= begin + rep_->capacity) {
    const CStr copy(text, n, 0);
    Insert(position, copy.c_str());
    return;
  }
  const uint32_t length = rep_->length;
  const uint32_t total = CheckedLength(uint64_t{length} + n);
  char* buffer = Reserve(total);
  std::memmove(buffer + position + n, buffer + position, length - position + 1);
  std::memcpy(buffer + position, text, n);
  rep_->length = total;
}

void CStr::Delete(uint32_t position, uint32_t count) {
  const uint32_t length = rep_->length;
  if (position >= length) {
    Empty();
    return;
  }
  char* buffer = Reserve(rep_->capacity);
  if (uint64_t{position} + count < length) {
    std::memmove(buffer + position, buffer + position + count, length - position - count + 1);
    rep_->length = length - count;
  } else {
    buffer[position] = 0;
    rep_->length = position;
  }
}

void CStr::TrimLeftCount(uint32_t count) {
  if (count == 0) return;
  if (count >= rep_->length) {
    Empty();
    return;
  }
  Delete(0, count);
}

// --- replacing -----------------------------------------------------------------

int CStr::ReplaceChar(char from, char to, uint32_t start) {
  if (IsEmpty()) return 0;
  if (start >= rep_->length) cstr_abort_application(2);
  char* buffer = Reserve(rep_->capacity);
  int replaced = 0;
  for (uint32_t i = start; i < rep_->length; ++i) {
    if (buffer[i] == from) {
      buffer[i] = to;
      ++replaced;
    }
  }
  return replaced;
}

void CStr::ReplaceRange(uint32_t position, uint32_t count, const char* text, uint32_t n) {
  if (IsEmpty()) return;
  if (position >= rep_->length || uint64_t{position} + count > rep_->length) {
    cstr_abort_application(2);
  }
  if (count == 0 || text == nullptr) return;
  n = std::min(n, TextLength(text));
  if (n == 0) {
    Delete(position, count);
    return;
  }
  const CStr source(text, n, 0);  // the text may lie inside this string
  if (n == count) {
    char* buffer = Reserve(rep_->capacity);
    std::memcpy(buffer + position, source.c_str(), n);
    return;
  }
  Delete(position, count);
  Insert(position, source.c_str());
}

int CStr::ReplaceAll(const char* pattern, const char* replacement) {
  const uint32_t plen = TextLength(pattern);
  if (plen == 0 || plen > rep_->length) return 0;
  const CStr pat(pattern, plen, 0);
  const CStr rep(replacement);
  const uint32_t rlen = rep.Length();

  const char* text = rep_->buffer;
  const uint32_t length = rep_->length;
  int count = 0;
  for (uint32_t i = 0; i + plen <= length;) {
    const void* hit = memmem(text + i, length - i, pat.c_str(), plen);
    if (hit == nullptr) break;
    ++count;
    i = static_cast<uint32_t>(static_cast<const char*>(hit) - text) + plen;
  }
  if (count == 0) return 0;

  const uint32_t finalLength =
      CheckedLength(uint64_t{length} + static_cast<int64_t>(count) * (int64_t{rlen} - plen));
  if (rlen <= plen) {
    // Shrinking or equal: one forward pass in place. The write position never
    // passes the read position, so matches are found in unchanged text.
    char* buffer = Reserve(rep_->capacity);
    uint32_t r = 0, w = 0;
    while (r < length) {
      const void* hit = r + plen <= length ? memmem(buffer + r, length - r, pat.c_str(), plen) : nullptr;
      const uint32_t end = hit ? static_cast<uint32_t>(static_cast<const char*>(hit) - buffer) : length;
      std::memmove(buffer + w, buffer + r, end - r);
      w += end - r;
      r = end;
      if (hit) {
        std::memcpy(buffer + w, rep.c_str(), rlen);
        w += rlen;
        r += plen;
      }
    }
    buffer[w] = 0;
    rep_->length = w;
  } else {
    CStr result = CStr::WithCapacity(finalLength);
    uint32_t r = 0;
    while (r < length) {
      const void* hit = r + plen <= length ? memmem(text + r, length - r, pat.c_str(), plen) : nullptr;
      const uint32_t end = hit ? static_cast<uint32_t>(static_cast<const char*>(hit) - text) : length;
      result.Append(text + r, end - r);
      r = end;
      if (hit) {
        result.Append(rep);
        r += plen;
      }
    }
    *this = std::move(result);
  }
  return count;
}

// --- comparing -------------------------------------------------------------------

bool operator==(const CStr& a, const CStr& b) {
  return a.Length() == b.Length() && std::memcmp(a.c_str(), b.c_str(), a.Length()) == 0;
}

int CStr::Compare(const char* text) const {
  const int r = std::strcmp(rep_->buffer, text == nullptr ? "" : text);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// --- case and trimming -----------------------------------------------------------

void CStr::MakeLower() {
  if (IsEmpty()) return;
  char* buffer = Reserve(rep_->capacity);
  for (uint32_t i = 0; i < rep_->length; ++i) {
    buffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(buffer[i])));
  }
}

namespace {
bool InSet(const char* set, size_t setLength, char c) { return std::memchr(set, c, setLength) != nullptr; }
}  // namespace

int CStr::TrimLeft(const char* set) {
  if (set == nullptr) set = " ";
  const size_t setLength = std::strlen(set);
  uint32_t k = 0;
  while (k < rep_->length && InSet(set, setLength, rep_->buffer[k])) ++k;
  if (k == 0) return 0;
  if (k == rep_->length) {
    Empty();
  } else {
    Delete(0, k);
  }
  return static_cast<int>(k);
}

int CStr::TrimRight(const char* set) {
  if (set == nullptr) set = " ";
  const size_t setLength = std::strlen(set);
  uint32_t end = rep_->length;
  while (end > 0 && InSet(set, setLength, rep_->buffer[end - 1])) --end;
  const int removed = static_cast<int>(rep_->length - end);
  if (removed == 0) return 0;
  if (end == 0) {
    Empty();
  } else {
    Delete(end, static_cast<uint32_t>(removed));
  }
  return removed;
}

// --- substrings ----------------------------------------------------------------

void CStr::Mid(uint32_t position, uint32_t count, CStr& out) const {
  CStr result;
  if (!IsEmpty() && count != 0 && position < rep_->length) {
    result.Append(rep_->buffer + position, std::min(count, rep_->length - position));
  }
  out = std::move(result);  // out may be this very string
}
