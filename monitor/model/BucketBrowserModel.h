// The online-disk folder browser without its tree window: which folders of
// an online disk the tree shows, when a folder is listed, and how a path is
// found again. The tree window (monitor/dialogs/BucketBrowserTreeCtrl.h)
// answers IBucketBrowserTree and runs the listings the model asks for on a
// worker thread; tests drive the model with a tree of their own.
//
// The tree is the only cache: a folder is listed when it is first opened or
// searched through. Until then it holds one placeholder child (no path, empty
// label), so the tree shows an expand button for it; while its listing runs
// the placeholder reads "Loading...".
//
// Invariants (between calls):
//   1. Only folders become folder items, each with its full path, and each
//      path is its parent's path, "/" and one acceptable name; the top
//      folder's "/~VersionArchive" never does.
//   2. A folder item that was never listed has exactly one child, the
//      placeholder; a listed one has only folder items as children.
//   3. A folder waits for at most one listing (pending_), and that folder
//      shows the "Loading..." placeholder; a listing result whose request is
//      not pending any more (the folder was listed meanwhile or deleted) is
//      dropped.
//   4. A failed listing leaves the folder as before it was opened: the empty
//      placeholder, closed, so that opening it lists again.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_BUCKETBROWSERMODEL_H
#define ZORVIK_MONITOR_MODEL_BUCKETBROWSERMODEL_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class DirectoryList;
class IZVManager;
class ZVException;

inline constexpr const char* kBucketBrowserRootLabel = "Zorvik Server Dazived";
inline constexpr const char* kBucketBrowserLoadingLabel = "Loading...";
inline constexpr const char* kBucketBrowserListingError = "Error getting remote directory listing";

// What the model asks of the tree window. Items are the window's own
// handles; null is no item.
class IBucketBrowserTree {
 public:
  using Item = void*;
  virtual ~IBucketBrowserTree() = default;
  virtual Item AddRoot(const CStr& label) = 0;
  // A folder item: the label, the folder picture and the path as item data.
  virtual Item AppendFolder(Item parent, const CStr& label, const CStr& path) = 0;
  // A child without picture and item data.
  virtual Item AppendPlaceholder(Item parent, const CStr& label) = 0;
  virtual void DeleteChildren(Item item) = 0;
  virtual void Collapse(Item item) = 0;
  virtual Item GetRoot() = 0;
  virtual Item GetFirstChild(Item item) = 0;
  virtual Item GetNextSibling(Item item) = 0;
  virtual size_t GetChildCount(Item item) = 0;
  // The item's path; null for an item without item data.
  virtual const CStr* GetPath(Item item) = 0;
  // The wait cursor around a listing made while the window waits.
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
};

// The child folder paths of a listing of folderPath ("" for the top), in the
// listing's order (invariant 1). Files and malformed entries are skipped
// with a trace line.
std::vector<CStr> BucketBrowserFolders(const DirectoryList& listing, const CStr& folderPath);

// One listing a worker made: the request, and the listing or the failure.
struct BucketBrowserListingResult {
  uint64_t request = 0;
  std::unique_ptr<DirectoryList> listing;
  std::unique_ptr<ZVException> failure;
  BucketBrowserListingResult();
  BucketBrowserListingResult(BucketBrowserListingResult&&) noexcept;
  ~BucketBrowserListingResult();
};

class BucketBrowserModel {
 public:
  using Item = IBucketBrowserTree::Item;
  // Starts the listing of path on the disk off the GUI thread; its result
  // comes back through OnListingDone, on the GUI thread.
  using StartListing =
      std::function<void(uint64_t request, IZVManager* manager, int32_t bucketID, const CStr& path)>;

  // reporter: how a failed listing is shown (null: only traced).
  BucketBrowserModel(IBucketBrowserTree& tree, RepairErrorReporter reporter, StartListing startListing);

  // Stores the manager (not owned; 89 "xAssertFailed" when null) and the
  // disk, adds the root and starts the listing of the top folder.
  void Init(IZVManager* manager, int32_t bucketID);
  // Lists the item's folder now (the root: the top) and appends its folders.
  // A failure is reported; the item then keeps the children it had.
  void PopulateTree(Item item);
  // The tree is about to open item: an unlisted folder starts its listing.
  void OnItemExpanding(Item item);
  // A listing of the worker is back (invariant 3).
  void OnListingDone(BucketBrowserListingResult result);
  // The window deleted item: a listing it waited for is dropped.
  void OnItemDeleted(Item item);
  // The item below start whose path is path, listing folders on the way
  // (under the wait cursor); null when there is none or a listing on the
  // way failed. path null, or a listed folder holding an item without a
  // path, throw 89 "xAssertFailed". listingFailed, when given, tells the
  // two kinds of null apart: true when a listing on the way failed (the
  // path may still exist), false when the listings show it absent.
  Item SearchForPath(Item start, const char* path, bool* listingFailed = nullptr);
  // The selected item's path: its folder path; "/" for the root; "" for
  // nothing selected or a placeholder.
  CStr GetSelectedPath(Item selected) const;

  IZVManager* GetManager() const { return manager_; }
  int32_t GetBucketID() const { return bucketID_; }
  // Listings started and not back yet.
  size_t PendingListings() const { return pending_.size(); }

 private:
  // The item's folder path: "" for the root.
  CStr FolderPathOf(Item item);
  // Replaces the item's children by the folders of listing.
  void ShowListing(Item item, const DirectoryList& listing);
  // Back to unlisted: the empty placeholder, closed (invariant 4).
  void ShowUnlisted(Item item);
  // Whether the item's only child is a placeholder (unlisted or loading).
  bool HasOnlyPlaceholder(Item item);
  void Report(ZVException& e);
  // Forgets the listing item waits for, if any.
  void DropPending(Item item);

  IBucketBrowserTree& tree_;
  RepairErrorReporter reporter_;
  StartListing startListing_;
  IZVManager* manager_ = nullptr;
  int32_t bucketID_ = 0;
  uint64_t nextRequest_ = 1;
  std::map<uint64_t, Item> pending_;  // request -> folder waiting for it
};

#endif  // ZORVIK_MONITOR_MODEL_BUCKETBROWSERMODEL_H
