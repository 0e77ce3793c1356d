#include "monitor/model/ZVMWizardFlow.h"

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

// The pages may be gone already (they die with the dialog): the history is
// left as it is, untouched.
ZVMWizardFlow::~ZVMWizardFlow() = default;

int ZVMWizardFlow::GetPrevPage(int pageId) {
  ZV_ASSERT_TEXT(current_ != nullptr && pageId == current_->GetPageId(),
                 "currentPage == ((ZVMWizardPage*)m_page)->GetPageId()");
  IWizardFlowPage* newest = history_.GetTail();
  return newest == nullptr ? 0 : newest->GetPageId();
}

void ZVMWizardFlow::AddPage(int id, IWizardFlowPage* page) {
  if (id <= 0) return;
  if (registry_.size() <= static_cast<size_t>(id)) registry_.resize(static_cast<size_t>(id) + 1, nullptr);
  registry_[static_cast<size_t>(id)] = page;
}

IWizardFlowPage* ZVMWizardFlow::GetPage(int id) const {
  if (id <= 0 || static_cast<size_t>(id) >= registry_.size()) return nullptr;
  return registry_[static_cast<size_t>(id)];
}

bool ZVMWizardFlow::RunWizard(IWizardView& view) {
  int id = GetNextPage(0);
  if (id < 3) return true;
  struct ViewHold {
    IWizardView*& slot;
    ~ViewHold() { slot = nullptr; }
  } hold{view_};
  view_ = &view;
  while (id >= 3) {
    IWizardFlowPage* startPage = GetPage(id);
    ZV_ASSERT_TEXT(startPage != nullptr, "startPage != NULL");
    ShowPage(startPage);
    if (view.ShowModalLoop() != kWizardOk) return false;
    const int result = Finish();
    if (result == 1) return true;
    if (result == 2) return false;
    view.SetNextIsFinish(false);
    PopHistoryThrough(result);
    id = result;
  }
  return true;
}

bool ZVMWizardFlow::ShowPage(IWizardFlowPage* page) {
  if (page != nullptr && page == current_) {
    ZTRACE(4, "Wizard: page %d shown again", page->GetPageId());
  }
  IWizardFlowPage* previous = current_;
  if (previous != nullptr) {
    if (!previous->PageChanging(true)) return false;
    PushHistory(previous);
  }
  Arrive(page, previous, true);
  return true;
}

void ZVMWizardFlow::BackOrNext(bool forward) {
  IWizardFlowPage* page = current_;
  if (page == nullptr) return;
  if (!page->ValidatePage() || !page->TransferFromPage()) return;
  if (!page->PageChanging(forward)) return;
  IWizardFlowPage* target = nullptr;
  if (forward) {
    target = GetPage(GetNextPage(page->GetPageId()));
    PushHistory(page);
  } else {
    target = GetPage(GetPrevPage(page->GetPageId()));
    if (target == nullptr) {
      // Back should have been disabled: stay where we are.
      ZTRACE(3, "Wizard: no page before page %d", page->GetPageId());
      return;
    }
    PopHistoryThrough(target->GetPageId());
  }
  Arrive(target, page, forward);
}

std::vector<int> ZVMWizardFlow::GetHistoryIds() const {
  std::vector<int> ids;
  for (IWizardFlowPage* p = history_.GetHead(); p != nullptr; p = history_.Next(p)) ids.push_back(p->GetPageId());
  return ids;
}

bool ZVMWizardFlow::InHistory(IWizardFlowPage* page) const {
  return page->prev != nullptr || page->next != nullptr || history_.GetHead() == page;
}

void ZVMWizardFlow::PushHistory(IWizardFlowPage* page) {
  if (InHistory(page)) history_.Remove(page);
  history_.Append(page);
}

void ZVMWizardFlow::PopHistoryThrough(int id) {
  while (IWizardFlowPage* newest = history_.GetTail()) {
    history_.Remove(newest);
    if (newest->GetPageId() == id) break;
  }
}

void ZVMWizardFlow::Arrive(IWizardFlowPage* page, IWizardFlowPage* previous, bool forward) {
  current_ = page;
  if (page == nullptr) {
    if (view_ != nullptr) {
      view_->PresentPage(previous, nullptr);
      view_->EndModalLoop(kWizardOk);
    }
    return;
  }
  page->TransferToPage();
  const int id = page->GetPageId();
  const bool hasPrev = GetPage(GetPrevPage(id)) != nullptr;
  const bool hasNext = GetPage(GetNextPage(id)) != nullptr;
  if (view_ != nullptr) {
    view_->SetBackEnabled(hasPrev);
    view_->SetNextIsFinish(!hasNext);
  }
  page->PageChanged(forward);
  if (view_ != nullptr) view_->PresentPage(previous, page);
}
