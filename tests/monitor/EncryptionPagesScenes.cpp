// Gallery scenes of an online disk's encryption page in the configuration
// dialog on a fake service (the 1.0 page locked and unlocked, the 2.0 pages
// with encryption on and off) and of the wrong-password dialog.
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BadBucketPasswordDialog.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

enum class EncryptionScene { LegacyLocked, LegacyUnlocked, AdvancedOn, AdvancedOff };

// The scenes' services live as long as the program, like the windows.
FakeManager& EncryptionSceneManager(EncryptionScene scene) {
  static FakeManager* managers[4] = {nullptr, nullptr, nullptr, nullptr};
  FakeManager*& manager = managers[static_cast<int>(scene)];
  if (manager == nullptr) {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    BucketConfig* disk = config->buckets.GetHead();
    const bool legacy = scene == EncryptionScene::LegacyLocked || scene == EncryptionScene::LegacyUnlocked;
    if (legacy) {
      disk->bucketName.SetValue(GetBucketNameForType("fixture-disk", "AKIAFIXTURE", btLegacy, false));
      disk->accountType.SetValue(scene == EncryptionScene::LegacyLocked ? atAmazonPersonal : atAmazonShared);
    } else {
      disk->bucketName.SetValue(GetBucketNameForType("fixture-disk", "AKIAFIXTURE", btAdvCF, false));
      disk->accountType.SetValue(atCloudFiles);
    }
    disk->encryptionKey.SetStored(scene != EncryptionScene::AdvancedOff);
    disk->decryptionKeys.SetStored(legacy);
    manager = new FakeManager(config);
  }
  return *manager;
}

wxTopLevelWindow* OpenEncryptionPage(EncryptionScene scene) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&EncryptionSceneManager(scene));
  dialog->SelectPanel(pkEncryption, 1);
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(encryption_legacy_locked, "encryption-1.0-locked") {
  return OpenEncryptionPage(EncryptionScene::LegacyLocked);
}

ZORVIK_GALLERY_SCENE(encryption_legacy_unlocked, "encryption-1.0-unlocked") {
  return OpenEncryptionPage(EncryptionScene::LegacyUnlocked);
}

ZORVIK_GALLERY_SCENE(encryption_advanced_on, "encryption-2.0") { return OpenEncryptionPage(EncryptionScene::AdvancedOn); }

ZORVIK_GALLERY_SCENE(encryption_advanced_off, "encryption-2.0-disabled") {
  return OpenEncryptionPage(EncryptionScene::AdvancedOff);
}

ZORVIK_GALLERY_SCENE(bad_bucket_password, "bad-bucket-password") {
  return new BadBucketPasswordDialog(nullptr, &EncryptionSceneManager(EncryptionScene::AdvancedOn), 1);
}
