// Connecting a network share on the service's side with credentials the
// monitor collects: NetAddConnectionSmart tries up to five forms of the user
// name until the service accepts one, and ChangeNetworkShareModel is the
// behaviour of the dialog that converts a mapped drive into its share.
//
// Passwords pass through unchanged and never reach a trace line. Manager
// failures (service lost, 109 and 134) are not caught here: they reach the
// caller; a refused connection is a false result, not a failure.
#ifndef ZORVIK_MONITOR_MODEL_NETWORKSHARECONNECTION_H
#define ZORVIK_MONITOR_MODEL_NETWORKSHARECONNECTION_H

#include <functional>

#include "core/CStr.h"

class IZVManager;
class IUserPrompter;

// The account look-ups the user-name forms need; System() asks this computer
// (GetQualifiedUsername, and the monitor's own account by its effective user).
struct ShareAccountLookup {
  // The qualified form ("<host>\<user>") of a known account; false otherwise.
  std::function<bool(const char* userName, CStr& qualified)> qualify;
  // The monitor process's own account name; empty when it cannot be found.
  std::function<CStr()> ownAccount;

  static ShareAccountLookup System();
};

// True when the service connected path; userName then holds the form that
// worked. False leaves userName unchanged. Forms, in order: "<server>\<user>"
// taken from the path, the qualified user, the user as passed, and for an
// empty user the monitor's own account qualified, then plain.
bool NetAddConnectionSmart(IZVManager& manager, const char* path, CStr& userName, const char* password,
                           const ShareAccountLookup& lookup = ShareAccountLookup::System());

// The text with its trailing blanks (0x20 only) cut off.
CStr TrimTrailingBlanks(const CStr& text);

// The "Convert Mapped Drive" dialog without its window.
class ChangeNetworkShareModel {
 public:
  // drive: the letter (upper-cased here); uncPath: the mapping's share.
  ChangeNetworkShareModel(char drive, const CStr& uncPath, IZVManager& manager, IUserPrompter& prompter,
                          ShareAccountLookup lookup = ShareAccountLookup::System());

  CStr Title() const;
  CStr Explanation() const;
  const CStr& UncPath() const { return uncPath_; }

  // OK (or Enter in a field): cancels any connection to the share so the
  // credentials are really tested, then tries them. True: the dialog ends
  // with OK and UserName/Password hold what to store. False: "Network Error"
  // was shown and the dialog stays open.
  bool TryConnect(const CStr& userText, const CStr& passwordText);

  const CStr& UserName() const { return userName_; }
  const CStr& Password() const { return password_; }

 private:
  CStr drive_;  // "X:"
  CStr uncPath_;
  CStr userName_;
  CStr password_;
  IZVManager& manager_;
  IUserPrompter& prompter_;
  ShareAccountLookup lookup_;
};

#endif  // ZORVIK_MONITOR_MODEL_NETWORKSHARECONNECTION_H
