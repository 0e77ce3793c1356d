// The backup selection dialog's think thread ("BackupSelectionDialogThink"):
// waits for the next pass as the pacer says, then fetches what the service's
// selection controller wants shown (ThinkBackground), which the dialog's
// timer replays on the GUI thread.
//
// A failure of the fetch ends the thread (the thread base reports it); the
// dialog stays usable but shows nothing new. Stop (and the destructor) asks
// the thread to exit, releases the pacer's semaphore once so a wait ends at
// once, and joins: a fetch in progress is waited for, and nothing the thread
// uses is freed before it has ended.
#ifndef ZORVIK_MONITOR_MODEL_SELECTIONTHINKTHREAD_H
#define ZORVIK_MONITOR_MODEL_SELECTIONTHINKTHREAD_H

#include "core/AsyncThread.h"

class IBackupSelectionController;
class SelectionThinkPacer;

class SelectionThinkThread : public AsyncThread {
 public:
  // Both must outlive the thread (or its Stop).
  SelectionThinkThread(SelectionThinkPacer& pacer, IBackupSelectionController& controller);
  ~SelectionThinkThread() override;

  // Sets the exit request and wakes a waiting pass.
  void RequestExit() override;

 protected:
  void ExecuteAsyncThread() override;

 private:
  SelectionThinkPacer& pacer_;
  IBackupSelectionController& controller_;
};

#endif  // ZORVIK_MONITOR_MODEL_SELECTIONTHINKTHREAD_H
