// Gallery scenes of the test ground itself.
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "tests/support/monitor/GalleryScenes.h"

// A frame holding one panel with a line of text: what every screenshot
// starts from.
ZORVIK_GALLERY_SCENE(empty_frame, "empty-frame") {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Zorvik Server Dazived");
  auto* panel = new wxPanel(frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(panel, wxID_ANY, "Empty frame"), 0, wxALL, 10);
  panel->SetSizer(sizer);
  return frame;
}
