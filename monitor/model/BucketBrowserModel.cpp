#include "monitor/model/BucketBrowserModel.h"

#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "onlinedisk/AdvObjectName.h"
#include "onlinedisk/DirectoryList.h"

namespace {

// The online disk's version archive, kept out of the tree (only the top
// folder holds it).
constexpr const char* kVersionArchivePath = "/~VersionArchive";

[[noreturn]] void ThrowAssert(const char* function, const char* condition) {
  throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, function, "xAssertFailed", nullptr, CStr(condition));
}

}  // namespace

std::vector<CStr> BucketBrowserFolders(const DirectoryList& listing, const CStr& folderPath) {
  std::vector<CStr> folders;
  for (const DirectoryEntry* entry = listing.GetHead(); entry != nullptr; entry = entry->next) {
    const char* path = entry->fileName != nullptr ? entry->fileName : "";
    if (!entry->isDirectory) continue;  // a folder picker offers no files
    const size_t parentLength = folderPath.Length();
    const bool underFolder = std::strncmp(path, folderPath.c_str(), parentLength) == 0 && path[parentLength] == '/';
    if (!underFolder || !IsAcceptableEntryName(CStr(path + parentLength + 1))) {
      ZTRACE(3, "Folder browser: listing of \"%s\" holds the entry \"%s\", which is not one of its folders; skipped",
             folderPath.c_str(), path);
      continue;
    }
    if (folderPath.IsEmpty() && std::strcmp(path, kVersionArchivePath) == 0) continue;
    folders.emplace_back(path);
  }
  return folders;
}

BucketBrowserListingResult::BucketBrowserListingResult() = default;
BucketBrowserListingResult::BucketBrowserListingResult(BucketBrowserListingResult&&) noexcept = default;
BucketBrowserListingResult::~BucketBrowserListingResult() = default;

BucketBrowserModel::BucketBrowserModel(IBucketBrowserTree& tree, RepairErrorReporter reporter,
                                       StartListing startListing)
    : tree_(tree), reporter_(std::move(reporter)), startListing_(std::move(startListing)) {}

void BucketBrowserModel::Init(IZVManager* manager, int32_t bucketID) {
  if (manager == nullptr) ThrowAssert("BucketBrowserTreeCtrl::Init", "manager != NULL");
  manager_ = manager;
  bucketID_ = bucketID;
  Item root = tree_.AddRoot(kBucketBrowserRootLabel);
  tree_.AppendPlaceholder(root, CStr());
  OnItemExpanding(root);
}

CStr BucketBrowserModel::FolderPathOf(Item item) {
  const CStr* path = tree_.GetPath(item);
  return path != nullptr ? *path : CStr();
}

bool BucketBrowserModel::HasOnlyPlaceholder(Item item) {
  return tree_.GetChildCount(item) == 1 && tree_.GetPath(tree_.GetFirstChild(item)) == nullptr;
}

void BucketBrowserModel::ShowListing(Item item, const DirectoryList& listing) {
  tree_.DeleteChildren(item);
  const CStr parent = FolderPathOf(item);
  for (const CStr& path : BucketBrowserFolders(listing, parent)) {
    const char* slash = std::strrchr(path.c_str(), '/');
    Item folder = tree_.AppendFolder(item, CStr(slash + 1), path);
    tree_.AppendPlaceholder(folder, CStr());
  }
}

void BucketBrowserModel::ShowUnlisted(Item item) {
  tree_.DeleteChildren(item);
  tree_.AppendPlaceholder(item, CStr());
  tree_.Collapse(item);
}

void BucketBrowserModel::Report(ZVException& e) {
  ReportRepairFailure(e, "BucketBrowserTreeCtrl::PopulateTree", kBucketBrowserListingError, reporter_);
}

void BucketBrowserModel::DropPending(Item item) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second == item ? pending_.erase(it) : std::next(it);
  }
}

void BucketBrowserModel::PopulateTree(Item item) {
  DropPending(item);
  std::unique_ptr<DirectoryList> listing;
  tree_.BeginBusy();
  try {
    listing.reset(manager_->GetDirectoryListing(bucketID_, FolderPathOf(item).c_str()));
  } catch (ZVException& e) {
    tree_.EndBusy();
    if (HasOnlyPlaceholder(item)) ShowUnlisted(item);
    Report(e);
    return;
  }
  tree_.EndBusy();
  if (listing == nullptr) listing = std::make_unique<DirectoryList>();
  ShowListing(item, *listing);
}

void BucketBrowserModel::OnItemExpanding(Item item) {
  if (item == nullptr || !HasOnlyPlaceholder(item)) return;
  for (const auto& [request, waiting] : pending_) {
    if (waiting == item) return;  // already loading
  }
  const uint64_t request = nextRequest_++;
  pending_[request] = item;
  tree_.DeleteChildren(item);
  tree_.AppendPlaceholder(item, kBucketBrowserLoadingLabel);
  startListing_(request, manager_, bucketID_, FolderPathOf(item));
}

void BucketBrowserModel::OnListingDone(BucketBrowserListingResult result) {
  auto it = pending_.find(result.request);
  if (it == pending_.end()) {
    ZTRACE(4, "Folder browser: listing %llu is no longer awaited; dropped",
           static_cast<unsigned long long>(result.request));
    return;
  }
  Item item = it->second;
  pending_.erase(it);
  if (result.failure != nullptr) {
    ShowUnlisted(item);
    Report(*result.failure);
    return;
  }
  if (result.listing == nullptr) result.listing = std::make_unique<DirectoryList>();
  ShowListing(item, *result.listing);
}

void BucketBrowserModel::OnItemDeleted(Item item) { DropPending(item); }

BucketBrowserModel::Item BucketBrowserModel::SearchForPath(Item start, const char* path, bool* listingFailed) {
  if (listingFailed != nullptr) *listingFailed = false;
  if (path == nullptr) ThrowAssert("BucketBrowserTreeCtrl::SearchForPath", "path != NULL");
  const auto failed = [listingFailed]() -> Item {
    if (listingFailed != nullptr) *listingFailed = true;
    return nullptr;
  };
  // A folder not listed yet, or still loading, is listed now.
  if (start != nullptr && HasOnlyPlaceholder(start)) {
    PopulateTree(start);
    if (HasOnlyPlaceholder(start)) return failed();
  }
  const size_t length = std::strlen(path);
  Item candidate = tree_.GetFirstChild(start);
  while (candidate != nullptr) {
    const CStr* candidatePath = tree_.GetPath(candidate);
    if (candidatePath == nullptr) ThrowAssert("BucketBrowserTreeCtrl::SearchForPath", "data != NULL");
    const size_t candidateLength = candidatePath->Length();
    if (candidateLength == length && std::memcmp(candidatePath->c_str(), path, length) == 0) return candidate;
    if (candidateLength < length && std::memcmp(candidatePath->c_str(), path, candidateLength) == 0 &&
        path[candidateLength] == '/') {
      Item parent = candidate;
      if (HasOnlyPlaceholder(parent)) {
        PopulateTree(parent);
        if (HasOnlyPlaceholder(parent)) return failed();
      }
      candidate = tree_.GetChildCount(parent) > 0 ? tree_.GetFirstChild(parent) : nullptr;
    } else {
      candidate = tree_.GetNextSibling(candidate);
    }
  }
  return nullptr;
}

CStr BucketBrowserModel::GetSelectedPath(Item selected) const {
  if (selected == nullptr) return CStr();
  if (const CStr* path = tree_.GetPath(selected)) return *path;
  return selected == tree_.GetRoot() ? CStr("/") : CStr();
}
