// The monitor's read-only text window. The application keeps one as its
// debug-log window, which shows the trace lines that reach the monitor and
// offers clearing the log and verbose logging; other windows make
// short-lived ones for a longer text (error details, the offline-mode
// explanation, help). Every instance can copy its whole text to the
// clipboard.
//
// The owner constructs it, calls Init, decides destroyOnClose and whether
// to show the "Clear" button and the verbose check box, and appends text.
// Closing with the title-bar button destroys the window when destroyOnClose
// is set and only hides it otherwise (the debug-log window lives as long as
// the application).
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMDEBUGDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_ZVMDEBUGDIALOG_H

#include <wx/dialog.h>

#include <functional>

class IUserPrompter;
class wxButton;
class wxCheckBox;
class wxTextCtrl;

inline constexpr int kDebugCopyToClipboardId = 10033;
inline constexpr int kDebugVerboseLoggingId = 10135;
inline constexpr int kDebugClearId = 10144;

class ZVMDebugDialog : public wxDialog {
 public:
  // Sets the process's trace level (the application's SetDebugLevel).
  using DebugLevelSetter = std::function<void(int level)>;

  ZVMDebugDialog(wxWindow* parent, const wxString& title, const wxSize& size = wxDefaultSize);

  // Builds the controls; the check box and "Clear" start hidden.
  void Init();

  // The debug-log window's own use: the verbose check box calls setter, and
  // "Clear" asks through prompter (not owned; null: the toolkit's message
  // box).
  void SetDebugLevelSetter(DebugLevelSetter setter) { setDebugLevel_ = std::move(setter); }
  void SetPrompter(IUserPrompter* prompter) { prompter_ = prompter; }

  // Appends a trace line (or any text) and keeps the text within the
  // debug log's bound by dropping the oldest lines.
  void AppendLogText(const wxString& text);

  wxTextCtrl* GetText() const { return text_; }
  wxCheckBox* GetVerboseCheckBox() const { return verbose_; }
  wxButton* GetClearButton() const { return clear_; }

  bool destroyOnClose = false;

 private:
  void OnClose(wxCloseEvent& event);
  void OnCopyToClipboard(wxCommandEvent& event);
  void OnVerboseLogging(wxCommandEvent& event);
  void OnClear(wxCommandEvent& event);

  wxTextCtrl* text_ = nullptr;
  wxCheckBox* verbose_ = nullptr;
  wxButton* clear_ = nullptr;
  DebugLevelSetter setDebugLevel_;
  IUserPrompter* prompter_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMDEBUGDIALOG_H
