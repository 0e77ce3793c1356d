// The encryption pages of an online disk without their windows.
//
// Layout 1.0 keeps its keys as ordinary settings of the disk: the page shows
// them after the person re-entered the storage account's secret key (which
// the service checks; a few wrong entries pause the checking), and writes
// them back with the dialog's OK. The monitor never holds a key the service
// already has: a key item arrives empty with its stored mark, the page says a
// key is stored, and an empty field keeps it.
//
// Layout 2.0 keeps its password in the disk's key file: changing it, and
// switching encryption on or off, goes to the service at once, then the
// working copy takes the new password (or none) and is sent and saved.
// Passwords pass as typed (never trimmed) and never reach a trace line, an
// exception text or a message.
#ifndef ZORVIK_MONITOR_MODEL_ENCRYPTIONPAGERULES_H
#define ZORVIK_MONITOR_MODEL_ENCRYPTIONPAGERULES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class BucketConfig;
class ConfigEncryptedString;
class ConfigEncryptedStringArray;
class IUserPrompter;
class IZVManager;

// --- secrets of a working copy ---

// Empties a secret setting so that the service empties its own too: the
// service keeps its value for an item that arrives empty and unmodified, so
// an emptied item carries the modified mark even when its only value was
// the service's (the stored mark). An item already empty and unmarked stays
// as it is.
void ClearSecretSetting(ConfigEncryptedString& item);
void ClearSecretSetting(ConfigEncryptedStringArray& item);

// --- layout 1.0 ---

inline constexpr size_t kMaxPreviousKeys = 20;
inline constexpr const char* kTooManyPreviousKeys = "At most 20 previous keys can be kept.";

struct ZV10EncryptionFields {
  bool encrypt = false;         // "Encrypt my files using a personal key"
  CStr key;                     // the key field: empty keeps a stored key
  bool keyStored = false;       // the service holds a personal key
  CStr previousKeys;            // one key a line; empty keeps stored ones
  bool previousStored = false;  // the service holds previous keys
  bool removePrevious = false;  // "Remove the stored previous keys"
};

void LoadZV10EncryptionPage(const BucketConfig& disk, ZV10EncryptionFields& fields);
// Writes the fields into the disk, or nothing at all: null when written,
// else the message that says why not (more than kMaxPreviousKeys keys).
const char* StoreZV10EncryptionPage(BucketConfig& disk, const ZV10EncryptionFields& fields);

// The secret-key check that unlocks the 1.0 page. The service compares the
// entry, without surrounding white space, with the secret key of the disk's
// account; after kMaxWrongEntries wrong entries in a row the check pauses
// for kPauseMilliseconds. A disk that is not on the person's own storage
// account has no secret key to re-enter and starts unlocked.
class SecretKeyUnlock {
 public:
  static constexpr int kMaxWrongEntries = 3;
  static constexpr int64_t kPauseMilliseconds = 30000;

  enum class Outcome { Unlocked, Wrong, Paused };

  explicit SecretKeyUnlock(const BucketConfig& disk);

  bool IsUnlocked() const { return unlocked_; }
  // Whether Verify may ask the service at now (not while paused).
  bool CanVerify(int64_t now) const { return !unlocked_ && now >= pausedUntil_; }
  // The milliseconds from now until the pause ends; 0 when not paused.
  int64_t PauseLeft(int64_t now) const { return now < pausedUntil_ ? pausedUntil_ - now : 0; }
  // Asks the service (throws what the manager throws; a failed call counts
  // as no entry). Paused: no call.
  Outcome Verify(IZVManager& manager, const CStr& entry, int64_t now);

 private:
  CStr accessKey_;
  bool unlocked_ = false;
  int wrongEntries_ = 0;
  int64_t pausedUntil_ = 0;
};

// The entry without leading and trailing white space (of the characters up
// to code 126).
CStr TrimSecretKeyEntry(const CStr& entry);

// --- layout 2.0 ---

// "Change Password" is enabled: three non-empty fields and a confirmation
// equal to the new password, byte for byte.
bool ChangePasswordAllowed(const CStr& oldPassword, const CStr& newPassword, const CStr& confirmation);

// What the 2.0 page actions need of the dialog.
struct EncryptionActionHooks {
  IZVManager* manager = nullptr;
  IUserPrompter* prompter = nullptr;
  RepairErrorReporter reporter;
  // The dialog's PersistConfigChanges (throws ZVException).
  std::function<void(int32_t pageKind, int32_t bucketID)> persist;
  // The dialog's NoteActionSent.
  std::function<void()> noteActionSent;
  // Ends the dialog with a code (a lost service: 5101).
  std::function<void(int code)> endDialog;
};

// Each catches its failures: a lost service ends the dialog, others are
// shown. True when the service took the change.
bool ChangeZV20Password(const EncryptionActionHooks& hooks, BucketConfig& disk, const CStr& oldPassword,
                        const CStr& newPassword, const CStr& confirmation);
// Asks first, then for the current password.
bool DisableZV20Encryption(const EncryptionActionHooks& hooks, BucketConfig& disk);
// matches: the two entries of the password panel are equal.
bool EnableZV20Encryption(const EncryptionActionHooks& hooks, BucketConfig& disk, const CStr& password,
                          bool matches);

#endif  // ZORVIK_MONITOR_MODEL_ENCRYPTIONPAGERULES_H
