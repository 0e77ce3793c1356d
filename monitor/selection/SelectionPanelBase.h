// The base of the backup selection dialog's option panels: a plain panel
// that knows the service's selection controller (the dialog's proxy, not
// owned).
#ifndef ZORVIK_MONITOR_SELECTION_SELECTIONPANELBASE_H
#define ZORVIK_MONITOR_SELECTION_SELECTIONPANELBASE_H

#include <wx/panel.h>

class IBackupSelectionController;

class SelectionPanelBase : public wxPanel {
 public:
  SelectionPanelBase(wxWindow* parent, IBackupSelectionController* selectionController, wxWindowID id = wxID_ANY)
      : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL, "panel"),
        selectionController(selectionController) {}

  IBackupSelectionController* selectionController;
};

#endif  // ZORVIK_MONITOR_SELECTION_SELECTIONPANELBASE_H
