// ZorvikAsync: the merged view. Entries and listings are the lower layer's
// with the queued operations laid over them: the queue is read from the
// newest operation backwards, each operation's effect on the path or folder
// is stacked, and the effects are applied oldest first to what the lower
// layer (or an older operation) answered.
#include <memory>
#include <string_view>

#include "core/ZVException.h"
#include "onlinedisk/ZorvikAsync.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

std::string_view ParentView(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The path's parent is folder, byte for byte.
bool IsDirectlyIn(const CStr& path, const CStr& folder) {
  const size_t slash = path.View().rfind('/');
  return slash != std::string_view::npos && ParentView(path.View()) == folder.View();
}

// path lies below folder: longer, folder as its prefix, then "/".
bool IsBelow(const CStr& path, const CStr& folder) {
  const std::string_view p = path.View();
  const std::string_view f = folder.View();
  return p.size() > f.size() && p.substr(0, f.size()) == f && p[f.size()] == '/';
}

DirectoryEntry* FindByName(DirectoryList& listing, const CStr& name) {
  for (DirectoryEntry* e = listing.GetHead(); e != nullptr; e = listing.Next(e)) {
    if (e->fileName != nullptr && name.View() == e->fileName) return e;
  }
  return nullptr;
}

void RemoveEntry(DirectoryList& listing, DirectoryEntry* entry) {
  listing.Remove(entry);
  DirectoryEntry::Free(entry);
}

}  // namespace

// --- OperationStack -------------------------------------------------------------------------------

OperationStack::~OperationStack() {
  while (StackOperation* cell = RemoveHead()) {
    DirectoryEntry::Free(cell->entry);
    delete cell->listing;
    cell->entry = nullptr;
    cell->listing = nullptr;
    cell->attributes = CStr();
    cell->path = CStr();
    cell->newName = CStr();
    pool_.Free(cell);
  }
}

StackOperation* OperationStack::Push(int32_t kind) {
  StackOperation* cell = pool_.Alloc();
  cell->kind = kind;
  cell->entry = nullptr;
  cell->listing = nullptr;
  cell->keepOwnAttributes = false;
  cell->attributes = CStr();
  cell->path = CStr();
  cell->newName = CStr();
  // Pushed last, applied first: the tail is the effect of the oldest
  // operation read so far.
  Append(cell);
  return cell;
}

void OperationStack::PushEntry(DirectoryEntry* entry, bool keepOwnAttributes) {
  StackOperation* cell = Push(StackOperation::kEntry);
  cell->entry = entry;
  cell->keepOwnAttributes = keepOwnAttributes;
}

void OperationStack::PushRemove(const CStr& path) { Push(StackOperation::kRemove)->path = path; }

void OperationStack::PushAttributes(const CStr& path, const CStr& attributes) {
  StackOperation* cell = Push(StackOperation::kSetAttributes);
  cell->path = path;
  cell->attributes = attributes;
}

void OperationStack::PushMergeListing(DirectoryList* listing) { Push(StackOperation::kMergeListing)->listing = listing; }

void OperationStack::PushRename(const CStr& oldName, const CStr& newName) {
  StackOperation* cell = Push(StackOperation::kRename);
  cell->path = oldName;
  cell->newName = newName;
}

// --- helpers ------------------------------------------------------------------------------------------

CStr ZorvikAsync::MapCopiedPath(const CStr& path, const CStr& destination, const CStr& source) {
  CStr mapped = source;
  mapped += CStr(path.c_str() + destination.Length());
  return mapped;
}

void ZorvikAsync::MoveListingInto(DirectoryList& listing, const CStr& folder) {
  for (DirectoryEntry* e = listing.GetHead(); e != nullptr; e = listing.Next(e)) {
    if (e->GetParentPath() == folder) continue;
    CStr name = folder;
    name += "/";
    name += e->GetBaseName();
    e->SetName(name.c_str());
  }
}

DirectoryList* ZorvikAsync::MergeListings(DirectoryList* copied, DirectoryList* listing) {
  if (listing == nullptr) return copied;
  for (DirectoryEntry* e = listing->GetHead(); e != nullptr; e = listing->Next(e)) {
    bool present = false;
    const std::string_view base = e->GetBaseName();
    for (DirectoryEntry* c = copied->GetHead(); c != nullptr && !present; c = copied->Next(c)) {
      present = base == c->GetBaseName();
    }
    if (!present) copied->AddCopy(e);
  }
  delete listing;
  return copied;
}

// --- entries -------------------------------------------------------------------------------------------

DirectoryEntry* ZorvikAsync::ResolveDirectoryEntry(const CStr& path, QueuedOperation* newest, CStr& dataSource) {
  ZFastMutexLock hold(queue_.GetLock());
  CStr current = path;
  DirectoryEntryPtr result;
  bool alive = true;
  OperationStack stack(stackPool_);
  for (QueuedOperation* op = newest; op != nullptr && result == nullptr && alive; op = queue_.Prev(op)) {
    switch (op->optype) {
      case otWrite:
        if (op->path == current) {
          auto* entry = new DirectoryEntry(current.c_str(), false, op->filesize, Now(), 0);
          entry->attributes = op->attributes;
          if (dataSource.IsEmpty()) dataSource = op->srcpath;
          if (op->attrset) {
            result.reset(entry);
          } else {
            stack.PushEntry(entry, false);
          }
        }
        break;
      case otDeleteFile:
        if (op->path == current) alive = false;
        break;
      case otDeleteDir:
        if (op->path == current || IsBelow(current, op->path)) alive = false;
        break;
      case otCreateDir:
        if (op->path == current) {
          result.reset(new DirectoryEntry(current.c_str(), true, 0, Now(), 0));
        } else if (IsBelow(current, op->path)) {
          alive = false;
        }
        break;
      case otSetAttr:
        if (op->path == current) stack.PushAttributes(current, op->attributes);
        break;
      case otMoveFile:
      case otCopyFile:
        if (op->optype == otMoveFile && op->srcpath == current) {
          alive = false;
        } else if (op->path == current) {
          stack.PushRename(op->srcpath, current);
          current = op->srcpath;
        }
        break;
      case otMoveDir:
      case otCopyDir:
        if (op->optype == otMoveDir && (op->srcpath == current || IsBelow(current, op->srcpath))) {
          alive = false;
          break;
        }
        if (op->path == current) {
          stack.PushRename(op->srcpath, current);
          current = op->srcpath;
        }
        if (IsBelow(current, op->path)) {
          CStr ownSource;
          DirectoryEntry* found =
              ResolveDirectoryEntry(MapCopiedPath(current, op->path, op->srcpath), queue_.Prev(op), ownSource);
          if (found != nullptr) {
            found->SetName(current.c_str());
            result.reset(found);
            if (dataSource.IsEmpty()) dataSource = ownSource;
          }
        }
        break;
      default:
        break;
    }
  }
  if (result == nullptr && alive) {
    if (dataSource.IsEmpty()) dataSource = current;
    try {
      result.reset(lower_->GetDirectoryEntry(current));
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
  for (StackOperation* effect = stack.GetTail(); effect != nullptr; effect = stack.Prev(effect)) {
    if (effect->kind == StackOperation::kEntry) {
      DirectoryEntry* entry = effect->entry;
      effect->entry = nullptr;
      if (result != nullptr && !effect->keepOwnAttributes) entry->attributes = result->attributes;
      result.reset(entry);
    } else if (result == nullptr) {
      continue;
    } else if (effect->kind == StackOperation::kSetAttributes) {
      result->attributes = effect->attributes;
    } else if (effect->kind == StackOperation::kRename) {
      result->SetName(effect->newName.c_str());
    }
  }
  return result.release();
}

// --- listings -----------------------------------------------------------------------------------------

DirectoryList* ZorvikAsync::GetDirectoryListingInternal(const CStr& folder, QueuedOperation* newest) {
  ZFastMutexLock hold(queue_.GetLock());
  bool alive = true;
  std::unique_ptr<DirectoryList> listing;
  OperationStack stack(stackPool_);
  bool merged = false;
  // The copy (type 7) rows, shared by moves of folders.
  auto copyFolder = [&](QueuedOperation* op) {
    if (folder == op->path) {
      DirectoryList* copied = GetDirectoryListingInternal(op->srcpath, queue_.Prev(op));
      if (copied != nullptr) {
        MoveListingInto(*copied, folder);
        stack.PushMergeListing(copied);
        merged = true;
      }
    }
    if (IsBelow(folder, op->path)) {
      DirectoryList* copied =
          GetDirectoryListingInternal(MapCopiedPath(folder, op->path, op->srcpath), queue_.Prev(op));
      if (copied != nullptr) {
        MoveListingInto(*copied, folder);
        stack.PushMergeListing(copied);
        merged = true;
      }
    }
    if (IsDirectlyIn(op->path, folder)) {
      stack.PushEntry(new DirectoryEntry(op->path.c_str(), true, 0, Now(), 0), true);
    }
  };
  auto copyFile = [&](QueuedOperation* op) {
    if (!IsDirectlyIn(op->path, folder)) return;
    CStr source;
    DirectoryEntry* entry = ResolveDirectoryEntry(op->srcpath, queue_.Prev(op), source);
    if (entry != nullptr) {
      entry->SetName(op->path.c_str());
      stack.PushEntry(entry, true);
    }
  };

  for (QueuedOperation* op = newest; op != nullptr && listing == nullptr && alive; op = queue_.Prev(op)) {
    switch (op->optype) {
      case otWrite:
        if (IsDirectlyIn(op->path, folder)) {
          auto* entry = new DirectoryEntry(op->path.c_str(), false, op->filesize, Now(), 0);
          entry->attributes = op->attributes;
          stack.PushEntry(entry, op->attrset);
        }
        break;
      case otDeleteFile:
        if (IsDirectlyIn(op->path, folder)) stack.PushRemove(op->path);
        break;
      case otDeleteDir:
        if (folder == op->path || IsBelow(folder, op->path)) {
          alive = false;
        } else if (IsDirectlyIn(op->path, folder)) {
          stack.PushRemove(op->path);
        }
        break;
      case otCreateDir:
        if (folder == op->path) {
          listing = std::make_unique<DirectoryList>();
        } else if (IsBelow(folder, op->path)) {
          alive = false;
        } else if (IsDirectlyIn(op->path, folder)) {
          stack.PushEntry(new DirectoryEntry(op->path.c_str(), true, 0, Now(), 0), true);
        }
        break;
      case otSetAttr:
        if (IsDirectlyIn(op->path, folder)) stack.PushAttributes(op->path, op->attributes);
        break;
      case otMoveFile:
        if (IsDirectlyIn(op->srcpath, folder)) stack.PushRemove(op->srcpath);
        copyFile(op);
        break;
      case otCopyFile:
        copyFile(op);
        break;
      case otMoveDir:
        if (folder == op->srcpath || IsBelow(folder, op->srcpath)) {
          alive = false;
          break;
        }
        if (IsDirectlyIn(op->srcpath, folder)) stack.PushRemove(op->srcpath);
        copyFolder(op);
        break;
      case otCopyDir:
        copyFolder(op);
        break;
      default:
        break;
    }
  }
  if (listing == nullptr && alive) {
    bool exists = false;
    try {
      listing.reset(lower_->GetDirectoryListing(folder, &exists));
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
    alive = exists;
  }
  if (!alive) {
    // A folder that a newer copy or move creates exists even though the
    // lower layer (or an older delete) has none: it starts empty.
    if (!merged) return nullptr;
    listing = std::make_unique<DirectoryList>();
  }
  for (StackOperation* effect = stack.GetTail(); effect != nullptr; effect = stack.Prev(effect)) {
    switch (effect->kind) {
      case StackOperation::kEntry: {
        DirectoryEntryPtr entry(effect->entry);
        effect->entry = nullptr;
        DirectoryEntry* old = FindByName(*listing, CStr(entry->fileName));
        if (old != nullptr) {
          if (!effect->keepOwnAttributes) entry->attributes = old->attributes;
          RemoveEntry(*listing, old);
        }
        listing->AddCopy(entry.get());
        break;
      }
      case StackOperation::kRemove:
        if (DirectoryEntry* old = FindByName(*listing, effect->path)) RemoveEntry(*listing, old);
        break;
      case StackOperation::kSetAttributes:
        if (DirectoryEntry* e = FindByName(*listing, effect->path)) e->attributes = effect->attributes;
        break;
      case StackOperation::kMergeListing: {
        DirectoryList* copied = effect->listing;
        effect->listing = nullptr;
        listing.reset(MergeListings(copied, listing.release()));
        break;
      }
      default:
        break;
    }
  }
  return listing.release();
}

// --- pending attributes ---------------------------------------------------------------------------------

QueuedOperation* ZorvikAsync::FindPendingAttributeTarget(const CStr& path) {
  for (QueuedOperation* op = queue_.GetTail(); op != nullptr; op = queue_.Prev(op)) {
    if ((op->optype != otWrite && op->optype != otSetAttr) || op->inProgress) return nullptr;
    if (op->path == path) return op;
  }
  return nullptr;
}

bool ZorvikAsync::MergePendingAttributes(const CStr& path, const CStr& attributes) {
  ZFastMutexLock hold(queue_.GetLock());
  QueuedOperation* target = FindPendingAttributeTarget(path);
  if (target == nullptr) return false;
  try {
    UpdateQueuedOperationAttributes(target, attributes);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return true;
}

bool ZorvikAsync::TakeOverPendingAttributes(const CStr& path, CStr& attributes) {
  ZFastMutexLock hold(queue_.GetLock());
  QueuedOperation* target = FindPendingAttributeTarget(path);
  if (target == nullptr || target->optype == otWrite) return false;
  attributes = target->attributes;
  try {
    RemoveQueuedOperation(target);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  // Take back the wake its queueing gave the worker.
  semaphore_.TryWait();
  return true;
}
