// ZVException: the only exception type the program throws.
//
// Every failure, from a failed assertion to a storage provider's HTTP error,
// is a ZVException with a code from ZVErrorCodes.h, its code string, the place
// it was raised, a frame for every function that caught and rethrew it, an
// optional nested cause, free-text details, its time, and for web requests the
// HTTP status, headers, body and the server's own error fields. It is a value:
// thrown by copy, caught by reference; each copy owns a deep copy of its chain.
//
// Raise sites use the macros at the end of this header:
//   ZV_THROW(xFileNotFound, "No such file: %!", path);   // formatted details
//   ZV_THROW_PLAIN(xOperationAborted);                     // no details
//   ZV_ASSERT(isOpen);                                     // 89 "xAssertFailed"
//   catch (ZVException& e) { ZV_RETHROW(e); }              // adds a frame
#ifndef ZORVIK_CORE_ZVEXCEPTION_H
#define ZORVIK_CORE_ZVEXCEPTION_H

#include <cstdint>
#include <ctime>
#include <memory>

#include "core/CStr.h"
#include "core/ZVErrorCodes.h"

class ZVException {
 public:
  // One place in the code: the origin, or a function the exception passed.
  struct StackFrame {
    CStr file;
    int32_t line = 0;
    CStr function;  // "Class::Method"
    std::unique_ptr<StackFrame> next;
  };

  // Code 1, every text empty. Not traced (nothing to say yet).
  ZVException();
  // The code alone, every text empty. Not traced: the report that carries
  // it traces it with its message.
  explicit ZVException(int32_t code);
  // The constructors from here on trace the new exception at level 5 (one
  // "Exception thrown" entry), except a quiet one; a copy never is.
  ZVException(int32_t code, const char* file, int32_t line, const char* function, const char* codeString);
  // The full constructor. nested is deep-copied when not null; a quiet
  // exception is not traced at level 5.
  ZVException(int32_t code, const char* file, int32_t line, const char* function, const char* codeString,
              const ZVException* nested, bool quiet, int32_t resultCode);
  // With details: errorDetails = details, otherwise as the full constructor
  // (not quiet, result code 0).
  ZVException(int32_t code, const char* file, int32_t line, const char* function, const char* codeString,
              const ZVException* nested, const CStr& details);
  // Formatted details, with the program's formatting engine.
  template <class First, class... Rest>
  ZVException(int32_t code, const char* file, int32_t line, const char* function, const char* codeString,
              const char* format, const First& first, const Rest&... rest)
      : ZVException(code, file, line, function, codeString, nullptr, CStrFormat(format, first, rest...)) {}

  // The exception of a failed web request: code and origin as given,
  // resultCode the HTTP status, headers and body as received, and the
  // server's own error fields read from the body (an XML error document with
  // Error\Code, Error\Message and Error\ServerTime, or else the title of an
  // HTML error page, whose server code is then the status). The details are
  // the message, " (status)" and, with a server code, " Error Code: code".
  // Built with the HTTP client (net/); callers turn an HTTP error status into
  // an exception with it.
  static ZVException FromServerResponse(int32_t code, const char* file, int32_t line, const char* function,
                                        const char* codeString, const char* message, int32_t status,
                                        const CStr& headers, const CStr& body);

  ZVException(const ZVException& other);
  ZVException& operator=(const ZVException& other);
  ZVException(ZVException&&) noexcept = default;
  ZVException& operator=(ZVException&&) noexcept = default;
  ~ZVException();

  // Appends a frame at the tail of the chain.
  void AddStackFrame(const char* file, int32_t line, const char* function);
  // The first exception of the nested chain, this one first, with that code.
  const ZVException* FindCode(int32_t code) const;
  // A heap copy; the caller deletes it.
  ZVException* Clone() const { return new ZVException(*this); }
  // Code 2, 4, 6, 43, 55, 56 or 59 here or in any nested exception.
  bool IsNetworkError() const;
  // Code 37, 39 or 49 here or in any nested exception.
  bool IsNonRetryable() const;

  // The full report: header for the severity (1 warning, 2 error, else
  // informational), the message when given, then every exception of the chain
  // with its time, details, HTTP block and frames. e and message may be null.
  static CStr GetDescription(int severity, const ZVException* e, const char* message);
  // One line per exception of the chain: "code string - details" or "code string".
  static CStr GetSummary(const ZVException& e);

  int32_t GetCode() const { return code_; }
  const CStr& GetCodeString() const { return codeString_; }
  const StackFrame& GetOrigin() const { return origin_; }
  const ZVException* GetNestedException() const { return nested_.get(); }
  void SetNestedException(const ZVException* nested);
  const CStr& GetErrorDetails() const { return errorDetails_; }
  void SetErrorDetails(const CStr& details) { errorDetails_ = details; }
  int32_t GetActivityID() const { return activityID_; }
  void SetActivityID(int32_t id) { activityID_ = id; }
  int64_t GetTime() const { return time_; }
  void SetTime(int64_t unixSeconds) { time_ = unixSeconds; }

  // Fields of a failed web request.
  int32_t GetResultCode() const { return resultCode_; }
  void SetResultCode(int32_t status) { resultCode_ = status; }
  const CStr& GetHeaders() const { return headers_; }
  void SetHeaders(const CStr& headers) { headers_ = headers; }
  const CStr& GetBody() const { return body_; }
  void SetBody(const CStr& body) { body_ = body; }
  const CStr& GetServerCode() const { return serverCode_; }
  const CStr& GetServerMessage() const { return serverMessage_; }
  const CStr& GetServerTime() const { return serverTime_; }
  void SetServerFields(const CStr& code, const CStr& message, const CStr& time) {
    serverCode_ = code;
    serverMessage_ = message;
    serverTime_ = time;
  }

 private:
  void Init(int32_t code, const char* file, int32_t line, const char* function, const char* codeString,
            const ZVException* nested, int32_t resultCode);
  void TraceIfWanted(bool quiet) const;

  int32_t code_ = 1;
  StackFrame origin_;
  CStr codeString_;
  std::unique_ptr<ZVException> nested_;
  CStr errorDetails_;
  int32_t activityID_ = 0;
  int64_t time_ = 0;
  int32_t resultCode_ = 0;
  CStr headers_;
  CStr body_;
  CStr serverCode_;
  CStr serverMessage_;
  CStr serverTime_;
};

// "Class::Method" from a compiler's pretty function name, for exception
// origins and frames.
CStr ZVFunctionName(const char* prettyFunction);

#define ZV_FUNCTION_NAME ZVFunctionName(__PRETTY_FUNCTION__).c_str()

// Throws the code named by its code string, with details formatted from the
// format and arguments that follow.
#define ZV_THROW(name, ...) \
  throw ZVException(ZVCode::name, __FILE__, __LINE__, ZV_FUNCTION_NAME, #name, __VA_ARGS__)
// Throws the code named, without details.
#define ZV_THROW_PLAIN(name) \
  throw ZVException(ZVCode::name, __FILE__, __LINE__, ZV_FUNCTION_NAME, #name)
// Throws the code named with a nested cause and details.
#define ZV_THROW_NESTED(name, cause, details) \
  throw ZVException(ZVCode::name, __FILE__, __LINE__, ZV_FUNCTION_NAME, #name, &(cause), CStr(details))
// Throws the code named for a failed web request (FromServerResponse).
#define ZV_THROW_SERVER_RESPONSE(name, message, status, headers, body)                             \
  throw ZVException::FromServerResponse(ZVCode::name, __FILE__, __LINE__, ZV_FUNCTION_NAME, #name, \
                                        (message), (status), (headers), (body))
// Assertions are ordinary exceptions (89 "xAssertFailed"), never fatal; the
// details hold the condition as written.
#define ZV_ASSERT(condition) ZV_ASSERT_TEXT(condition, #condition)
// The same with the details given: a condition as a stored format or an
// older release words it, rather than the expression.
#define ZV_ASSERT_TEXT(condition, text)                                                            \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xAssertFailed", \
                        nullptr, CStr(text));                                                      \
    }                                                                                              \
  } while (0)
// Adds this function's frame to a caught exception and throws a copy of it.
#define ZV_RETHROW(e)                                          \
  do {                                                         \
    (e).AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);   \
    throw ZVException(e);                                      \
  } while (0)

#endif  // ZORVIK_CORE_ZVEXCEPTION_H
