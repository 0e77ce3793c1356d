#include "monitor/model/UpdateOffer.h"

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPosixPath.h"
#include "monitor/model/GenericConfiguration.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/IUserPrompter.h"
#include "net/ZorvikUpdateCheck.h"

namespace {

void DeleteInstaller(const CStr& path) {
  if (!path.IsEmpty() && UnlinkUTF8(path.c_str()) != 0) ZTRACE(2, "Could not delete the update installer %!", path);
}

}  // namespace

CStr GetUpdateDownloadFolder() { return JoinPath(GetUserCacheDirectory(), "updates", true); }

bool AcceptDownloadedUpdate(const UpdateOffer& offer, const CStr& signature, const CStr& publicKey) {
  if (!offer.installerPath.IsEmpty() && VerifyUpdateSignature(offer.installerPath, signature, publicKey)) return true;
  ZTRACE(2, "A new version (%!) is available but could not be verified; its download %! is deleted", offer.title,
         offer.installerPath);
  DeleteInstaller(offer.installerPath);
  return false;
}

CStr UnverifiedUpdateText(const UpdateOffer& offer) {
  return CStrFormat("A new version (%!) is available but could not be verified.", offer.title);
}

CStr UpdateOfferText(const UpdateOffer& offer) {
  return CStrFormat("A new version of Zorvik Server Dazived (%!) has been downloaded and is ready to be installed.",
                    offer.title);
}

void ShowUpdateDownload(const UpdateOffer& offer, IUrlOpener& opener, IUserPrompter& prompter) {
  opener.Open(SplitPosixPath(offer.installerPath.c_str()).folder);
  prompter.ShowMessage(CStrFormat("The new version has been downloaded to:\n%!", offer.installerPath),
                       kUpdaterCaption, PromptButtons::Ok, PromptIcon::Information);
}

void SkipUpdateVersion(const UpdateOffer& offer, GenericConfiguration& settings, IUserPrompter& prompter) {
  prompter.ShowMessage(
      "Zorvik Server Dazived will not prompt you again to install this version.  If you decide to install it "
      "later, please use Check For Updates in the Help menu.",
      "Skip this Version", PromptButtons::Ok, PromptIcon::None);
  settings.SetString(kUpdaterSkipKey, CStrFormat("%d", offer.version).c_str());
  DeleteInstaller(offer.installerPath);
}

bool IsUpdateCheckDue(bool firstCheck, int64_t now, int64_t lastCheck, int64_t period) {
  return firstCheck || now >= lastCheck + period;
}
