#include "monitor/model/SelectionThinkThread.h"

#include "backup/IBackupSelectionController.h"
#include "monitor/model/SelectionThinkPacer.h"

SelectionThinkThread::SelectionThinkThread(SelectionThinkPacer& pacer, IBackupSelectionController& controller)
    : AsyncThread("BackupSelectionDialogThink"), pacer_(pacer), controller_(controller) {}

SelectionThinkThread::~SelectionThinkThread() { Stop(); }

void SelectionThinkThread::RequestExit() {
  const bool wasRequested = IsExitRequested();
  AsyncThread::RequestExit();
  if (!wasRequested) pacer_.thinkSemaphore.release();
}

void SelectionThinkThread::ExecuteAsyncThread() {
  while (!IsExitRequested()) {
    const int interval = pacer_.WaitForPass();
    if (IsExitRequested()) return;
    controller_.ThinkBackground();
    pacer_.PassMade(interval);
  }
}
