// The page flow of the monitor's wizards, without a window: pages registered
// under numeric ids, Next computed by the derived wizard from the page's
// data, Back along the history of visited pages, and a final step (Finish)
// that ends the wizard, fails it or reopens it at a page.
//
// The dialog (monitor/wizard/ZVMWizard.h) implements IWizardView and hands
// its button clicks to BackOrNext; pages implement IWizardFlowPage. Page ids
// are ints: 0 means no page (as a next page: the page is the last one, so
// Next reads "&Finish"), 1 and 2 only occur as results of Finish, pages have
// ids from 3 up.
//
// Invariants:
//   1. The history holds each page at most once: pushing a page already in
//      it moves it to the newest end.
//   2. The current page is never in the history while it is shown, except
//      for a page that leads to itself (it was pushed when it was left).
//   3. A page changes only after the current page passed Validate and
//      TransferFromPage and did not veto the change.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_ZVMWIZARDFLOW_H
#define ZORVIK_MONITOR_MODEL_ZVMWIZARDFLOW_H

#include <vector>

#include "core/ZorvikList.h"

// Results of a wizard's modal loop (the toolkit's wxID_OK and wxID_CANCEL).
inline constexpr int kWizardOk = 5100;
inline constexpr int kWizardCancel = 5101;

class IWizardFlowPage {
 public:
  virtual ~IWizardFlowPage() = default;

  virtual int GetPageId() const = 0;
  // The toolkit's per-window checks and transfers.
  virtual bool ValidatePage() = 0;
  virtual bool TransferFromPage() = 0;
  virtual void TransferToPage() = 0;
  // The page-changing event; false when the page vetoed it.
  virtual bool PageChanging(bool forward) = 0;
  // The page-changed event, on the page now shown.
  virtual void PageChanged(bool forward) = 0;

  // History links (ZorvikList).
  IWizardFlowPage* prev = nullptr;
  IWizardFlowPage* next = nullptr;
};

class IWizardView {
 public:
  virtual ~IWizardView() = default;
  // Shows the dialog modally; returns the code the loop ended with.
  virtual int ShowModalLoop() = 0;
  // Ends the modal loop (or, outside it, sets the return code and hides).
  virtual void EndModalLoop(int code) = 0;
  // Hides previous (may be null) and shows page with the focus.
  virtual void PresentPage(IWizardFlowPage* previous, IWizardFlowPage* page) = 0;
  virtual void SetBackEnabled(bool enabled) = 0;
  // finish: the Next button reads "&Finish", else "&Next >".
  virtual void SetNextIsFinish(bool finish) = 0;
};

class ZVMWizardFlow {
 public:
  ZVMWizardFlow() = default;
  virtual ~ZVMWizardFlow();
  ZVMWizardFlow(const ZVMWizardFlow&) = delete;
  ZVMWizardFlow& operator=(const ZVMWizardFlow&) = delete;

  // The page after pageId (0 asks for the first page); 0: pageId is the last.
  virtual int GetNextPage(int pageId) = 0;
  // The page before pageId, which must be the current page's id (89
  // "currentPage == ((ZVMWizardPage*)m_page)->GetPageId()" otherwise): the
  // newest history entry, or 0.
  virtual int GetPrevPage(int pageId);
  // After the dialog closed with OK: 1 or 0 done, 2 failed, 3 and up reopen
  // the wizard at that page.
  virtual int Finish() = 0;

  // Registers page under id; the flow does not own it.
  void AddPage(int id, IWizardFlowPage* page);
  // The page registered under id; null for 0, negative or unknown ids.
  IWizardFlowPage* GetPage(int id) const;

  // Runs the wizard to its end through view; true when it ended well.
  // An unregistered first page raises 89 "startPage != NULL".
  bool RunWizard(IWizardView& view);
  // Shows page, leaving the current one forward; false when it vetoed.
  bool ShowPage(IWizardFlowPage* page);
  // A click on Next (forward) or Back: what the button handler does, and
  // what a page calls to pass itself by.
  void BackOrNext(bool forward);
  void PressBackOrNext(bool forward) { BackOrNext(forward); }

  IWizardFlowPage* GetCurrentPage() const { return current_; }
  // The ids of the history, oldest first.
  std::vector<int> GetHistoryIds() const;
  // The view of the running wizard; null outside RunWizard.
  IWizardView* GetView() const { return view_; }

 private:
  bool InHistory(IWizardFlowPage* page) const;
  void PushHistory(IWizardFlowPage* page);
  // Pops entries from the newest end until one matching id (or page) was
  // popped, or the history is empty.
  void PopHistoryThrough(int id);
  // Makes page current and shows it; none ends the modal loop with OK.
  void Arrive(IWizardFlowPage* page, IWizardFlowPage* previous, bool forward);

  std::vector<IWizardFlowPage*> registry_;
  ZorvikList<IWizardFlowPage> history_;  // oldest first; not owned
  IWizardFlowPage* current_ = nullptr;
  IWizardView* view_ = nullptr;
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMWIZARDFLOW_H
