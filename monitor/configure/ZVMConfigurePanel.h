// The base classes of the configuration dialog's pages. A page knows the
// dialog, the dialog's working copy of the settings and, for pages about one
// online disk or one backup job, that disk and that job. The dialog moves
// data with the toolkit's transfer protocol: TransferDataToWindow after the
// page is made; Validate and TransferDataFromWindow when the page is left
// and on OK (false from either keeps the page; the page says why).
// TransferDataFromWindow writes into the working copy only.
//
// A page is made by the dialog's factory (construction, then CreateControls),
// shown once, and retired when left; it owns its controls only.
#ifndef ZORVIK_MONITOR_CONFIGURE_ZVMCONFIGUREPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_ZVMCONFIGUREPANEL_H

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cstdint>
#include <memory>

#include "monitor/model/RepairDialogResults.h"

class BackupJobConfig;
class BucketConfig;
class GlobalConfig;
class ZVException;
class ZVMConfigureDialog;
class ZVStaticText;
class wxButton;
class wxCheckBox;
class wxSpinCtrl;
class wxTextCtrl;

class ZVMConfigurePanel : public wxPanel {
 public:
  // parent: the dialog's page area. The pointers are not owned.
  ZVMConfigurePanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                    BackupJobConfig* job);

  // Builds the page's controls: the base makes a vertical box sizer the
  // panel's sizer and the content sizer.
  virtual void CreateControls();

  ZVMConfigureDialog* GetDialog() const { return dialog_; }
  GlobalConfig* GetConfig() const { return config_; }
  BucketConfig* GetBucket() const { return bucket_; }
  BackupJobConfig* GetJob() const { return job_; }
  wxBoxSizer* GetContentSizer() const { return content_; }

 protected:
  ZVMConfigureDialog* dialog_;
  GlobalConfig* config_;
  BucketConfig* bucket_;
  BackupJobConfig* job_;
  wxBoxSizer* content_ = nullptr;
};

// A page with the standard header: icon, title (12 pt) and description
// (8 pt, wrapped at 460 pixels) above the page's own controls, which go into
// the content sizer. Pages call SettingsPanel::CreateControls first.
class SettingsPanel : public ZVMConfigurePanel {
 public:
  using ZVMConfigurePanel::ZVMConfigurePanel;

  void CreateControls() override;
  virtual const char* GetTitle() const = 0;
  virtual wxBitmap GetIcon() const = 0;
  virtual const char* GetDescription() const = 0;

 protected:
  ZVStaticText* title_ = nullptr;
  ZVStaticText* description_ = nullptr;
};

// Rows the pages use: a leading control (a child of parent), a spin control
// (arrow keys, min to max, starting at initial) and a trailing text,
// vertically centred; spin receives the spin control. CheckSpinRow leads
// with a new check box, which box receives.
wxSizer* SpinRow(wxWindow* parent, wxWindow* lead, wxSpinCtrl*& spin, int min, int max, int initial,
                 const char* trailing);
wxSizer* CheckSpinRow(wxWindow* parent, const char* label, wxCheckBox*& box, wxSpinCtrl*& spin, int min, int max,
                      int initial, const char* trailing);

// The room between a static box's frame and what it holds.
inline constexpr int kBoxPadding = 5;
// A sizer of orientation inside box, kBoxPadding from the frame on every
// side: the box's content goes there (as children of box's window).
wxBoxSizer* AddBoxContent(wxStaticBoxSizer* box, int orientation = wxVERTICAL);

// A titled group of a page: its picture (an image record) beside a column
// that starts with text wrapped at 430 pixels. The caller adds the rest to
// column, as children of window (the group's box).
struct PictureGroup {
  wxStaticBoxSizer* box;
  wxWindow* window;
  wxBoxSizer* column;
  wxWindow* text;
};
PictureGroup MakePictureGroup(wxWindow* parent, const char* title, uint32_t* picture, const char* text);
// A button aligned right, 5 pixels below what the column holds.
wxButton* AddGroupButton(const PictureGroup& group, wxWindowID id, const char* label);
// The row of a deletion, aligned right below what the column holds: the
// label "Confirmation:", an empty field (returned) for the typed word, and
// the button.
wxTextCtrl* AddConfirmationRow(const PictureGroup& group, wxWindowID id, const char* label);

// A failed service call of a page's handler: the frame of function is added
// and the failure traced at traceLevel or more with traceText; a lost
// service (109 or 134, also nested) then ends the dialog as cancelled
// without a message, any other failure is shown with shownText through
// reporter (ReportErrorToUser when empty).
void ReportPageCallFailure(ZVMConfigureDialog& dialog, const RepairErrorReporter& reporter, ZVException& e,
                           const char* function, int traceLevel, const char* traceText, const char* shownText);

// A page with its controls, as the page creators hand it to the dialog; one
// whose building fails (a service call) is destroyed before the failure
// leaves.
template <class Page>
ZVMConfigurePanel* MadeConfigPage(std::unique_ptr<Page> page) {
  try {
    page->CreateControls();
  } catch (...) {
    page.release()->Destroy();
    throw;
  }
  return page.release();
}

#endif  // ZORVIK_MONITOR_CONFIGURE_ZVMCONFIGUREPANEL_H
