#include "monitor/model/SnarlClient.h"

#include <algorithm>
#include <cstring>

void SnarlCopyText(char (&field)[kSnarlTextSize], const CStr& text) {
  const size_t length = std::min<size_t>(text.Length(), kSnarlTextSize - 1);
  std::memcpy(field, text.c_str(), length);
  field[length] = 0;
}

SnarlRequest MakeSnarlShowMessage(const CStr& title, const CStr& text, const CStr& iconPath) {
  SnarlRequest request;
  request.command = kSnarlShowMessage;
  request.timeout = 4;
  SnarlCopyText(request.title, title);
  SnarlCopyText(request.text, text);
  SnarlCopyText(request.icon, iconPath);
  return request;
}

SnarlRequest MakeSnarlGetVersionEx() {
  SnarlRequest request;
  request.command = kSnarlGetVersionEx;
  return request;
}

SnarlRequest MakeSnarlRegisterApp(int32_t processId, uintptr_t replyWindow, const CStr& iconPath) {
  SnarlRequest request;
  request.command = kSnarlRegisterApp;
  request.timeout = processId;
  request.data = static_cast<int32_t>(static_cast<uint32_t>(replyWindow & 0xffffffffu));
  SnarlCopyText(request.title, CStr("Zorvik Server Dazived"));
  SnarlCopyText(request.text, iconPath);
  SnarlCopyText(request.icon, iconPath);
  return request;
}

SnarlRequest MakeSnarlUnregisterApp(int32_t processId) {
  SnarlRequest request;
  request.command = kSnarlUnregisterApp;
  request.data = processId;
  return request;
}

uint32_t SnarlSend(const SnarlConnection& /*connection*/, const SnarlRequest& /*request*/) {
  // No Snarl window exists on this desktop.
  return kSnarlNotRunning;
}
