// ZVException::FromServerResponse: the exception of a failed web request,
// with the server's own error fields read from the reply body.
#include <expat.h>
#include <strings.h>

#include <array>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

namespace {

// The error fields a reply body may carry: the text of the first child of
// the root element named by each path (names compare ignoring case, as the
// program's XML paths do). Texts are read only when the whole body parses.
class ServerErrorFields {
 public:
  enum Field { kCode, kMessage, kServerTime, kHTMLTitle, kFieldCount };

  bool Parse(const CStr& body) {
    // Namespace processing as every reply is read: a name in a namespace is
    // its URI followed by the local name, so it matches none of ours.
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\0');
    if (parser == nullptr) return false;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    const bool parsed = XML_Parse(parser, body.c_str(), static_cast<int>(body.Length()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
  }

  const CStr& Text(Field field) const { return texts_[field]; }

 private:
  struct Path {
    const char* root;
    const char* child;
  };
  static constexpr std::array<Path, kFieldCount> kPaths = {
      {{"Error", "Code"}, {"Error", "Message"}, {"Error", "ServerTime"}, {"html", "title"}}};

  static void OnStart(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto* self = static_cast<ServerErrorFields*>(user);
    ++self->depth_;
    if (self->depth_ == 1) {
      self->root_ = CStr(name);
    } else if (self->depth_ == 2) {
      for (int f = 0; f < kFieldCount; ++f) {
        if (self->found_[f]) continue;
        if (strcasecmp(self->root_.c_str(), kPaths[f].root) == 0 && strcasecmp(name, kPaths[f].child) == 0) {
          self->found_[f] = true;
          self->capturing_[f] = true;
        }
      }
    }
  }

  static void OnEnd(void* user, const XML_Char* /*name*/) {
    auto* self = static_cast<ServerErrorFields*>(user);
    if (self->depth_ == 2) self->capturing_.fill(false);
    --self->depth_;
  }

  static void OnText(void* user, const XML_Char* text, int length) {
    auto* self = static_cast<ServerErrorFields*>(user);
    if (self->depth_ != 2) return;  // the element's own text, not its children's
    for (int f = 0; f < kFieldCount; ++f) {
      if (self->capturing_[f]) self->texts_[f].Append(text, static_cast<size_t>(length));
    }
  }

  int depth_ = 0;
  CStr root_;
  std::array<bool, kFieldCount> found_{};
  std::array<bool, kFieldCount> capturing_{};
  std::array<CStr, kFieldCount> texts_;
};

}  // namespace

ZVException ZVException::FromServerResponse(int32_t code, const char* file, int32_t line, const char* function,
                                            const char* codeString, const char* message, int32_t status,
                                            const CStr& headers, const CStr& body) {
  ZVException e(code, file, line, function, codeString, nullptr, true, status);
  e.headers_ = headers;
  e.body_ = body;
  ServerErrorFields fields;
  if (!body.IsEmpty() && fields.Parse(body)) {
    e.serverCode_ = fields.Text(ServerErrorFields::kCode);
    e.serverMessage_ = fields.Text(ServerErrorFields::kMessage);
    e.serverTime_ = fields.Text(ServerErrorFields::kServerTime);
    if (e.serverCode_.IsEmpty() && e.serverMessage_.IsEmpty() && e.serverTime_.IsEmpty() &&
        !fields.Text(ServerErrorFields::kHTMLTitle).IsEmpty()) {
      e.serverMessage_ = fields.Text(ServerErrorFields::kHTMLTitle);
      e.serverCode_ = CStrFormat("%d", status);
    }
  }
  e.errorDetails_ = CStrFormat("%s (%d)", message == nullptr ? "" : message, status);
  if (!e.serverCode_.IsEmpty()) e.errorDetails_.AppendFormat(" Error Code: %!", e.serverCode_);
  // Traced like any new exception, now that its fields are filled.
  e.TraceIfWanted(false);
  return e;
}
