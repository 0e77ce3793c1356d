#include "monitor/dialogs/ReluctantBoxSizer.h"

#include <wx/window.h>

ReluctantBoxSizer::ReluctantBoxSizer(IMonitorTimerSource& timers)
    : wxBoxSizer(wxVERTICAL), hold_(timers, [this](int32_t w, int32_t h) { ApplyMinimum(w, h); }) {}

bool ReluctantBoxSizer::Remove(wxSizer* child) {
  const wxSize current = GetSize();
  hold_.OnRemove(current.x, current.y);
  return wxBoxSizer::Remove(child);
}

void ReluctantBoxSizer::ApplyMinimum(int32_t width, int32_t height) {
  SetMinSize(width, height);
  Layout();
  if (wxWindow* window = GetContainingWindow()) window->Layout();
}
