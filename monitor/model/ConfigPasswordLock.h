// The configuration password lock: with bit 8 of the service's security
// flags set and an account password configured, the monitor asks for that
// password before its configuration dialog opens.
//
// The monitor never holds the account password (the settings the service
// hands it carry none), so the service decides: IConfigPasswordCheck asks it
// whether the lock is on and whether a typed text is the password. The
// production form, ServiceConfigPasswordCheck, runs the lock's password
// exchange with the service (ZVHelloProof.h, "purpose" "configure") from
// the typed text's verifier, never sending the text or anything that tests
// it offline; a "verified" answer counts only with the service's own
// confirmation. GUI thread.
#ifndef ZORVIK_MONITOR_MODEL_CONFIGPASSWORDLOCK_H
#define ZORVIK_MONITOR_MODEL_CONFIGPASSWORDLOCK_H

#include <cstdint>
#include <functional>

#include "core/CStr.h"

class GlobalConfig;
class IUserPrompter;

class IConfigPasswordCheck {
 public:
  virtual ~IConfigPasswordCheck() = default;
  // Whether the service wants the password before the configuration opens.
  virtual bool IsRequired() = 0;
  // Whether typed is the password of the account userName (the service's
  // own production form takes the account the service names, userName only
  // when it names none).
  virtual bool Verify(const CStr& typed, const CStr& userName) = 0;
};

// "CheckConfigPassword" through the process's ZXR transport; failures of
// the link are thrown (109, 134).
class ServiceConfigPasswordCheck : public IConfigPasswordCheck {
 public:
  bool IsRequired() override;
  bool Verify(const CStr& typed, const CStr& userName) override;
};

// How long a wait is measured: milliseconds of a monotonic clock (null: the
// steady clock).
using LockClock = std::function<int64_t()>;

// Asks until the password is right or the person cancels: true when the
// configuration may open. Without bit 8 in copy nothing is asked (and the
// service is not asked either). A wrong text gets "Incorrect password" and
// the prompt again; a text the service did not check yet waits as
// VerifyWhenChecked says, and a cancelled wait asks again.
bool PassConfigurationLock(const GlobalConfig& copy, IConfigPasswordCheck& check, IUserPrompter& prompter,
                           const LockClock& clock = nullptr);

enum class LockAnswer { Right, Wrong, Cancelled };

// check.Verify of typed. A text the service did not check yet (it asks to
// wait, ZVHelloProof::NotCheckedWait) is never called wrong: one notice
// counts the wait down, with a Cancel, and the text is sent again by itself
// when the wait is over, as often as the service asks to wait, in the same
// notice. Cancelled: the person ended the wait. Other failures are thrown
// (after the notice closed).
LockAnswer VerifyWhenChecked(IConfigPasswordCheck& check, const CStr& typed, const CStr& userName,
                             IUserPrompter& prompter, const LockClock& clock = nullptr);

// The notice's caption.
inline constexpr const char* kNotCheckedTitle = "Password not checked yet";

// What a wrong password is told with.
inline constexpr const char* kLockPasswordIncorrectText = "Sorry, that password is incorrect.  Please try again.";
inline constexpr const char* kLockPasswordIncorrectTitle = "Incorrect password";

#endif  // ZORVIK_MONITOR_MODEL_CONFIGPASSWORDLOCK_H
