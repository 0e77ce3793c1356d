#include "monitor/ZVMPendingOperationPanel.h"

#include <wx/button.h>
#include <wx/listbox.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"

namespace {

class ListBoxLines : public ITextLines {
 public:
  explicit ListBoxLines(wxListBox* list) : list_(list) {}
  int32_t GetCount() const override { return static_cast<int32_t>(list_->GetCount()); }
  CStr GetLine(int32_t index) const override { return WxToUtf8(list_->GetString(static_cast<unsigned>(index))); }
  void Delete(int32_t index) override { list_->Delete(static_cast<unsigned>(index)); }
  void Append(const CStr& line) override { list_->Append(Utf8ToWx(line)); }

 private:
  wxListBox* list_;
};

}  // namespace

ZVMPendingOperationPanel::ZVMPendingOperationPanel(wxWindow* parent, int32_t bucketID, int32_t page,
                                                   int32_t cancelAllId)
    : wxBoxSizer(wxHORIZONTAL), bucketID_(bucketID), page_(page) {
  Init(parent, cancelAllId);
}

void ZVMPendingOperationPanel::Init(wxWindow* parent, int32_t cancelAllId) {
  list_ = new wxListBox(parent, wxID_ANY);
  list_->SetMinSize(wxSize(-1, ListBoxHeightForRows(list_, kMinimumRows)));
  Add(list_, 100, wxEXPAND);
  cancelAll_ = new wxButton(parent, cancelAllId, "Cancel All");
  Add(cancelAll_, 0, wxLEFT, 5);
}

void ZVMPendingOperationPanel::SetLines(const std::vector<CStr>& wanted) {
  ListBoxLines lines(list_);
  SyncTextLines(lines, wanted);
}
