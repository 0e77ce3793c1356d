// Gallery scenes of the start-up repair dialogs, on a fake service.
#include <memory>

#include "monitor/dialogs/BadSecretKeyDialog.h"
#include "monitor/dialogs/BucketNotFoundDialog.h"
#include "monitor/dialogs/ChangeNetworkShareDialog.h"
#include "monitor/dialogs/PasswordChangedDialog.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The scenes' service: lives as long as the program, like the windows.
FakeManager& RepairSceneManager() {
  static FakeManager manager(FakeManager::MakeServiceConfiguration());
  return manager;
}

}  // namespace

ZORVIK_GALLERY_SCENE(password_changed, "password-changed") { return new PasswordChangedDialog(&RepairSceneManager()); }

ZORVIK_GALLERY_SCENE(bad_secret_key, "bad-secret-key") {
  return new BadSecretKeyDialog(
      "The secret key for the storage account with access key AKIAFIXTURE was refused. Please enter it again.",
      &RepairSceneManager(), 1, nullptr);
}

ZORVIK_GALLERY_SCENE(bucket_not_found, "bucket-not-found") {
  auto list = std::make_unique<FoundBucketInfoList>();
  const char* names[] = {"photos-archive", "accounts-2026"};
  for (int i = 0; i < 2; ++i) {
    auto* info = new FoundBucketInfo();
    info->fileName = names[i];
    info->displayName = names[i];
    info->type = i + 1;
    list->Append(info);
  }
  RepairSceneManager().QueueBucketList(std::move(list));
  auto* dialog = new DesktopBucketNotFoundDialog(nullptr, "fixture-disk", &RepairSceneManager());
  dialog->Init();
  return dialog;
}

ZORVIK_GALLERY_SCENE(change_network_share, "change-network-share") {
  return new ChangeNetworkShareDialog('m', "\\\\fileserver\\finance", &RepairSceneManager());
}
