#include "monitor/dialogs/BannerStrip.h"

#include <wx/dcclient.h>

BannerStrip::BannerStrip(wxWindow* parent, const wxBitmap& picture)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE,
               "banner"),
      picture_(picture) {
  if (picture_.IsOk() && picture_.GetWidth() > 0) {
    edge_ = picture_.ConvertToImage().GetSubImage(wxRect(picture_.GetWidth() - 1, 0, 1, picture_.GetHeight()));
  }
  SetMinSize(wxSize(0, picture_.IsOk() ? picture_.GetHeight() : 0));
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &BannerStrip::OnPaint, this);
}

wxSize BannerStrip::DoGetBestClientSize() const {
  return picture_.IsOk() ? picture_.GetSize() : wxSize(0, 0);
}

void BannerStrip::Draw(wxDC& dc, int width) {
  if (!picture_.IsOk()) return;
  dc.DrawBitmap(picture_, 0, 0, true);
  const int rest = width - picture_.GetWidth();
  if (rest <= 0 || !edge_.IsOk()) return;
  if (!filler_.IsOk() || filler_.GetWidth() != rest) filler_ = wxBitmap(edge_.Scale(rest, picture_.GetHeight()));
  dc.DrawBitmap(filler_, picture_.GetWidth(), 0, true);
}

void BannerStrip::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  Draw(dc, GetClientSize().GetWidth());
}
