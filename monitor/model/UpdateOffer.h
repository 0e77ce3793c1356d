// What the monitor does with a newer build the update check found: the
// decisions behind the update dialog, apart from its window.
//
// Downloaded code is never run here. A downloaded installer is offered only
// when its detached signature verifies against the public key in the
// monitor's settings ("updater.public_key"); any other download is deleted
// at once and reported as not verified. The dialog's first button shows
// where the verified installer lies and opens its folder; "Skip this
// Version" stores the version under "updater.skip" and deletes the file;
// "Remind Me Later" keeps it, so the next check finds it and offers it
// again. Downloads live in the user's cache folder ("updates", 0700).
//
// Threads: AcceptDownloadedUpdate runs on the update check's thread; the
// rest on the GUI thread (the settings are the GUI thread's).
#ifndef ZORVIK_MONITOR_MODEL_UPDATEOFFER_H
#define ZORVIK_MONITOR_MODEL_UPDATEOFFER_H

#include <cstdint>

#include "core/CStr.h"

class GenericConfiguration;
class IUrlOpener;
class IUserPrompter;

inline constexpr const char* kUpdaterSkipKey = "updater.skip";
inline constexpr const char* kUpdaterPublicKeyKey = "updater.public_key";
inline constexpr const char* kUpdaterLastCheckKey = "updater.last_check";
inline constexpr const char* kUpdaterCheckPeriodKey = "updater.check_period";
inline constexpr int32_t kUpdaterDefaultCheckPeriod = 86400;
inline constexpr const char* kUpdaterCaption = "Zorvik Server Dazived Updater";

// A newer build and its downloaded installer.
struct UpdateOffer {
  int32_t version = 0;
  CStr title;          // the feed item's title
  CStr installerPath;  // empty when nothing was downloaded
};

// The private folder of downloaded installers: "updates" in the user's
// cache folder (the update check creates it 0700).
CStr GetUpdateDownloadFolder();

// True when the installer's signature (Base64, from the feed) verifies
// against publicKey. Otherwise the installer is deleted, the refusal traced
// (level 2), and the answer is false.
bool AcceptDownloadedUpdate(const UpdateOffer& offer, const CStr& signature, const CStr& publicKey);
// "A new version (<title>) is available but could not be verified."
CStr UnverifiedUpdateText(const UpdateOffer& offer);
// The update dialog's text.
CStr UpdateOfferText(const UpdateOffer& offer);

// "Show Download": opens the installer's folder and shows where it lies.
void ShowUpdateDownload(const UpdateOffer& offer, IUrlOpener& opener, IUserPrompter& prompter);
// "Skip this Version": tells the person, stores the version under
// "updater.skip" and deletes the installer.
void SkipUpdateVersion(const UpdateOffer& offer, GenericConfiguration& settings, IUserPrompter& prompter);

// Whether the automatic check is due: always on the first pass after the
// program started, later once now reaches lastCheck + period.
bool IsUpdateCheckDue(bool firstCheck, int64_t now, int64_t lastCheck, int64_t period);

#endif  // ZORVIK_MONITOR_MODEL_UPDATEOFFER_H
