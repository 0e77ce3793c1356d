#include "monitor/dialogs/BucketBrowserTreeCtrl.h"

#include <wx/imaglist.h>
#include <wx/utils.h>

#include <algorithm>

#include "core/AsyncThread.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "onlinedisk/DirectoryList.h"

wxDEFINE_EVENT(BucketFolderListedEvent, wxThreadEvent);

// Lists one folder off the GUI thread and posts the result to the tree.
class BucketFolderLister : public AsyncThread {
 public:
  BucketFolderLister(wxEvtHandler* target, uint64_t request, IZVManager* manager, int32_t bucketID, CStr path)
      : AsyncThread("BucketFolderLister"),
        target_(target),
        request_(request),
        manager_(manager),
        bucketID_(bucketID),
        path_(std::move(path)) {}
  ~BucketFolderLister() override { Stop(); }

  uint64_t Request() const { return request_; }

 protected:
  void ExecuteAsyncThread() override {
    auto result = std::make_shared<BucketBrowserListingResult>();
    result->request = request_;
    try {
      result->listing.reset(manager_->GetDirectoryListing(bucketID_, path_.c_str()));
    } catch (ZVException& e) {
      result->failure = std::make_unique<ZVException>(e);
    }
    if (IsExitRequested()) return;  // the tree is going away
    auto* listed = new wxThreadEvent(BucketFolderListedEvent);
    listed->SetPayload(result);
    target_->QueueEvent(listed);
  }

 private:
  wxEvtHandler* target_;
  uint64_t request_;
  IZVManager* manager_;
  int32_t bucketID_;
  CStr path_;
};

class BucketBrowserTreeCtrl::ItemsView : public IBucketBrowserTree {
 public:
  explicit ItemsView(wxTreeCtrl& tree) : tree_(tree) {}

  static wxTreeItemId Id(Item item) { return wxTreeItemId(item); }

  Item AddRoot(const CStr& label) override { return tree_.AddRoot(Utf8ToWx(label)).GetID(); }
  Item AppendFolder(Item parent, const CStr& label, const CStr& path) override {
    return tree_.AppendItem(Id(parent), Utf8ToWx(label), kFolderImage, -1, new RBTCData(path)).GetID();
  }
  Item AppendPlaceholder(Item parent, const CStr& label) override {
    return tree_.AppendItem(Id(parent), Utf8ToWx(label)).GetID();
  }
  void DeleteChildren(Item item) override { tree_.DeleteChildren(Id(item)); }
  void Collapse(Item item) override {
    // The hidden root cannot be closed.
    if (Id(item) != tree_.GetRootItem()) tree_.Collapse(Id(item));
  }
  Item GetRoot() override { return tree_.GetRootItem().GetID(); }
  Item GetFirstChild(Item item) override {
    wxTreeItemIdValue cookie;
    return tree_.GetFirstChild(Id(item), cookie).GetID();
  }
  Item GetNextSibling(Item item) override { return tree_.GetNextSibling(Id(item)).GetID(); }
  size_t GetChildCount(Item item) override { return tree_.GetChildrenCount(Id(item), false); }
  const CStr* GetPath(Item item) override {
    const auto* data = static_cast<const RBTCData*>(tree_.GetItemData(Id(item)));
    return data != nullptr ? &data->path : nullptr;
  }
  void BeginBusy() override { wxBeginBusyCursor(); }
  void EndBusy() override { wxEndBusyCursor(); }

 private:
  wxTreeCtrl& tree_;
};

BucketBrowserTreeCtrl::BucketBrowserTreeCtrl(wxWindow* parent, const wxString& name, RepairErrorReporter reporter)
    : wxTreeCtrl(parent, kTreeId, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT, wxDefaultValidator, name),
      view_(std::make_unique<ItemsView>(*this)),
      model_(*view_, ReporterOrErrorDialog(std::move(reporter)),
             [this](uint64_t request, IZVManager* manager, int32_t bucketID, const CStr& path) {
               StartListing(request, manager, bucketID, path);
             }) {
  Bind(wxEVT_TREE_ITEM_EXPANDING, &BucketBrowserTreeCtrl::OnItemExpanding, this, kTreeId);
  Bind(wxEVT_TREE_DELETE_ITEM, &BucketBrowserTreeCtrl::OnItemDeleted, this, kTreeId);
  Bind(BucketFolderListedEvent, &BucketBrowserTreeCtrl::OnListed, this);
}

BucketBrowserTreeCtrl::~BucketBrowserTreeCtrl() {
  // The items go with the base; no model work for them.
  Unbind(wxEVT_TREE_DELETE_ITEM, &BucketBrowserTreeCtrl::OnItemDeleted, this, kTreeId);
  for (auto& lister : listers_) lister->RequestExit();
  listers_.clear();  // joins
}

void BucketBrowserTreeCtrl::Init(IZVManager* manager, int32_t bucketID) {
  if (manager != nullptr) {
    auto* images = new wxImageList(16, 16, true);
    images->Add(wxBitmap(ImageFromZpm(ZVImages::folder_zpm)));
    images->Add(wxBitmap(ImageFromZpm(ZVImages::folder_delete_zpm)));
    AssignImageList(images);
  }
  model_.Init(manager, bucketID);
}

void BucketBrowserTreeCtrl::StartListing(uint64_t request, IZVManager* manager, int32_t bucketID, const CStr& path) {
  auto lister = std::make_unique<BucketFolderLister>(this, request, manager, bucketID, path);
  lister->Start();
  listers_.push_back(std::move(lister));
}

void BucketBrowserTreeCtrl::OnListed(wxThreadEvent& event) {
  auto result = event.GetPayload<std::shared_ptr<BucketBrowserListingResult>>();
  // The worker posted last thing: joining it is immediate.
  listers_.erase(std::remove_if(listers_.begin(), listers_.end(),
                                [&](const auto& lister) { return lister->Request() == result->request; }),
                 listers_.end());
  model_.OnListingDone(std::move(*result));
}

void BucketBrowserTreeCtrl::OnItemExpanding(wxTreeEvent& event) { model_.OnItemExpanding(event.GetItem().GetID()); }

void BucketBrowserTreeCtrl::OnItemDeleted(wxTreeEvent& event) {
  model_.OnItemDeleted(event.GetItem().GetID());
  event.Skip();
}

void BucketBrowserTreeCtrl::PopulateTree(const wxTreeItemId& item) { model_.PopulateTree(item.GetID()); }

wxTreeItemId BucketBrowserTreeCtrl::SearchForPath(const wxTreeItemId& start, const char* path,
                                                   bool* listingFailed) {
  return wxTreeItemId(model_.SearchForPath(start.GetID(), path, listingFailed));
}

wxString BucketBrowserTreeCtrl::GetSelectedPath() const {
  // The toolkit's own tree keeps its hidden root selected until the person
  // picks a folder: that is no choice.
  const wxTreeItemId selected = GetSelection();
  if (!selected.IsOk() || (selected == GetRootItem() && HasFlag(wxTR_HIDE_ROOT))) return wxString();
  return Utf8ToWx(model_.GetSelectedPath(selected.GetID()));
}
