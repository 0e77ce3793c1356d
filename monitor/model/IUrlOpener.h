// Opening a web page or a folder in the desktop's own program.
//
// Windows ask through this interface instead of starting programs
// themselves. XdgUrlOpener, the production form, hands the target to
// xdg-open without a shell, and only when it is an http(s) URL without
// blanks, quotes or control characters, or an absolute path of an existing
// folder: nothing a window shows can make it run anything else.
#ifndef ZORVIK_MONITOR_MODEL_IURLOPENER_H
#define ZORVIK_MONITOR_MODEL_IURLOPENER_H

#include <functional>

#include "core/CStr.h"

// An http(s) URL with a host part and no blank: what a window may hand to
// the browser.
bool IsOpenableWebAddress(const CStr& target);
// An absolute path of an existing folder.
bool IsOpenableFolder(const CStr& target);

class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  // True when the target was handed on; false when it was refused.
  virtual bool Open(const CStr& target) = 0;
};

class XdgUrlOpener : public IUrlOpener {
 public:
  // How a command line is run; the default runs it through core's spawn
  // (ShellExecuteAndWait) on a detached thread, so the GUI never waits for
  // the browser.
  using CommandRunner = std::function<void(const CStr& commandLine)>;
  XdgUrlOpener();
  explicit XdgUrlOpener(CommandRunner runner) : runner_(std::move(runner)) {}

  bool Open(const CStr& target) override;

  // The command line for target, or an empty text when it is refused.
  static CStr CommandLineFor(const CStr& target);

 private:
  CommandRunner runner_;
};

#endif  // ZORVIK_MONITOR_MODEL_IURLOPENER_H
