// ZVException::FromServerResponse: the exception of a failed web request,
// with the server's own error fields read from the reply body.
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"

namespace {

// The text of the element at a backslash path, or the empty text.
CStr TextAt(const ZXMLDocument& document, const char* path) {
  const ZXMLElement* element = document.FindElement(nullptr, path);
  return element == nullptr ? CStr() : element->GetText();
}

// Only a body that begins as a document is read for the server's fields: a
// reply such as "Not Found" is kept as it came, without a parse failure in
// the trace.
bool LooksLikeDocument(const CStr& body) {
  for (const char c : body.View()) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '<';
  }
  return false;
}

}  // namespace

ZVException ZVException::FromServerResponse(int32_t code, const char* file, int32_t line, const char* function,
                                            const char* codeString, const char* message, int32_t status,
                                            const CStr& headers, const CStr& body) {
  ZVException e(code, file, line, function, codeString, nullptr, true, status);
  e.headers_ = headers;
  e.body_ = body;
  ZXMLDocument document;
  if (LooksLikeDocument(body) && document.Parse(body.c_str(), true) == 1) {
    e.serverCode_ = TextAt(document, "Error\\Code");
    e.serverMessage_ = TextAt(document, "Error\\Message");
    e.serverTime_ = TextAt(document, "Error\\ServerTime");
    const CStr title = TextAt(document, "html\\title");
    if (e.serverCode_.IsEmpty() && e.serverMessage_.IsEmpty() && e.serverTime_.IsEmpty() && !title.IsEmpty()) {
      e.serverMessage_ = title;
      e.serverCode_ = CStrFormat("%d", status);
    }
  }
  e.errorDetails_ = CStrFormat("%s (%d)", message == nullptr ? "" : message, status);
  if (!e.serverCode_.IsEmpty()) e.errorDetails_.AppendFormat(" Error Code: %!", e.serverCode_);
  // Traced like any new exception, now that its fields are filled.
  e.TraceIfWanted(false);
  return e;
}
