#include "monitor/selection/FileTypesList.h"

#include <wx/imaglist.h>

#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

wxIMPLEMENT_ABSTRACT_CLASS(FileTypesList, CheckListCtrl);

FileTypesList::FileTypesList(wxWindow* parent, const wxSize& size, const wxString& name)
    : CheckRowsList(parent, kId, wxDefaultPosition, size, wxLC_REPORT | wxLC_VIRTUAL, name) {
  auto* images = new wxImageList(16, 16, true, 3);
  for (uint32_t* record : {ZVImages::cb_unchecked_zpm, ZVImages::cb_checked_zpm, ZVImages::cb_checked_graybg_zpm}) {
    images->Add(wxBitmap(ImageFromZpm(record)));
  }
  AssignImageList(images, wxIMAGE_LIST_SMALL);
}

void FileTypesList::UpdateFileTypeCount(const char* name, int32_t count, int64_t size,
                                        const ZorvikStringArray* extensions) {
  if (rows_.UpdateFileTypeCount(name, count, size, extensions)) SetItemCount(rows_.GetCount());
}

void FileTypesList::ShowChanges() {
  if (!TakeRefresh()) return;
  WidenColumnsToContent(this);
  Refresh();
}

void FileTypesList::AddGroup(int32_t group, int32_t state) {
  rows_.AddGroup(group, state);
  SetItemCount(rows_.GetCount());
}

void FileTypesList::ClearTypesList() {
  SetItemCount(0);
  rows_.ClearTypesList();
  Refresh();
  Update();
}
