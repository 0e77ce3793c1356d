// Lists the storage account's online disks on a thread of its own, so a
// window stays responsive meanwhile, and hands the list to the window as a
// BucketListReadyEvent (client data: the FoundBucketInfoList, sorted by
// display name, or null when the listing failed; the receiver owns it; the
// event's extra long: the lister's tag, so a receiver that started a newer
// lister can tell an old result and drop it).
//
// The thread touches no window: it only posts the event. Deleting the
// lister asks the thread to exit and joins it; a list that arrives after the
// exit request is deleted instead of posted.
#ifndef ZORVIK_MONITOR_DIALOGS_BACKGROUNDBUCKETLISTER_H
#define ZORVIK_MONITOR_DIALOGS_BACKGROUNDBUCKETLISTER_H

#include <wx/event.h>

#include "core/AsyncThread.h"

class IZVManager;
class FoundBucketInfoList;

wxDECLARE_EVENT(BucketListReadyEvent, wxCommandEvent);

class BackgroundBucketLister : public AsyncThread {
 public:
  // manager and target are not owned and outlive the lister. The owner
  // calls Start right after construction.
  BackgroundBucketLister(IZVManager* manager, wxEvtHandler* target, long tag = 0);
  ~BackgroundBucketLister() override;

  // The manager's list (sorted), for callers that want it on their own
  // thread; none when the manager is none.
  FoundBucketInfoList* GetBucketList(IZVManager* manager);

 protected:
  void ExecuteAsyncThread() override;

 private:
  IZVManager* manager_;
  wxEvtHandler* target_;
  long tag_;
};

// Sorts the records by display name, byte by byte.
void SortByDisplayName(FoundBucketInfoList& list);

#endif  // ZORVIK_MONITOR_DIALOGS_BACKGROUNDBUCKETLISTER_H
