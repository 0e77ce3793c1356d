#include "core/ZVException.h"

#include <cstring>

#include "core/ZorvikLocalTime.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

// The reports' product line: name, version and the platform the program runs on.
const char* const kProductLine = "Zorvik Server Dazived 3.23.0.0 Linux";

bool ChainHasCode(const ZVException* e, std::initializer_list<int32_t> codes) {
  for (; e != nullptr; e = e->GetNestedException()) {
    for (int32_t c : codes) {
      if (e->GetCode() == c) return true;
    }
  }
  return false;
}

// The part of a source path after its last separator. Origins may come from
// another machine's exception (over the link), so both separators count.
const char* ShortFileName(const CStr& file) {
  const char* name = file.c_str();
  for (const char* p = name; *p != 0; ++p) {
    if (IsAnyPathSeparator(*p)) name = p + 1;
  }
  return name;
}

void AppendOne(CStr& out, const ZVException& e) {
  out.AppendFormat("Exception Code: %!", e.GetCodeString());
  out.AppendFormat(" (%d)\n", e.GetCode());
  const int offset = StandardZoneOffsetHours();
  out.AppendFormat("Time: %!", FormatLocalDateTime(e.GetTime()));
  out.AppendFormat(offset >= 0 ? " (GMT+%d)\n" : " (GMT%d)\n", offset);
  if (!e.GetErrorDetails().IsEmpty()) {
    out.AppendFormat("Detailed Message: %!\n", e.GetErrorDetails());
  }
  if (e.GetCode() == ZVCode::xHTTPBadResult || !e.GetHeaders().IsEmpty() || !e.GetServerCode().IsEmpty()) {
    if (!e.GetServerCode().IsEmpty()) {
      out.AppendFormat("Server Error Code: %!\nDetailed Server Message: %!\n", e.GetServerCode(),
                       e.GetServerMessage());
    }
    out.AppendFormat("HTTP Result Code: %d\nHTTP Headers:\n%!\nHTTP Body:\n%!\n", e.GetResultCode(), e.GetHeaders(),
                     e.GetBody());
  }
  const ZVException::StackFrame& origin = e.GetOrigin();
  out.AppendFormat("Error Location: %s:%d %!\n", ShortFileName(origin.file), origin.line, origin.function);
  for (const ZVException::StackFrame* f = origin.next.get(); f != nullptr; f = f->next.get()) {
    out.AppendFormat("   via %s:%d %!\n", ShortFileName(f->file), f->line, f->function);
  }
}

}  // namespace

// Neither of these two has a code string, a place or a text yet: a slot a
// caught exception is copied into later, or the carrier of a report that
// traces it itself. Traced here they would only add an empty entry.
ZVException::ZVException() { Init(1, nullptr, 0, nullptr, nullptr, nullptr, 0); }

ZVException::ZVException(int32_t code) { Init(code, nullptr, 0, nullptr, nullptr, nullptr, 0); }

ZVException::ZVException(int32_t code, const char* file, int32_t line, const char* function, const char* codeString) {
  Init(code, file, line, function, codeString, nullptr, 0);
  TraceIfWanted(false);
}

ZVException::ZVException(int32_t code, const char* file, int32_t line, const char* function, const char* codeString,
                         const ZVException* nested, bool quiet, int32_t resultCode) {
  Init(code, file, line, function, codeString, nested, resultCode);
  TraceIfWanted(quiet);
}

ZVException::ZVException(int32_t code, const char* file, int32_t line, const char* function, const char* codeString,
                         const ZVException* nested, const CStr& details) {
  errorDetails_ = details;
  Init(code, file, line, function, codeString, nested, 0);
  TraceIfWanted(false);
}

void ZVException::Init(int32_t code, const char* file, int32_t line, const char* function, const char* codeString,
                       const ZVException* nested, int32_t resultCode) {
  code_ = code;
  origin_.file = file;
  origin_.line = line;
  origin_.function = function;
  codeString_ = codeString;
  SetNestedException(nested);
  activityID_ = 0;
  time_ = static_cast<int64_t>(std::time(nullptr));
  resultCode_ = resultCode;
}

void ZVException::TraceIfWanted(bool quiet) const {
  if (!quiet && zorvikDebugLevel.load(std::memory_order_relaxed) >= LEVEL_VERBOSE) {
    TraceNewException(*this);
  }
}

ZVException::ZVException(const ZVException& other)
    : code_(other.code_),
      codeString_(other.codeString_),
      errorDetails_(other.errorDetails_),
      activityID_(other.activityID_),
      time_(other.time_),
      resultCode_(other.resultCode_),
      headers_(other.headers_),
      body_(other.body_),
      serverCode_(other.serverCode_),
      serverMessage_(other.serverMessage_),
      serverTime_(other.serverTime_) {
  origin_.file = other.origin_.file;
  origin_.line = other.origin_.line;
  origin_.function = other.origin_.function;
  for (const StackFrame* f = other.origin_.next.get(); f != nullptr; f = f->next.get()) {
    AddStackFrame(f->file.c_str(), f->line, f->function.c_str());
  }
  SetNestedException(other.nested_.get());
}

ZVException& ZVException::operator=(const ZVException& other) {
  if (this != &other) {
    ZVException copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ZVException::~ZVException() {
  // Frames are released iteratively, so a very long chain cannot exhaust the stack.
  std::unique_ptr<StackFrame> f = std::move(origin_.next);
  while (f) f = std::move(f->next);
}

void ZVException::SetNestedException(const ZVException* nested) {
  nested_.reset(nested == nullptr ? nullptr : new ZVException(*nested));
}

void ZVException::AddStackFrame(const char* file, int32_t line, const char* function) {
  StackFrame* tail = &origin_;
  while (tail->next) tail = tail->next.get();
  tail->next = std::make_unique<StackFrame>();
  tail->next->file = file;
  tail->next->line = line;
  tail->next->function = function;
}

const ZVException* ZVException::FindCode(int32_t code) const {
  for (const ZVException* e = this; e != nullptr; e = e->nested_.get()) {
    if (e->code_ == code) return e;
  }
  return nullptr;
}

bool ZVException::IsNetworkError() const {
  using namespace ZVCode;
  return ChainHasCode(this, {xDNSLookupFailed, xConnectFailed, xSendDisconnected, xRecvDisconnected, xSocketTimeout,
                             xSSLConnectFailed, xHTTPRequestFailed});
}

bool ZVException::IsNonRetryable() const {
  using namespace ZVCode;
  return ChainHasCode(this, {xOperationAborted, xUnknownEncryptionKey, xFileTooLarge});
}

CStr ZVException::GetDescription(int severity, const ZVException* e, const char* message) {
  const char* word = severity == 1 ? "Warning" : (severity == 2 ? "Error" : "Informational");
  CStr out;
  out.AppendFormat("%s Details (%s)\n------------------------\n", word, kProductLine);
  if (message != nullptr) {
    out.AppendFormat("%s\n", message);
  }
  for (; e != nullptr; e = e->GetNestedException()) {
    AppendOne(out, *e);
    if (e->GetNestedException() != nullptr) {
      out.Append("-- Inner Exception: --\n");
    }
  }
  return out;
}

CStr ZVException::GetSummary(const ZVException& e) {
  CStr out;
  for (const ZVException* x = &e; x != nullptr; x = x->GetNestedException()) {
    if (x->errorDetails_.IsEmpty()) {
      out.AppendFormat("%!\n", x->codeString_);
    } else {
      out.AppendFormat("%! - %!\n", x->codeString_, x->errorDetails_);
    }
  }
  return out;
}

CStr ZVFunctionName(const char* prettyFunction) {
  if (prettyFunction == nullptr) return CStr();
  const char* open = std::strchr(prettyFunction, '(');
  if (open == nullptr) return CStr(prettyFunction);
  // Walk back from the parameter list to the blank that ends the return type,
  // skipping blanks inside template arguments.
  const char* start = open;
  int depth = 0;
  while (start > prettyFunction) {
    const char c = start[-1];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if (c == ' ' && depth <= 0) break;
    --start;
  }
  // Keep the last two components ("Class::Method"), dropping namespaces.
  const char* keep = start;
  const char* lastSeparator = nullptr;
  depth = 0;
  for (const char* p = start; p + 1 < open; ++p) {
    if (*p == '<') ++depth;
    if (*p == '>') --depth;
    if (depth == 0 && p[0] == ':' && p[1] == ':') {
      if (lastSeparator != nullptr) keep = lastSeparator + 2;
      lastSeparator = p;
      ++p;
    }
  }
  return CStr(keep, static_cast<size_t>(open - keep), 0);
}

const char* ZVErrorCodeString(int32_t code) {
  switch (code) {
#define ZORVIK_ERROR_CODE_CASE(number, name) \
  case number:                               \
    return #name;
    ZORVIK_ERROR_CODES(ZORVIK_ERROR_CODE_CASE)
#undef ZORVIK_ERROR_CODE_CASE
    default:
      return nullptr;
  }
}

int ZVErrorCodeCount() {
#define ZORVIK_ERROR_CODE_ONE(number, name) +1
  return 0 ZORVIK_ERROR_CODES(ZORVIK_ERROR_CODE_ONE);
#undef ZORVIK_ERROR_CODE_ONE
}
