// The setup wizard's storage-account and product-account pages without
// their windows: how the key fields become the page's account (the secret
// field's mask keeps an earlier secret), what leaving each page forward does
// at the service, and the texts of their error areas.
//
// Secrets: the S3 secret key and the login password travel only inside the
// configuration handed to Reconfigure and the key check; they are never
// traced or shown.
// GUI thread only; the manager calls block until they return.
#ifndef ZORVIK_MONITOR_MODEL_SETUPACCOUNTMODEL_H
#define ZORVIK_MONITOR_MODEL_SETUPACCOUNTMODEL_H

#include <memory>

#include "core/CStr.h"

class ConfigAmazonAccount;
class ZVException;
class ZVMSetupWizard;
struct FoundAwsAccountInfo;

// What the secret field shows for a stored secret.
inline constexpr const char* kSecretMask = "***************";

// A combo entry's label: "nickname: access key".
CStr AmazonAccountLabel(const FoundAwsAccountInfo& info);

// The key fields as the page reads them (UTF-8, untrimmed).
struct AmazonKeyFields {
  CStr comboText;
  bool hasSelection = false;
  CStr selectedLabel;                           // the selected entry's label
  const FoundAwsAccountInfo* selected = nullptr;  // its record (may be null)
  CStr secretText;
};

// Takes the fields into account: a key typed (no selection, a text other
// than the entry's label, or an entry without record) is trimmed and gets
// the default nickname; a chosen entry gives its nickname and key. The
// secret, trimmed and without "*", replaces the stored one only when
// something remains. Each item changes (and is marked) only when it differs.
void TakeAmazonKeyFields(const AmazonKeyFields& fields, ConfigAmazonAccount& account);

// Leaving the storage-account page forward: asks about missing keys, has
// the service check them, stores the account at the end of the service's
// amazonAccounts (one entry per access key), marks the current online disk
// as on that account and searches its online disks anew. true: the page may
// be left. A failed search is put into searchFailure (the page shows it).
bool LeaveAmazonAccountPage(ZVMSetupWizard& wizard, const ConfigAmazonAccount& account,
                            std::unique_ptr<ZVException>& searchFailure);
// The error area's text for a failed search after storing the keys.
CStr AmazonKeyErrorText(const ZVException& e);

// The product account as its page holds it (UTF-8).
struct SetupLogin {
  CStr email;
  CStr password;
  CStr domain;
};

// Leaving the product-account page forward: refuses empty fields (as typed),
// then stores the login in the service's configuration and has the service
// log in and start, and reads the account (PostLogin). true: the page may
// be left; otherwise failure holds what went wrong (null after the missing
// information message).
bool LeaveZorvikAccountPage(ZVMSetupWizard& wizard, const CStr& typedEmail, const CStr& typedPassword,
                            const SetupLogin& login, std::unique_ptr<ZVException>& failure);

struct SetupLoginErrorText {
  CStr text;
  bool showResetLink = true;
};
// The error area of the product-account page for a failed login; the
// billing contact sentence only when billingContact is not empty.
SetupLoginErrorText MakeSetupLoginErrorText(const ZVException& e, const CStr& billingContact);

#endif  // ZORVIK_MONITOR_MODEL_SETUPACCOUNTMODEL_H
