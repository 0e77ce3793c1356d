#include "monitor/selection/SelectedFileList.h"

#include <wx/imaglist.h>

#include "backup/ZFoundBackupFileList.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

wxIMPLEMENT_ABSTRACT_CLASS(SelectedFileList, CheckListCtrl);

SelectedFileList::SelectedFileList(wxWindow* parent, const wxSize& size)
    : CheckRowsList(parent, kId, wxDefaultPosition, size, wxLC_REPORT | wxLC_VIRTUAL, "listCtrl") {
  AppendColumn("File name", wxLIST_FORMAT_LEFT, 150);
  AppendColumn("Size", wxLIST_FORMAT_LEFT, 75);
  auto* images = new wxImageList(16, 16, true, 4);
  for (uint32_t* record : {ZVImages::cb_unchecked_zpm, ZVImages::cb_checked_zpm, ZVImages::cb_redx_zpm,
                           ZVImages::cb_unchecked_gray_zpm}) {
    images->Add(wxBitmap(ImageFromZpm(record)));
  }
  AssignImageList(images, wxIMAGE_LIST_SMALL);
}

void SelectedFileList::AddFile(const CStr& filename, int64_t size, int32_t checkState) {
  rows_.Add(filename, size, checkState);
  SetItemCount(rows_.GetCount());
}

void SelectedFileList::AddFiles(const ZFoundBackupFileList& files) {
  Freeze();
  auto& list = const_cast<ZFoundBackupFileList&>(files);
  for (ZFoundBackupFile* file = list.GetHead(); file != nullptr; file = ZFoundBackupFileList::Next(file)) {
    rows_.Add(file->filename, file->size, file->checkState);
  }
  SetItemCount(rows_.GetCount());
  Thaw();
}

void SelectedFileList::ClearFileList() {
  SetItemCount(0);
  Refresh();
  rows_.Clear();
}

void SelectedFileList::SetFileCheckState(const char* filename, int32_t checkState) {
  const int32_t row = rows_.SetFileCheckState(filename, checkState);
  if (row >= 0) RefreshItem(row);
}
