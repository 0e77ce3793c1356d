#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"

#include <wx/imaglist.h>

#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

wxIMPLEMENT_ABSTRACT_CLASS(ZVMBackupDirectoryListCtrl, CheckListCtrl);
wxIMPLEMENT_ABSTRACT_CLASS(SyncFoldersList, ZVMBackupDirectoryListCtrl);

ZVMBackupDirectoryListCtrl::ZVMBackupDirectoryListCtrl(wxWindow* parent, wxWindowID id, const wxString& name)
    : CheckRowsList(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL,
                    name) {
  auto* images = new wxImageList(16, 16, true, 3);
  for (uint32_t* record : {ZVImages::cb_unchecked_zpm, ZVImages::cb_checked_zpm, ZVImages::cb_checked_graybg_zpm}) {
    images->Add(wxBitmap(ImageFromZpm(record)));
  }
  AssignImageList(images, wxIMAGE_LIST_SMALL);
}

void ZVMBackupDirectoryListCtrl::AddDirectory(BackupDirectoryConfig* config, const CStr& shownName,
                                              int32_t unticked) {
  rows_.AddDirectory(config, shownName, unticked);
  SetItemCount(rows_.GetCount());
}

bool ZVMBackupDirectoryListCtrl::UpdateDirectory(BackupDirectoryConfig* config, const CStr& shownName,
                                                 int32_t unticked) {
  if (!rows_.UpdateDirectory(config, shownName, unticked)) return false;
  Refresh();
  return true;
}

void ZVMBackupDirectoryListCtrl::SetDirectory(BackupDirectoryConfig* config) {
  rows_.SetDirectory(config);
  SetItemCount(rows_.GetCount());
}

void ZVMBackupDirectoryListCtrl::RemoveAllDirectories() {
  SetItemCount(0);
  rows_.RemoveAll();
  Refresh();
}
