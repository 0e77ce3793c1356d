#include <sys/stat.h>

#include <thread>

#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "monitor/model/IUrlOpener.h"

namespace {

// Characters that could split the command line into further arguments or
// that have no place in a target a person clicked on.
bool HasUnsafeCharacter(const CStr& text) {
  for (size_t i = 0; i < text.Length(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c == '"') return true;
  }
  return false;
}

}  // namespace

bool IsOpenableWebAddress(const CStr& target) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t length = strlen(scheme);
    if (target.Length() > length && strncasecmp(target.c_str(), scheme, length) == 0) {
      return strchr(target.c_str(), ' ') == nullptr && target[length] != '/';
    }
  }
  return false;
}

bool IsOpenableFolder(const CStr& target) {
  if (target.Length() == 0 || target[0] != '/') return false;
  struct stat record {};
  return StatUTF8(target.c_str(), &record) == 0 && S_ISDIR(record.st_mode);
}

XdgUrlOpener::XdgUrlOpener()
    : runner_([](const CStr& commandLine) {
        std::thread([commandLine] { ShellExecuteAndWait(commandLine.c_str()); }).detach();
      }) {}

CStr XdgUrlOpener::CommandLineFor(const CStr& target) {
  if (HasUnsafeCharacter(target)) return CStr();
  if (IsOpenableWebAddress(target) || IsOpenableFolder(target)) return CStrFormat("xdg-open \"%!\"", target);
  return CStr();
}

bool XdgUrlOpener::Open(const CStr& target) {
  const CStr commandLine = CommandLineFor(target);
  if (commandLine.IsEmpty()) {
    ZTRACE(2, "Not opening %!: neither a web address nor a folder", target);
    return false;
  }
  runner_(commandLine);
  return true;
}
