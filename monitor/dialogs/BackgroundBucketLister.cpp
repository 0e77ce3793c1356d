#include "monitor/dialogs/BackgroundBucketLister.h"

#include <memory>
#include <vector>

#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"

wxDEFINE_EVENT(BucketListReadyEvent, wxCommandEvent);

void SortByDisplayName(FoundBucketInfoList& list) {
  std::vector<FoundBucketInfo*> records;
  while (FoundBucketInfo* record = list.RemoveHead()) records.push_back(record);
  std::stable_sort(records.begin(), records.end(), [](const FoundBucketInfo* a, const FoundBucketInfo* b) {
    return strcmp(a->displayName.c_str(), b->displayName.c_str()) < 0;
  });
  for (FoundBucketInfo* record : records) list.Append(record);
}

BackgroundBucketLister::BackgroundBucketLister(IZVManager* manager, wxEvtHandler* target, long tag)
    : AsyncThread("BackgroundBucketLister"), manager_(manager), target_(target), tag_(tag) {}

BackgroundBucketLister::~BackgroundBucketLister() { Stop(); }

FoundBucketInfoList* BackgroundBucketLister::GetBucketList(IZVManager* manager) {
  if (manager == nullptr) return nullptr;
  std::unique_ptr<FoundBucketInfoList> list(manager->GetBucketList());
  if (list) SortByDisplayName(*list);
  return list.release();
}

void BackgroundBucketLister::ExecuteAsyncThread() {
  std::unique_ptr<FoundBucketInfoList> list;
  try {
    list.reset(GetBucketList(manager_));
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BackgroundBucketLister::ExecuteAsyncThread");
    ZREPORT(2, 2, e, "Some buckets will not be displayed: %s", e.GetErrorDetails().c_str());
    list.reset();
  }
  if (IsExitRequested()) return;  // the list goes with its records
  auto* ready = new wxCommandEvent(BucketListReadyEvent, wxID_ANY);
  ready->SetClientData(list.release());
  ready->SetExtraLong(tag_);
  target_->QueueEvent(ready);
}
