// The GNTP client of the desktop notifications: one REGISTER or NOTIFY
// exchange with the local notifier over TCP.
//
// Each exchange opens its own connection to the notifier's address (a
// process-wide setting, "127.0.0.1:23053" unless changed), sends the message
// line by line and reads the reply lines until an empty one or the end of
// the connection. A reply line "GNTP/1.0 -ERROR ..." that does not continue
// with " NONE" fails the exchange; anything else is success. Socket and
// reply failures go to the trace log, never to standard error or the caller
// beyond the -1.
//
// The messages are built apart from the exchange (GntpBuildRegister,
// GntpBuildNotify), so their bytes can be checked without a notifier. An
// icon file is sent as a binary resource named by the upper-case MD5 of its
// bytes ("x-growl-resource://<MD5>"); when it cannot be read its path is
// sent instead.
//
// Threads: any thread; nothing but the address setting is shared.
#ifndef ZORVIK_MONITOR_MODEL_GNTPCLIENT_H
#define ZORVIK_MONITOR_MODEL_GNTPCLIENT_H

#include <cstdint>
#include <string>

#include "core/CStr.h"

inline constexpr const char* kGntpDefaultServer = "127.0.0.1:23053";
inline constexpr uint16_t kGntpDefaultPort = 23053;
inline constexpr const char* kGntpApplicationName = "Zorvik Server Dazived";
// A reply line longer than this ends the exchange as failed.
inline constexpr size_t kGntpMaxReplyLine = 64 * 1024;
// How long one connect, send or receive may wait, in milliseconds.
inline constexpr int kGntpSocketTimeoutMs = 5000;
// How long the check whether a notifier listens may wait, in milliseconds.
inline constexpr int kGntpProbeTimeoutMs = 1000;

// The notifier's address, "host" or "host:port"; process-wide.
void GntpSetServer(const CStr& server);
CStr GntpGetServer();

// An icon as the messages carry it.
struct GntpIcon {
  CStr path;          // as given; empty for none
  bool read = false;  // the file was read: identifier and bytes are valid
  CStr identifier;    // 32 upper-case hex digits of the bytes' MD5
  std::string bytes;
};
// Reads the icon file (a regular file only); read stays false when it cannot.
GntpIcon GntpReadIcon(const CStr& path);

// The complete REGISTER and NOTIFY messages, every line ended by CR LF.
std::string GntpBuildRegister(const CStr& name, const GntpIcon& icon);
std::string GntpBuildNotify(const CStr& name, const CStr& title, const CStr& text, const GntpIcon& icon);

// Splits "host[:port]" and resolves it to an IPv4 address (getaddrinfo);
// false when it does not resolve or the port is not 1-65535.
bool GntpResolveServer(const CStr& server, struct sockaddr_in& address);

// Whether something accepts a TCP connection at the server's address, the
// sign that a notifier runs there (a connect that waits at most 1 s).
bool GntpProbeServer(const CStr& server);

// One exchange each with the server of the setting: 0 success, -1 failure.
int GntpRegister(const CStr& name, const CStr& iconPath);
int GntpNotify(const CStr& name, const CStr& title, const CStr& text, const CStr& iconPath);
// Sends a built message to server and reads the reply; what the two above
// run. failureText names the exchange in the trace line of a refusal.
int GntpExchange(const CStr& server, const std::string& message, const char* failureText);

#endif  // ZORVIK_MONITOR_MODEL_GNTPCLIENT_H
