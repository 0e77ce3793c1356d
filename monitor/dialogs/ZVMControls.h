// The building blocks of the monitor's windows: the label factory, labels
// and pictures that act as buttons, and the validator of online-disk names.
// GUI thread only.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMCONTROLS_H
#define ZORVIK_MONITOR_DIALOGS_ZVMCONTROLS_H

#include <wx/generic/statbmpg.h>
#include <wx/generic/stattextg.h>
#include <wx/valtext.h>

#include <vector>

class wxButton;
class wxListCtrl;
class wxSizer;
class wxStaticBoxSizer;
class wxString;

// A label that acts as a button: a left-button press posts a button event
// with the label's id, handled after the press, which travels to the parent
// like a button's; the press itself goes no further. The generic label,
// because the native one receives no mouse events on GTK.
class ZVStaticText : public wxGenericStaticText {
 public:
  ZVStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "staticText");

 private:
  void OnLeftDown(wxMouseEvent& event);
};

// A picture that acts as a button, as ZVStaticText does.
class ZVStaticBitmap : public wxGenericStaticBitmap {
 public:
  ZVStaticBitmap(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "staticBitmap");

 private:
  void OnLeftDown(wxMouseEvent& event);
};

// A ZVStaticText child of parent (window name "staticText") with the font
// set by SetControlFont and, when wrapWidth > 0, the label wrapped to that
// many pixels. pointSize and weight 0 keep the inherited font. Owned by the
// parent. label is UTF-8.
ZVStaticText* CreateStaticText(wxWindow* parent, wxWindowID id, const char* label, int pointSize, int weight,
                               int wrapWidth);

// Wraps every text of several words inside page (a laid-out window) that
// runs past width pixels from page's left edge to the room left there (the
// labels of check boxes and radio buttons too, beside their marks), and
// gives a text wrapped before its label again once there is room for it,
// so the page needs no sideways scrolling for a few words. Lays page out
// again when a text changed. Does nothing before page's window is shown.
void FitTextsToWidth(wxWindow* page, int width);

// The toolkit's group boxes (wxStaticBox) ask for the width their
// controls' last places need, so a group once laid out wide (a control
// aligned to its right edge) never gets narrower: this moves the controls
// of every group inside window to the group's left edge, after which the
// next layout gives the groups the width their content needs.
void ReleaseGroupWidths(wxWindow* window);

// Sets the control's font size (when > 0) and weight (a wxFontWeight, when
// > 0).
void SetControlFont(wxWindow* control, int pointSize, int weight);

// Fields for new online-disk names: only a to z, 0 to 9 and "-" can be typed.
wxTextValidator MakeBucketNameValidator();

// A row with "OK" (wxID_OK, the default button) and "Cancel" (wxID_CANCEL)
// in the desktop's usual order (the toolkit's standard button sizer); the
// caller adds it to its sizer. ok, when given, receives the OK button.
wxSizer* CreateOkCancelRow(wxWindow* parent, wxButton** ok = nullptr);
// The same order for any labels: affirmative (made the default button),
// cancel and an optional negative button (placed beside cancel), laid out
// by the toolkit's standard button sizer whatever their ids.
wxSizer* CreateStdButtonRow(wxButton* affirmative, wxButton* cancel, wxButton* negative = nullptr);

// Room between a static box's frame and the controls inside it.
inline constexpr int kStaticBoxPadding = 10;
// Adds content to box (with proportion, expanded) with kStaticBoxPadding
// inside the frame; half of it at the top, where the frame's label already
// keeps the controls apart from the line.
void AddStaticBoxContent(wxStaticBoxSizer* box, wxSizer* content, int proportion = 1);

// The height a report list needs to show its column header and that many
// rows of text (or of its small pictures, when taller), for a minimum size
// that keeps the list readable inside splitters and sizers.
int ListHeightForRows(const wxWindow* list, int rows);
// The same for a list without a column header (a list box).
int ListBoxHeightForRows(const wxWindow* list, int rows);

// Widens each column of a report list that is narrower than its title or
// the text of one of its first rows (measured in the list's font, with room
// for the cell's padding and, in the first column, its picture), and gives
// the last column the width the others leave. Never narrows a column.
void WidenColumnsToContent(wxListCtrl* list);
// Makes each column of a report list as wide as its title and the text of
// its first rows need (narrowing as well as widening), and gives the last
// column the width the others leave, so no empty header cell follows it.
void FitColumnsToContent(wxListCtrl* list);
// Keeps the last column of a report list reaching the list's right edge as
// the list is resized (never narrower than its title and texts need): a
// width given to the last column lasts until the list's size changes.
// Shared columns (ShareColumnWidth) follow the list's width too.
void KeepLastColumnFilling(wxListCtrl* list);
// Makes columns of a report list whose texts come from the user's data
// (paths, names, details: any length) share the room the other columns
// leave: each is as wide as its texts while there is room, and never wider
// than its share of the rest (down to its title's width), so the columns
// after it stay in view; the list cuts a longer text with an ellipsis.
// With KeepLastColumnFilling, the widths follow the list's size; the fits
// above keep them. The other columns keep their widths.
void ShareColumnWidth(wxListCtrl* list, std::vector<int> columns);
// Whether column is one of the list's shared columns.
bool IsSharedColumn(const wxListCtrl* list, int column);
// The width a cell's text needs in a column of list (the padding and, in
// the first column, the picture included).
int ColumnWidthForText(const wxListCtrl* list, int column, const wxString& text);

// Puts text on the clipboard as plain text; when the clipboard cannot be
// opened, says "Failed to open clipboard" in a message box ("Clipboard
// Error").
void CopyTextToClipboard(const wxString& text);

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMCONTROLS_H
