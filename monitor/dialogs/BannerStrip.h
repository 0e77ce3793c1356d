// A banner across the top of a window: its picture drawn from the left edge,
// and the room to its right, when the window is wider than the picture,
// filled with the picture's last column stretched, so that the banner's
// colours run on to the window's edge. A window narrower than the picture
// cuts its right end, never the logo at its left. Laid out with wxEXPAND:
// its minimum width is 0, its height the picture's.
// GUI thread only.
#ifndef ZORVIK_MONITOR_DIALOGS_BANNERSTRIP_H
#define ZORVIK_MONITOR_DIALOGS_BANNERSTRIP_H

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

class wxDC;

class BannerStrip : public wxWindow {
 public:
  BannerStrip(wxWindow* parent, const wxBitmap& picture);

  // Draws the banner at width pixels wide (what painting does at the
  // window's width).
  void Draw(wxDC& dc, int width);

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);

  wxBitmap picture_;
  wxImage edge_;     // the picture's last column
  wxBitmap filler_;  // edge_ stretched to the last width drawn
};

#endif  // ZORVIK_MONITOR_DIALOGS_BANNERSTRIP_H
