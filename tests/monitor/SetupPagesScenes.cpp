// Gallery scenes of the first setup pages: the welcome page, the proxy page
// after a test through a proxy failed, and the online-disk choice with three
// disks.

#include "tests/monitor/SetupPagesFixture.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The fixture lives as long as its dialog; the dialog shows page.
ZVMWizard* ShowPageOf(SetupPagesFixture* fixture, ZVMWizardPage* page) {
  ZVMWizard* dialog = fixture->dialog;
  dialog->Bind(wxEVT_DESTROY, [fixture, dialog](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == dialog) {
      fixture->dialog = nullptr;
      delete fixture;
    }
    event.Skip();
  });
  fixture->flow.ShowPage(page);
  dialog->SetBackEnabled(page != fixture->start);
  dialog->SetNextIsFinish(false);
  dialog->PresentPage(nullptr, page);
  dialog->FitToScreen(GallerySceneScreenArea());
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(setup_start, "setup-start") {
  auto* fixture = new SetupPagesFixture();
  return ShowPageOf(fixture, fixture->start);
}

ZORVIK_GALLERY_SCENE(setup_proxy, "setup-proxy") {
  auto* fixture = new SetupPagesFixture();
  fixture->flow.proxyURL = "http://proxy.example.com:3128";
  ZVMWizard* dialog = ShowPageOf(fixture, fixture->proxy);
  // The test through the proxy fails too: the page comes back saying why.
  fixture->network.answers = {false};
  fixture->flow.BackOrNext(true);
  dialog->PresentPage(fixture->proxy, fixture->proxy);
  return dialog;
}

ZORVIK_GALLERY_SCENE(setup_disks, "setup-disks") {
  auto* fixture = new SetupPagesFixture();
  auto list = std::make_unique<FoundBucketInfoList>();
  const struct {
    const char* name;
    int type;
  } disks[] = {{"Office files", 2}, {"archive-2009", 1}, {"Photos", 3}};
  for (const auto& disk : disks) {
    auto* found = new FoundBucketInfo();
    found->displayName = disk.name;
    found->fileName = disk.name;
    found->type = disk.type;
    list->Append(found);
  }
  fixture->fake.QueueBucketList(std::move(list));
  fixture->flow.loggedIn = true;
  return ShowPageOf(fixture, fixture->disks);
}
