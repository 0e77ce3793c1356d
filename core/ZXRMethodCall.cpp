// ZXRMethodCall: the text of a call.
#include "core/ZXRMethodCall.h"

ZXRMethodCall::ZXRMethodCall(const char* methodName) : methodName_(methodName) { Start(); }

void ZXRMethodCall::Start() {
  paramsOpened_ = false;
  paramsClosed_ = false;
  text_ = "<?xml version=\"1.0\"?><methodCall><methodName>";
  text_.Append(methodName_);
  text_.Append("</methodName>");
  BeginParams();
}

void ZXRMethodCall::SetMethodName(const char* methodName) {
  methodName_ = methodName;
  Start();
}

void ZXRMethodCall::Finish() {
  if (!paramsClosed_) {
    paramsClosed_ = true;
    text_.Append("</params>");
  }
  text_.Append("</methodCall>");
}
