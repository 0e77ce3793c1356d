// The tree of an online disk's folders, read from the service one folder at
// a time as the person opens them (BucketBrowserModel holds the rules). The
// configuration pages and the wizards embed it wherever a folder of an
// online disk is chosen or marked; BucketBrowserDialog wraps it in a small
// modal dialog.
//
// Opening a folder lists it on a worker thread (one per listing), so the
// window stays responsive; the worker only posts its result back. Deleting
// the tree asks every worker to exit and joins it; a result that arrives
// after that is dropped. SearchForPath lists synchronously under the wait
// cursor: callers use it before the window is shown.
#ifndef ZORVIK_MONITOR_DIALOGS_BUCKETBROWSERTREECTRL_H
#define ZORVIK_MONITOR_DIALOGS_BUCKETBROWSERTREECTRL_H

#include <wx/treectrl.h>

#include <memory>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/BucketBrowserModel.h"

class IZVManager;
class BucketFolderLister;

wxDECLARE_EVENT(BucketFolderListedEvent, wxThreadEvent);

// The item data of a folder item: its full path on the online disk.
class RBTCData : public wxTreeItemData {
 public:
  explicit RBTCData(CStr folderPath) : path(std::move(folderPath)) {}
  CStr path;
};

class BucketBrowserTreeCtrl : public wxTreeCtrl {
 public:
  static constexpr wxWindowID kTreeId = 10100;
  // Pictures of the image list: every folder, and a folder the ignored-folders
  // page marks as ignored.
  static constexpr int kFolderImage = 0;
  static constexpr int kFolderDeleteImage = 1;

  // reporter null: ReportErrorToUser.
  BucketBrowserTreeCtrl(wxWindow* parent, const wxString& name = "treeCtrl", RepairErrorReporter reporter = nullptr);
  ~BucketBrowserTreeCtrl() override;

  // Once, after creation and before the tree is shown: the manager (not
  // owned; null throws 89) and the disk; starts listing the top folder.
  void Init(IZVManager* manager, int32_t bucketID);
  // Lists the item's folder now and appends its folders.
  void PopulateTree(const wxTreeItemId& item);
  // The item below start with that path, listing folders on the way; an
  // invalid item when there is none. Neither selects nor opens it.
  // listingFailed, when given: whether an invalid answer comes from a
  // failed listing rather than from a folder the listings show absent.
  wxTreeItemId SearchForPath(const wxTreeItemId& start, const char* path, bool* listingFailed = nullptr);
  // The selected folder's path; "/" for the root; "" when nothing is selected.
  wxString GetSelectedPath() const;

  BucketBrowserModel& Model() { return model_; }
  // Listings started and not back yet.
  size_t PendingListings() const { return model_.PendingListings(); }

  void OnItemExpanding(wxTreeEvent& event);

 private:
  void OnListed(wxThreadEvent& event);
  void OnItemDeleted(wxTreeEvent& event);
  void StartListing(uint64_t request, IZVManager* manager, int32_t bucketID, const CStr& path);

  // The model's view of this tree.
  class ItemsView;

  std::unique_ptr<ItemsView> view_;
  BucketBrowserModel model_;
  std::vector<std::unique_ptr<BucketFolderLister>> listers_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BUCKETBROWSERTREECTRL_H
