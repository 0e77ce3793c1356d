// The Snarl side of the desktop notifications: the request record and its
// builders, and the sender.
//
// This desktop has no Snarl window to send to, so SnarlSend answers "no
// Snarl window" (kSnarlNotRunning) for every request and the notifier sends
// nothing further. The record keeps its fixed layout (3088 bytes,
// little-endian: four 32-bit fields, then title, text and icon path of 1024
// bytes each, NUL-terminated and cut to 1023 bytes), so what would be sent
// stays checkable.
#ifndef ZORVIK_MONITOR_MODEL_SNARLCLIENT_H
#define ZORVIK_MONITOR_MODEL_SNARLCLIENT_H

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"

inline constexpr uint32_t kSnarlNotRunning = 0x80000008u;
inline constexpr uint32_t kSnarlTimedOut = 0x8000000Au;

inline constexpr int32_t kSnarlShowMessage = 1;
inline constexpr int32_t kSnarlGetVersionEx = 11;
inline constexpr int32_t kSnarlRegisterApp = 15;
inline constexpr int32_t kSnarlUnregisterApp = 16;

inline constexpr size_t kSnarlTextSize = 1024;

struct SnarlRequest {
  int32_t command = 0;
  int32_t id = 0;
  int32_t timeout = 0;
  int32_t data = 0;
  char title[kSnarlTextSize] = {};
  char text[kSnarlTextSize] = {};
  char icon[kSnarlTextSize] = {};
};
static_assert(sizeof(SnarlRequest) == 3088, "the Snarl record is 3088 bytes");
static_assert(offsetof(SnarlRequest, title) == 16 && offsetof(SnarlRequest, text) == 1040 &&
                  offsetof(SnarlRequest, icon) == 2064,
              "the Snarl record's text fields");

// The connection: the last message id and the reply window of every request.
struct SnarlConnection {
  int32_t lastMessageId = 0;
  uintptr_t replyWindow = 0;
};

// Copies text byte for byte into a field, cut to 1023 bytes, NUL-terminated.
void SnarlCopyText(char (&field)[kSnarlTextSize], const CStr& text);

SnarlRequest MakeSnarlShowMessage(const CStr& title, const CStr& text, const CStr& iconPath);
SnarlRequest MakeSnarlGetVersionEx();
SnarlRequest MakeSnarlRegisterApp(int32_t processId, uintptr_t replyWindow, const CStr& iconPath);
SnarlRequest MakeSnarlUnregisterApp(int32_t processId);

// Sends one request: Snarl's reply, kSnarlNotRunning when there is no Snarl
// window (always, on this desktop).
uint32_t SnarlSend(const SnarlConnection& connection, const SnarlRequest& request);

#endif  // ZORVIK_MONITOR_MODEL_SNARLCLIENT_H
