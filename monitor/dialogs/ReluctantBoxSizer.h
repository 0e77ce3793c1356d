// A vertical box sizer that does not collapse at once when a child sizer is
// taken out of it: it keeps its size for 1.5 s, then shrinks smoothly as
// far as the remaining children allow (the timing: monitor/model/
// ReluctantSizeHold.h). The main window keeps its column of operation
// panels in one.
#ifndef ZORVIK_MONITOR_DIALOGS_RELUCTANTBOXSIZER_H
#define ZORVIK_MONITOR_DIALOGS_RELUCTANTBOXSIZER_H

#include <wx/sizer.h>

#include "monitor/model/ReluctantSizeHold.h"

class ReluctantBoxSizer : public wxBoxSizer {
 public:
  // timers: where the hold and shrink steps come from (WxTimerSource in the
  // program).
  explicit ReluctantBoxSizer(IMonitorTimerSource& timers);

  // Holds the current size, then removes the child sizer as a box sizer does.
  bool Remove(wxSizer* child) override;
  bool Remove(int index) override { return wxBoxSizer::Remove(index); }

  const ReluctantSizeHold& Hold() const { return hold_; }

 private:
  void ApplyMinimum(int32_t width, int32_t height);

  ReluctantSizeHold hold_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_RELUCTANTBOXSIZER_H
